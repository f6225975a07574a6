/*
 * Registers small commands on a Dispatcher, calls them by name with JSON arguments and compares
 * the answer or the exact failure text. Sync and async commands go through the same call(), which
 * hands back the finished answer in both modes. Unknown names, bad arguments, failures returned by
 * a command and exceptions it throws all come back as a failed result. The answers stay Json
 * values until json_text_of turns them into text, and the last test checks that writer by itself.
 */
#include "lib/dispatcher.h"
#include "app/app.h"
#include "lib/json_write.h"
#include "lib/utf8.h"

#include <new>
#include <stdexcept>

#include <gtest/gtest.h>

namespace tazlo::lib {
namespace {

// Builds a table with one command of each mode: echo_text needs a text and takes an optional
// limit, echo_async needs a flag. The tests rely on these names, modes and argument types for the
// failure texts they expect.
Dispatcher make() {
    Dispatcher d;
    EXPECT_TRUE(d.add({"echo_text", Mode::Sync, [](const Args& a) -> Result<Json> {
               // A missing or mistyped argument leaves the command here with its failure, so the
               // lines below run only with good values.
               TAZLO_TRY(auto text, a.required<std::string>("text"));
               TAZLO_TRY(auto limit, a.optional<std::uint64_t>("limit"));
               Json j = Json::object();
               j["text"] = text;
               // The key is written even without a limit, so a call with a null limit and a call
               // without one can be compared as whole answers.
               j["limit"] = limit ? Json(*limit) : Json(nullptr);
               return j;
           }}).ok());
    EXPECT_TRUE(d.add({"echo_async", Mode::Async, [](const Args& a) -> Result<Json> {
               TAZLO_TRY(auto flag, a.required<bool>("flag"));
               return Json(flag);
           }}).ok());
    return d;
}

// A second command of a name is refused: the first one keeps answering.
TEST(Dispatcher, SecondCommandOfANameFails) {
    Dispatcher d = make();
    auto again = d.add({"echo_async", Mode::Sync, [](const Args&) -> Result<Json> { return Json("second"); }});
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.message(), "The command echo_async is registered twice.");
    // The names come in the order of registration; sorted, echo_async would be first.
    EXPECT_EQ(d.names(), (std::vector<std::string>{"echo_text", "echo_async"}));
    // The refused command was Sync, so this shows that the first entry was not changed in part
    // either.
    EXPECT_EQ(d.find("echo_async")->mode, Mode::Async);
    auto r = d.call("echo_async", Json{{"flag", true}});
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(*r, Json(true));
}

TEST(Dispatcher, ArgumentAndNameFailures) {
    auto d = make();
    struct Case {
        const char* name;
        const char* args;
        const char* want;  // failure text, or "" for success
    };
    // Names match exactly, so neither another case nor a mere prefix finds a command. A null limit
    // counts as absent while -1 is refused, because the limit is unsigned. Keys that the command
    // does not read are ignored.
    const Case cases[] = {
        {"echo_text", R"({"text":"a"})", ""},
        {"Echo_text", R"({"text":"a"})", "Command Echo_text not found"},
        {"echo", R"({"text":"a"})", "Command echo not found"},
        {"echo_text", R"({})", "command echo_text missing required key text"},
        {"echo_text", R"({"text":5})",
         "invalid args `text` for command `echo_text`: invalid type: integer `5`, expected a string"},
        {"echo_text", R"({"text":"a","limit":null})", ""},
        {"echo_text", R"({"text":"a","limit":-1})",
         "invalid args `limit` for command `echo_text`: invalid value: integer `-1`, expected u64"},
        {"echo_async", R"({"flag":"yes"})",
         "invalid args `flag` for command `echo_async`: invalid type: string \"yes\", expected a boolean"},
        {"echo_async", R"({"flag":true,"other":1})", ""},
    };
    for (const auto& c : cases) {
        auto r = d.call(c.name, Json::parse(c.args));
        // Tests the first character, which is the closing NUL when want is empty.
        if (*c.want) {
            ASSERT_FALSE(r) << c.name << " " << c.args;
            EXPECT_EQ(r.message(), c.want);
        } else {
            EXPECT_TRUE(r) << c.name << " " << c.args << ": " << (r ? "" : r.message());
        }
    }
}

// Arguments nest at most as deep as the file reader allows; deeper ones are
// refused before any command reads them, as objects or arrays, sync or async.
TEST(Dispatcher, NestingLimit) {
    auto d = make();
    // Gives depth levels around a 1: nested(2, true) is {"k":{"k":1}} and nested(2, false) is
    // [[1]].
    auto nested = [](int depth, bool objects) {
        std::string open, close;
        for (int i = 0; i < depth; ++i) {
            open += objects ? "{\"k\":" : "[";
            close += objects ? "}" : "]";
        }
        return open + "1" + close;
    };
    // 128 levels pass and 129 do not. The levels are those of the argument alone, without the
    // object that holds the arguments.
    const struct {
        const char* name;
        int depth;
        bool objects;
        bool refused;
    } cases[] = {
        {"echo_text", 128, false, false}, {"echo_text", 129, false, true}, {"echo_text", 129, true, true},
        {"echo_async", 40000, false, true}, {"echo_async", 40000, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.depth));
        // Both text and flag are present, so either command has what it needs. Neither reads
        // extra, so a refusal comes from a check over all the arguments.
        auto r = d.call(c.name, Json::parse("{\"text\":\"a\",\"flag\":true,\"extra\":" + nested(c.depth, c.objects) + "}"));
        if (c.refused) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.message(), std::string("invalid args `extra` for command `") + c.name + "`: recursion limit exceeded");
        } else {
            EXPECT_TRUE(r) << r.message();
        }
    }
}

// Whatever a command throws becomes its failure answer, sync or async; the
// program goes on answering the next call.
TEST(Dispatcher, ThrownErrorsAnswerAsFailures) {
    Dispatcher d;
    EXPECT_TRUE(d.add({"too_big", Mode::Async, [](const Args&) -> Result<Json> { throw std::bad_alloc(); }}).ok());
    EXPECT_TRUE(d.add({"throws", Mode::Sync, [](const Args&) -> Result<Json> { throw std::runtime_error("bad \xff state"); }}).ok());
    EXPECT_TRUE(d.add({"throws_int", Mode::Async, [](const Args&) -> Result<Json> { throw 7; }}).ok());
    EXPECT_TRUE(d.add({"fine", Mode::Async, [](const Args&) -> Result<Json> { return Json(1); }}).ok());
    // Running out of memory has its own text. An exception with a message passes it on, with the
    // invalid byte \xff replaced by the three bytes of U+FFFD. A thrown int has no message to
    // give.
    const struct {
        const char* name;
        const char* want;
    } cases[] = {
        {"too_big", "The command too_big ran out of memory."},
        {"throws", "The command throws failed: bad \xEF\xBF\xBD state"},
        {"throws_int", "The command throws_int failed with an unknown error."},
    };
    for (const auto& c : cases) {
        auto r = d.call(c.name, Json::object());
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.message(), c.want);
    }
    // Uses the same dispatcher that has just caught the three exceptions.
    auto after = d.call("fine", Json::object());
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, Json(1));
}

TEST(Dispatcher, NullOptionalIsAbsent) {
    auto d = make();
    auto a = d.call("echo_text", Json::parse(R"({"text":"x","limit":null})"));
    auto b = d.call("echo_text", Json::parse(R"({"text":"x"})"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
}

TEST(Dispatcher, ChannelStreamsInOrderBeforeTheAnswer) {
    Dispatcher d;
    EXPECT_TRUE(d.add({"stream", Mode::Async, [](const Args& a) -> Result<Json> {
               TAZLO_TRY(auto events, a.channel("events"));
               for (int i = 0; i < 10000; ++i) events.send(Json{{"n", i}});
               return Json("done");
           }}).ok());
    std::vector<int> got;
    std::mutex m;
    CallContext ctx;
    // Makes the channel for the argument that names one. The function here ignores the value it is
    // given, so the text "channel" passed below is a mere placeholder.
    ctx.make_channel = [&](const Json&) {
        return Channel([&](const Json& r) {
            // The command is async, so the lock allows for events that arrive on a thread other
            // than the test's.
            std::lock_guard lock(m);
            got.push_back(r["n"].get<int>());
            return true;
        });
    };
    auto r = d.call("stream", Json{{"events", "channel"}}, ctx);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, Json("done"));
    // Read without the lock, because the answer comes after the last event. A count short of
    // 10,000 would mean that events were still under way.
    ASSERT_EQ(got.size(), 10000u);
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(got[i], i);
}

// Looks at the application's own table instead of one made here: a capital letter is enough for a
// name not to be found, and a command without a result answers null.
TEST(Dispatcher, AppTableMatchesExactly) {
    const auto& d = tazlo::app::dispatcher();
    EXPECT_NE(d.find("diagnostics_report"), nullptr);
    EXPECT_EQ(d.find("Diagnostics_report"), nullptr);
    auto r = d.call("set_caption_color", Json{{"color", nullptr}});
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->is_null());
}

// Texts that are not UTF-8 reach an answer (rows of a SQL_ASCII database,
// file names): the call answers and its writer repairs, nothing aborts.
TEST(Dispatcher, InvalidUtf8NeverEndsTheCall) {
    Dispatcher d;
    // The literal is split because a hex escape takes in every hex digit that follows, and A is
    // one.
    const std::string bad = "\xe9\xff" "A";
    // Puts the bad bytes into a nested value, a key and the value of that key.
    EXPECT_TRUE(d.add({"bad_answer", Mode::Async, [bad](const Args&) -> Result<Json> {
               Json j = Json::object();
               j["rows"] = Json::array({Json::array({bad, "ok"})});
               j[bad] = bad;
               return j;
           }}).ok());
    EXPECT_TRUE(d.add({"bad_failure", Mode::Sync, [bad](const Args&) -> Result<Json> { return fail("relation " + bad); }}).ok());
    // dump() throws on text that is not UTF-8, so this command fails by an exception while it
    // writes, not by its answer.
    EXPECT_TRUE(d.add({"throws_on_write", Mode::Async, [bad](const Args&) -> Result<Json> { return Json(Json(bad).dump()); }}).ok());

    auto answer = d.call("bad_answer", Json::object());
    ASSERT_TRUE(answer.ok());
    const std::string text = json_text_of(*answer);
    // Each of the two bad bytes becomes its own U+FFFD and the A stays, in keys as in values.
    EXPECT_EQ(text, "{\"rows\":[[\"\xEF\xBF\xBD\xEF\xBF\xBD" "A\",\"ok\"]],\"\xEF\xBF\xBD\xEF\xBF\xBD" "A\":\"\xEF\xBF\xBD\xEF\xBF\xBD" "A\"}");
    EXPECT_EQ(Json::parse(json_text_of(*answer, 2)), Json::parse(text));

    auto failure = d.call("bad_failure", Json::object());
    ASSERT_FALSE(failure.ok());
    // A failure text is already repaired when call() returns it, whereas an answer is repaired
    // only when it is written.
    EXPECT_EQ(failure.message(), "relation \xEF\xBF\xBD\xEF\xBF\xBD" "A");

    auto thrown = d.call("throws_on_write", Json::object());
    ASSERT_FALSE(thrown.ok());
    EXPECT_TRUE(is_utf8(thrown.message()));
    EXPECT_NE(thrown.message().find("throws_on_write could not write its answer"), std::string::npos)
        << thrown.message();
}

TEST(JsonWrite, RepairsOnlyWhatIsInvalid) {
    struct Case {
        std::string in;
        std::string want;  // the string as written back
    };
    // An invalid sequence gives one U+FFFD for each byte that cannot be used: one for the lone
    // \xc3, two for the overlong form and three for the surrogate. Valid text passes unchanged,
    // and so does the NUL.
    const Case cases[] = {
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
        {"\xc3", "\xEF\xBF\xBD"},                              // cut short
        {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},              // overlong
        {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        // Uses the text both as a value and as a key; the number and the null show that other
        // values are left alone.
        Json doc = Json::array({c.in, Json::object({{c.in, 1}}), 2.5, nullptr});
        Json back = Json::parse(json_text_of(doc));
        EXPECT_EQ(back[0], c.want);
        EXPECT_TRUE(back[1].contains(c.want));
        EXPECT_EQ(back[2], 2.5);
        // Repairing the document directly has to give the same as writing it and reading it back.
        EXPECT_EQ(json_repaired(doc), back);
    }
}

}  // namespace
}  // namespace tazlo::lib
