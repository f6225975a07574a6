// Starting a debug run: the first stop, the script's end, and the refusals.
#include "debugger/fixture.h"

namespace tazlo::debugger::test {

using DebugStart = DebugFixture;

TEST_F(DebugStart, BreakpointStopsWithItsNumberAndDefinitionLine) {
    auto line = line_of("inner_f(int)", "inner step");
    auto state = must_start("select " + schema + ".outer_f(3)", Json::array({spec("b1", "inner_f", line)}));
    EXPECT_EQ(state["status"], "paused") << state.dump();
    EXPECT_EQ(state["reason"], "breakpoint");
    EXPECT_EQ(state["breakpoint"], 1);
    EXPECT_EQ(state["location"]["line"], line);
    EXPECT_EQ(state["location"]["name"], "inner_f");
    EXPECT_EQ(state["location"]["signature"], "a integer");
    EXPECT_EQ(state["stackDepth"], 2);
    EXPECT_EQ(state["breakpoints"][0]["status"], "set");
    EXPECT_TRUE(tazlo::test::must_call("debug_is_active", Json::object()).get<bool>());

    auto done = step("resume");
    EXPECT_EQ(done["status"], "completed") << done.dump();
    EXPECT_EQ(done["outcome"]["result"]["rows"][0][0], "8") << done.dump();
    EXPECT_TRUE(done["location"].is_null());
    EXPECT_EQ(done["stackDepth"], 0);
    EXPECT_FALSE(debugger::debug_is_active());
}

}  // namespace tazlo::debugger::test
