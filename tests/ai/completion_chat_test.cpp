// Inline completion and chat through the dispatcher, against the stand-in.
#include "ai/engine/engine.h"
#include "app/app.h"
#include "engine_fixture.h"

namespace tazlo::test {
namespace {

using ai::engine::Role;
using AiCompletion = EngineFixture;

// Drives inline completion and chat through the dispatcher and checks both ends: what the caller
// gets back and what the engine was sent. A test first scripts the engine's behaviour, then makes
// the call, then reads the answer, the recorded events and the logged requests. Completion tests
// call ai_test beforehand so that an engine is up before the first ai_complete. Completion ids
// share one process-wide high-water mark, so a test has to use rising ids unless it wants a stale
// answer. The timing tests rely on the scripted delays being well apart from the sleeps.
Json request(std::uint32_t tokens = 8, std::uint32_t ms = 500) {
    return Json{{"prefix", "-- p\n"}, {"middle", "select "}, {"suffix", "\n"},
                {"extra", Json::array({{{"filename", "schema.sql"}, {"text", "create table t(a int);"}}})},
                {"maxTokens", tokens}, {"maxMs", ms}};
}

TEST_F(AiCompletion, BodyClampsAsReceived) {
    ASSERT_TRUE(call("ai_test", {{"config", config()}}).ok());
    // Values outside the limits are moved to the nearest one: 0 tokens become 1 and 600 become
    // 512, while 50 ms become 100 and 20000 become 10000. The last row lies inside both ranges and
    // passes through unchanged.
    struct Case {
        std::uint32_t tokens, ms, n_predict, t_max;
    } cases[] = {{0, 50, 1, 100}, {600, 20000, 512, 10000}, {12, 700, 12, 700}};
    std::uint64_t id = 100;
    for (const auto& c : cases) {
        auto r = call("ai_complete", {{"config", config()}, {"request", request(c.tokens, c.ms)}, {"id", ++id}});
        ASSERT_TRUE(r.ok()) << r.message();
        EXPECT_EQ(*r, (Json{{"state", "ok"}, {"text", "x = 1"}}));
        auto body = requests_to("/infill").back()["body"];
        EXPECT_EQ(body["n_predict"], c.n_predict);
        EXPECT_EQ(body["t_max_predict_ms"], c.t_max);
    }
    // The fixed fields are checked on the last request only, as the three cases differ in nothing
    // but their two limits.
    auto body = requests_to("/infill").back()["body"];
    EXPECT_EQ(body["input_prefix"], "-- p\n");
    EXPECT_EQ(body["prompt"], "select ");
    EXPECT_EQ(body["input_suffix"], "\n");
    EXPECT_EQ(body["input_extra"], Json::array({{{"filename", "schema.sql"}, {"text", "create table t(a int);"}}}));
    EXPECT_EQ(body["samplers"], Json::array({"top_k", "top_p", "infill"}));
    EXPECT_EQ(body["response_fields"], Json::array({"content"}));
    EXPECT_EQ(body["stream"], false);
    EXPECT_EQ(body["cache_prompt"], true);
    // The engine test's sample.
    auto sample = requests_to("/infill").front()["body"];
    // The first logged request came from ai_test, which runs a short completion of its own with a
    // limit of 32 tokens.
    EXPECT_EQ(sample["prompt"], "SELECT employee_id, last_name\nFROM employees\nWHERE ");
    EXPECT_EQ(sample["n_predict"], 32);
}

TEST_F(AiCompletion, NewerRequestsOvertakeOlderOnes) {
    ASSERT_TRUE(call("ai_test", {{"config", config()}}).ok());
    script({{"infill", {{"delay", 1.5}, {"body", {{"content", "late"}}}}}});
    // Starting 1000 above the highest id seen so far keeps base + 5 from being stale at the
    // outset, whatever ran earlier in the process.
    std::uint64_t base = ai::engine::LATEST.load() + 1000;
    // A placeholder that the thread overwrites; it and older_done are read only after the join,
    // which makes the thread's writes visible here.
    Result<Json> older = fail("");
    std::chrono::steady_clock::time_point older_done;
    std::thread t([&] {
        older = call("ai_complete", {{"config", config()}, {"request", request()}, {"id", base + 5}});
        older_done = std::chrono::steady_clock::now();
    });
    // Gives the older request time to reach the engine under the slow script before the script is
    // replaced; otherwise it could be given the quick answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    script({{"infill", {{"body", {{"content", "new"}}}}}});
    auto newer_start = std::chrono::steady_clock::now();
    auto newer = call("ai_complete", {{"config", config()}, {"request", request()}, {"id", base + 6}});
    t.join();
    ASSERT_TRUE(older.ok()) << older.message();
    EXPECT_EQ(*older, (Json{{"state", "stale"}, {"text", ""}}));
    // The slow reply is due about 1200 ms after the newer call begins (1500 less the 300 slept),
    // so ending within 500 ms shows that the older call did not wait for it.
    EXPECT_LT(older_done - newer_start, std::chrono::milliseconds(500)) << "gave up soon after the newer one began";
    ASSERT_TRUE(newer.ok()) << newer.message();
    EXPECT_EQ((*newer)["text"], "new");
    // A lower id than one seen before is stale without asking the engine.
    auto asked = requests_to("/infill").size();
    auto lower = call("ai_complete", {{"config", config()}, {"request", request()}, {"id", base + 2}});
    ASSERT_TRUE(lower.ok());
    EXPECT_EQ((*lower)["state"], "stale");
    EXPECT_EQ(requests_to("/infill").size(), asked);
}

TEST_F(AiCompletion, EngineAnswersThatAreNotText) {
    ASSERT_TRUE(call("ai_test", {{"config", config()}}).ok());
    // A successful reply without a string in content counts as an empty completion, not as an
    // error. A failing status is an error that carries the engine's own message, or "unknown
    // error" when the JSON has none.
    struct Case {
        Json answer;
        bool ok;
        std::string text;
    } cases[] = {
        {{{"body", {{"tokens", 3}}}}, true, ""},
        {{{"body", {{"content", 7}}}}, true, ""},
        {{{"status", 503}, {"body", {{"error", {{"message", "busy"}}}}}}, false,
         "The AI engine refused the request (503 Service Unavailable): busy"},
        {{{"status", 500}, {"body", {{"oops", 1}}}}, false,
         "The AI engine refused the request (500 Internal Server Error): unknown error"},
        {{{"status", 500}, {"raw", "<html>"}}, false, "The AI engine answered with something unexpected: "},
    };
    std::uint64_t id = ai::engine::LATEST.load() + 1;
    for (const auto& c : cases) {
        script({{"infill", c.answer}});
        auto r = call("ai_complete", {{"config", config()}, {"request", request()}, {"id", ++id}});
        ASSERT_EQ(r.ok(), c.ok) << c.answer.dump();
        if (c.ok) EXPECT_EQ(*r, (Json{{"state", "ok"}, {"text", c.text}}));
        else EXPECT_TRUE(r.message().starts_with(c.text)) << r.message();
    }
    // With the running engine stopped, the next call has none to reuse and has to look at the
    // model path it was given.
    ai::engine::stop(Role::Suggestions);
    auto no_model = call("ai_complete", {{"config", {{"modelPath", "/none.gguf"}, {"threads", 0}, {"gpu", false},
                                                     {"context", 0}, {"idleMinutes", 0}}},
                                         {"request", request()}, {"id", ++id}});
    ASSERT_FALSE(no_model.ok());
    EXPECT_EQ(no_model.message(), "The model file /none.gguf does not exist.");
}

using AiChat = EngineFixture;

// One message is an object and the other a bare array of its values in field order; the engine
// must receive both as objects.
Json chat_args(const Json& config, std::uint32_t max_tokens = 64) {
    return Json{{"config", config},
                {"messages", Json::array({{{"role", "system"}, {"content", "Be brief"}}, Json::array({"user", "hi"})})},
                {"maxTokens", max_tokens},
                {"events", 1}};
}

TEST_F(AiChat, LoadingOnceThenTextInStreamOrder) {
    // The three lines between the two texts are a chunk without a delta, a stream comment and data
    // that is not JSON. They must neither add an event nor end the answer.
    script({{"load_delay", 0.5},
            {"chat", {{"lines", Json::array({"Use ", {{"line", "data: {\"choices\":[{}]}"}}, {{"line", ": ping"}},
                                             {{"line", "data: not json"}}, "an index."})}}}});
    Recorder events;
    auto r = call("ai_chat", chat_args(config(), 8), events.context());
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ((*r)["text"], "Use an index.");
    EXPECT_EQ((*r)["cancelled"], false);
    // The load takes 500 ms; the bound of 400 leaves some slack for timing.
    EXPECT_GE((*r)["elapsedMs"].get<std::uint64_t>(), 400u) << "loading included";
    EXPECT_EQ(events.records(), (std::vector<Json>{{{"kind", "loading"}},
                                                   {{"kind", "text"}, {"text", "Use "}},
                                                   {{"kind", "text"}, {"text", "an index."}}}));
    auto body = requests_to("/v1/chat/completions").back()["body"];
    // The caller asked for 8 tokens, which is raised to the lower limit of 16; further down, 5000
    // is cut to 4096.
    EXPECT_EQ(body["max_tokens"], 16);
    EXPECT_EQ(body["messages"], Json::array({{{"role", "system"}, {"content", "Be brief"}},
                                             {{"role", "user"}, {"content", "hi"}}}));
    EXPECT_EQ(body["stream"], true);
    // Ready now: no loading event.
    Recorder second;
    ASSERT_TRUE(call("ai_chat", chat_args(config(), 5000), second.context()).ok());
    EXPECT_EQ(second.records().front()["kind"], "text");
    EXPECT_EQ(requests_to("/v1/chat/completions").back()["body"]["max_tokens"], 4096);
}

TEST_F(AiChat, DoneEndsTheAnswerOnAnOpenConnection) {
    // The connection stays open for 20 seconds after the last piece, so an answer in under 10 can
    // only come from heeding the end marker, not from waiting for the close.
    script({{"chat", {{"lines", Json::array({"a", "b"})}, {"keep_open", 20}}}});
    Recorder events;
    auto started = std::chrono::steady_clock::now();
    auto r = call("ai_chat", chat_args(config()), events.context());
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ((*r)["text"], "ab");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST_F(AiChat, CancelWhileLoadingAndWhileStreaming) {
    // A cancel during the load does not touch the chat.
    script({{"load_delay", 0.6}, {"chat", {{"lines", Json::array({"x", "y", "z", "w"})}, {"delay", 0.3}}}});
    // The cancel is sent at about 200 ms, inside the 600 ms load, and all four pieces must still
    // arrive.
    std::thread early([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        (void)tazlo::app::dispatcher().call("ai_chat_cancel", Json::object());
    });
    Recorder events;
    auto r = call("ai_chat", chat_args(config()), events.context());
    early.join();
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ((*r)["text"], "xyzw");
    EXPECT_EQ((*r)["cancelled"], false);
    // A cancel mid-stream answers with the text so far.
    std::thread late([] {
        // The engine is loaded by now, so 450 ms falls within the stream, whose four pieces are
        // 300 ms apart.
        std::this_thread::sleep_for(std::chrono::milliseconds(450));
        (void)tazlo::app::dispatcher().call("ai_chat_cancel", Json::object());
    });
    Recorder second;
    auto c = call("ai_chat", chat_args(config()), second.context());
    late.join();
    ASSERT_TRUE(c.ok()) << c.message();
    EXPECT_EQ((*c)["cancelled"], true);
    std::string text = (*c)["text"];
    // Both texts are right: by 450 ms one or two pieces have arrived, depending on whether the
    // pause comes before or after a piece.
    EXPECT_TRUE(text == "xy" || text == "x") << text;
}

TEST_F(AiChat, EngineErrors) {
    // A body that is not JSON is quoted as it came, unlike in completion, while a JSON error is
    // reduced to its message.
    struct Case {
        Json chat;
        std::string message;
    } cases[] = {
        {{{"status", 400}, {"raw", "the context is full"}},
         "The AI engine refused the request (400 Bad Request): the context is full"},
        {{{"status", 500}, {"raw", "{\"error\":{\"message\":\"out of memory\"}}"}},
         "The AI engine refused the request (500 Internal Server Error): out of memory"},
    };
    for (const auto& c : cases) {
        script({{"chat", c.chat}});
        Recorder events;
        auto r = call("ai_chat", chat_args(config()), events.context());
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.message(), c.message);
    }
    // The optimizer finds no model in a folder without instruct files.
    auto none = call("ai_chat", chat_args({{"modelPath", ""}, {"threads", 0}, {"gpu", false}, {"context", 0},
                                           {"idleMinutes", 0}}),
                     Recorder{}.context());
    ASSERT_FALSE(none.ok());
    EXPECT_TRUE(none.message().starts_with("No model file: download its setup from ")) << none.message();
}

// Three outcomes are told apart: text for a delta, an empty string for JSON data without usable
// text, and no value for the end marker, unreadable data or another kind of line. Blanks around
// the line and a trailing carriage return are dropped, yet the space inside " a" is kept because
// it belongs to the answer.
TEST(AiChatDelta, Lines) {
    struct Case {
        std::string line;
        std::optional<std::string> piece;
    } cases[] = {
        {"data: {\"choices\":[{\"delta\":{\"content\":\"hi\"}}]}", "hi"},
        {"  data:{\"choices\":[{\"delta\":{\"content\":\" a\"}}]}  \r", " a"},
        {"data: [DONE]", std::nullopt},
        {"data: nope", std::nullopt},
        {"event: x", std::nullopt},
        {"data: {\"choices\":[{\"delta\":{\"content\":1}}]}", ""},
        {"data: [1,2]", ""},
        {"data: {\"choices\":{\"x\":1}}", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ai::engine::chat_delta(c.line), c.piece) << c.line;
}

}  // namespace
}  // namespace tazlo::test
