// Stepping through nested and recursive calls, and running to a line.
#include "debugger/fixture.h"

namespace tazlo::debugger::test {

using DebugStepping = DebugFixture;

Json routine_option(const std::string& schema, const std::string& name) {
    return {{"routine", {{"owner", schema}, {"name", name}, {"unitType", "FUNCTION"}}}};
}

TEST_F(DebugStepping, IntoOverAndOutOfANestedCall) {
    auto state = must_start("select " + schema + ".outer_f(3)", Json::array(), routine_option(schema, "outer_f"));
    ASSERT_EQ(state["status"], "paused") << state.dump();
    EXPECT_EQ(state["reason"], "entered a routine");
    EXPECT_EQ(state["location"]["name"], "outer_f");
    EXPECT_EQ(state["stackDepth"], 1);
    EXPECT_EQ(state["breakpoint"], nullptr);

    // Over statements until the line with the call, then into it.
    auto call_line = line_of("outer_f(int)", "outer call");
    for (int i = 0; i < 10 && state["location"]["line"] != call_line; ++i) state = step("stepOver");
    ASSERT_EQ(state["location"]["line"], call_line) << state.dump();
    EXPECT_EQ(state["reason"], "line");
    state = step("stepInto");
    EXPECT_EQ(state["location"]["name"], "inner_f") << state.dump();
    EXPECT_EQ(state["stackDepth"], 2);

    // Out of it: back in the caller, on the line after the call at the latest.
    state = step("stepOut");
    ASSERT_EQ(state["status"], "paused") << state.dump();
    EXPECT_EQ(state["location"]["name"], "outer_f");
    EXPECT_EQ(state["stackDepth"], 1);
    EXPECT_GE(state["location"]["line"].get<std::int64_t>(), call_line);

    // From the outermost frame it runs to the end.
    state = step("stepOut");
    EXPECT_EQ(state["status"], "completed") << state.dump();
    EXPECT_EQ(state["outcome"]["result"]["rows"][0][0], "8");
}

TEST_F(DebugStepping, RecursionDeepensAtABreakpointAndStepOutClimbs) {
    auto base = line_of("fact(int)", "fact base");
    auto state = must_start("select " + schema + ".fact(3)", Json::array({bp("f", "fact", base)}));
    ASSERT_EQ(state["status"], "paused") << state.dump();
    EXPECT_EQ(state["stackDepth"], 1);
    EXPECT_EQ(state["reason"], "breakpoint");
    state = step("resume");
    EXPECT_EQ(state["stackDepth"], 2);
    EXPECT_EQ(state["reason"], "breakpoint");
    EXPECT_EQ(state["location"]["line"], base);
    state = step("resume");
    EXPECT_EQ(state["stackDepth"], 3);
    auto frames = tazlo::test::must_call("debug_backtrace", {{"sessionId", session_id}});
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[1]["line"], line_of("fact(int)", "fact rec"));
    state = step("stepOut");
    EXPECT_EQ(state["status"], "completed") << state.dump();
    EXPECT_EQ(state["outcome"]["result"]["rows"][0][0], "6");
}

TEST_F(DebugStepping, RunToCursorElsewhereOnAHeaderAndOnAnArmedLine) {
    auto state = must_start("select " + schema + ".outer_f(3)", Json::array(), routine_option(schema, "outer_f"));
    ASSERT_EQ(state["status"], "paused");
    auto target = line_of("inner_f(int)", "inner return");
    state = step("runToCursor", bp("c", "inner_f", target));
    ASSERT_EQ(state["status"], "paused") << state.dump();
    EXPECT_EQ(state["location"]["name"], "inner_f");
    EXPECT_EQ(state["location"]["line"], target);
    EXPECT_EQ(state["reason"], "line");
    // The temporary breakpoint went: nothing stops the rest.
    EXPECT_EQ(step("resume")["status"], "completed");

    // A breakpoint's own line answers as the breakpoint; a header line as a resume.
    auto body = line_of("looper(int)", "loop body");
    state = must_start("select " + schema + ".looper(3)", Json::array({bp("l", "looper", body)}));
    // The entry stop is the first statement; the breakpoint comes next.
    ASSERT_EQ(state["reason"], "entered a routine") << state.dump();
    state = step("resume");
    ASSERT_EQ(state["reason"], "breakpoint") << state.dump();
    state = step("runToCursor", bp("c", "looper", body));
    EXPECT_EQ(state["reason"], "breakpoint");
    EXPECT_EQ(state["breakpoint"], 1);
    state = step("runToCursor", bp("c", "looper", 1));
    EXPECT_EQ(state["reason"], "breakpoint");
    EXPECT_EQ(state["location"]["line"], body);

    auto none = tazlo::test::call("debug_step", {{"sessionId", session_id}, {"action", "runToCursor"}, {"cursor", nullptr}});
    EXPECT_EQ(none.message(), "Run to Cursor needs a line.");
    auto unknown = tazlo::test::call("debug_step", {{"sessionId", session_id}, {"action", "StepOver"}, {"cursor", nullptr}});
    EXPECT_EQ(unknown.message(), "Unknown debugger action StepOver.");
    auto lost = tazlo::test::call("debug_step", {{"sessionId", "nobody"}, {"action", "resume"}, {"cursor", nullptr}});
    EXPECT_EQ(lost.message(), "No debug session is running.");
}

// Signals that come while the proxy idles would interrupt the extension's
// wait about 10 s into continuous stepping: the proxy never idles outside a
// transaction block, so the exchange stays in step.
TEST_F(DebugStepping, ThirtySecondsOfSteppingStayInStep) {
    auto state = must_start("select " + schema + ".looper(1000000)", Json::array(), routine_option(schema, "looper"));
    ASSERT_EQ(state["status"], "paused");
    auto until = Clock::now() + std::chrono::seconds(30);
    int steps = 0;
    while (Clock::now() < until) {
        state = step("stepOver");
        ASSERT_EQ(state["status"], "paused") << "after " << steps << " steps: " << state.dump();
        ++steps;
    }
    EXPECT_GT(steps, 20);
    EXPECT_EQ(stop()["status"], "terminated");
    EXPECT_EQ(busy_backends(), "0");
}

}  // namespace tazlo::debugger::test
