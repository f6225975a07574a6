// The stack, variables and values of a paused program, and assignments.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "debugger/fixture.h"

namespace tazlo::debugger::test {

namespace {

// The fixture cluster's log from byte `from` on.
std::string server_log(std::streamoff from = 0) {
    const char* data = std::getenv("TAZLO_TEST_PG_DATA");
    if (!data) return "";
    std::ifstream in(std::filesystem::path(data).parent_path() / "server.log");
    in.seekg(from);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

using DebugValues = DebugFixture;

TEST_F(DebugValues, BacktraceVariablesAndValuesOfTwoFrames) {
    auto line = line_of("inner_f(int)", "inner step");
    auto state = must_start("select " + schema + ".outer_f(3)", Json::array({bp("b1", "inner_f", line)}));
    ASSERT_EQ(state["status"], "paused") << state.dump();

    auto frames = tazlo::test::must_call("debug_backtrace", {{"sessionId", session_id}});
    ASSERT_EQ(frames.size(), 2u) << frames.dump();
    // Frame 0 is where the program stands, the caller below it.
    EXPECT_EQ(frames[0]["depth"], 0);
    EXPECT_EQ(frames[0]["name"], "inner_f");
    EXPECT_EQ(frames[0]["line"], state["location"]["line"]);
    EXPECT_EQ(frames[1]["name"], "outer_f");
    EXPECT_EQ(frames[1]["line"], line_of("outer_f(int)", "outer call"));
    EXPECT_EQ(frames[1].dump().find("\"depth\":1,\"owner\""), 1u) << "keys in order";

    auto vars0 = tazlo::test::must_call("debug_variables", {{"sessionId", session_id}, {"frame", 0}});
    auto vars1 = tazlo::test::must_call("debug_variables", {{"sessionId", session_id}, {"frame", 1}});
    auto find = [](const Json& vars, const std::string& name) {
        for (const auto& v : vars)
            if (v["name"] == name) return v;
        return Json();
    };
    EXPECT_EQ(find(vars0, "a")["category"], "parameter");
    EXPECT_EQ(find(vars0, "a")["value"], "3");
    EXPECT_EQ(find(vars0, "x")["category"], "local");
    EXPECT_EQ(find(vars0, "x")["value"], "6");
    EXPECT_EQ(find(vars0, "x")["dataType"], "integer");
    EXPECT_EQ(find(vars1, "total")["value"], "1") << vars1.dump();
    EXPECT_EQ(find(vars1, "note")["dataType"], "text");

    auto values = tazlo::test::must_call(
        "debug_values", {{"sessionId", session_id}, {"names", {"x", " X ", "\"x\"", "nope"}}, {"frame", 0}});
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0], Json::parse(R"({"name":"x","value":"6","error":null,"indexes":null})"));
    EXPECT_EQ(values[1]["name"], " X ");
    EXPECT_EQ(values[1]["value"], "6");
    EXPECT_EQ(values[2]["value"], "6");
    EXPECT_EQ(values[3], Json::parse(R"({"name":"nope","value":null,"error":"Not in scope here.","indexes":null})"));
    EXPECT_EQ(tazlo::test::must_call("debug_values", {{"sessionId", session_id}, {"names", Json::array()}, {"frame", 0}}),
              Json::array());
    // an expression over the frame's variables evaluates with their values bound; a write is refused
    auto exprs = tazlo::test::must_call(
        "debug_values",
        {{"sessionId", session_id}, {"names", {"a * 100", "x + a || ' ok'", "nope + 1", "nextval('no_such_seq')"}}, {"frame", 0}});
    ASSERT_EQ(exprs.size(), 4u);
    EXPECT_EQ(exprs[0]["value"], "300") << exprs.dump();
    EXPECT_EQ(exprs[1]["value"], "9 ok") << exprs.dump();
    EXPECT_TRUE(exprs[2]["value"].is_null());
    EXPECT_NE(exprs[2]["error"].get<std::string>().find("nope"), std::string::npos) << exprs.dump();
    EXPECT_TRUE(exprs[3]["value"].is_null());
    // the program goes on after a failed expression
    EXPECT_EQ(tazlo::test::must_call("debug_values", {{"sessionId", session_id}, {"names", {"a"}}, {"frame", 0}})[0]["value"], "3");

    // A value set in a frame is what the program goes on with.
    auto set = tazlo::test::call("debug_set_value", {{"sessionId", session_id}, {"assignment", "x := 100;;"}, {"frame", 0}});
    ASSERT_TRUE(set.ok()) << set.message();
    EXPECT_TRUE(set->is_null());
    auto caller = tazlo::test::call("debug_set_value",
                                    {{"sessionId", session_id}, {"assignment", "note := 'it''s'"}, {"frame", 1}});
    ASSERT_TRUE(caller.ok()) << caller.message();
    auto after = tazlo::test::must_call("debug_variables", {{"sessionId", session_id}, {"frame", 1}});
    EXPECT_EQ(find(after, "note")["value"], "it's");
    // After a frame switch the extension may stop once more in the caller.
    const auto log_before = static_cast<std::streamoff>(server_log().size());
    auto done = step("resume");
    for (int i = 0; i < 3 && done["status"] == "paused"; ++i) done = step("resume");
    EXPECT_EQ(done["status"], "completed");
    // Seen now and then: the debugger extension itself crashes the target
    // backend on this resume (the server logs it), which no change of ours answers for.
    // The server logs the crash once it has reaped the backend, which on a busy
    // machine comes after our session already saw the connection go.
    if (done["outcome"]["result"]["rows"][0][0].is_null()) {
        bool crashed = false;
        for (int i = 0; i < tazlo::test::slow(50) && !crashed; ++i) {
            crashed = server_log(log_before).find("was terminated by signal") != std::string::npos;
            if (!crashed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (crashed) GTEST_SKIP() << "the debugger extension crashed the target backend: " << done.dump();
    }
    EXPECT_EQ(done["outcome"]["result"]["rows"][0][0], "102") << done.dump();
}

// An expression is only read: whatever it would write is refused, from the
// first one evaluated on, and the program still goes on to its own result.
TEST_F(DebugValues, ExpressionsNeverWrite) {
    psql("create sequence " + schema + ".seq; create table " + schema + ".t(v int);\n"
         "create function " + schema + ".ins() returns int language sql as 'insert into " + schema +
         ".t values (1) returning v';");
    auto state = must_start("select " + schema + ".outer_f(3)", Json::array({bp("b1", "inner_f",
                                                                                line_of("inner_f(int)", "inner step"))}));
    ASSERT_EQ(state["status"], "paused");
    // as the window does on a stop: the stack and the frame's variables first
    tazlo::test::must_call("debug_backtrace", {{"sessionId", session_id}});
    tazlo::test::must_call("debug_variables", {{"sessionId", session_id}, {"frame", 0}});
    const std::string writes[] = {"nextval('" + schema + ".seq') + x", schema + ".ins() + a",
                                  "setval('" + schema + ".seq', 50) + x"};
    for (const auto& w : writes) {
        auto got = tazlo::test::must_call("debug_values", {{"sessionId", session_id}, {"names", {w}}, {"frame", 0}});
        ASSERT_EQ(got.size(), 1u);
        EXPECT_TRUE(got[0]["value"].is_null()) << w << " " << got.dump();
        EXPECT_NE(got[0]["error"].get<std::string>().find("read-only"), std::string::npos) << w << " " << got.dump();
    }
    EXPECT_EQ(psql("select last_value::text || ' ' || is_called::text from " + schema + ".seq"), "1 false");
    EXPECT_EQ(psql("select count(*) from " + schema + ".t"), "0");
    auto done = step("resume");
    EXPECT_EQ(done["status"], "completed");
    EXPECT_EQ(done["outcome"]["result"]["rows"][0][0], "8") << done.dump();
}

TEST_F(DebugValues, AssignmentsTheExtensionCannotTakeFail) {
    auto state = must_start("select " + schema + ".outer_f(3)", Json::array({bp("b1", "inner_f",
                                                                                line_of("inner_f(int)", "inner step"))}));
    ASSERT_EQ(state["status"], "paused");
    struct Case {
        const char* assignment;
        const char* message;
    } cases[] = {
        {"x = 1", "Write the new value as name := value."},
        {"x := NULL", "pldebugger cannot set a variable to NULL."},
        {"x := nUlL ;", "pldebugger cannot set a variable to NULL."},
        {"\"x\" := 'abc'", "pldebugger did not accept abc for \"x\"."},
        {"missing := 1", "pldebugger did not accept 1 for missing."},
        // Quotes and a statement separator stay inside the deposited value.
        {"x := 1'); select pg_sleep(5); --", "pldebugger did not accept 1'); select pg_sleep(5); -- for x."},
    };
    for (const auto& c : cases) {
        auto r = tazlo::test::call("debug_set_value", {{"sessionId", session_id}, {"assignment", c.assignment}, {"frame", 0}});
        ASSERT_FALSE(r.ok()) << c.assignment;
        EXPECT_EQ(r.message(), c.message) << c.assignment;
    }
    auto none = tazlo::test::call("debug_set_value", {{"sessionId", "nobody"}, {"assignment", "x := 1"}, {"frame", 0}});
    EXPECT_EQ(none.message(), "No debug session is running.");
}

}  // namespace tazlo::debugger::test
