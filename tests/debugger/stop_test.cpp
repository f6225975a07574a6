// Stopping a debug run in each of its states, and what the window can do after.
#include "debugger/fixture.h"

namespace tazlo::debugger::test {

using DebugStop = DebugFixture;

// The breakpoint sits in inner_f, which outer_f calls, so the stop finds the program two calls
// deep.
TEST_F(DebugStop, WhilePausedTheProgramIsAbortedAndItsMarksGo) {
    auto line = line_of("inner_f(int)", "inner step");
    auto state = must_start("select " + schema + ".outer_f(3)", Json::array({bp("b1", "inner_f", line)}));
    ASSERT_EQ(state["status"], "paused");
    auto stopped = stop();
    EXPECT_EQ(stopped["status"], "terminated") << stopped.dump();
    EXPECT_EQ(stopped["reason"], "");
    // By the time the stop answers, the aborted statement has ended, and its error comes back in
    // the outcome. A stop that comes before the first pause answers with a null outcome instead.
    ASSERT_TRUE(stopped["outcome"].is_object()) << stopped.dump();
    EXPECT_TRUE(stopped["outcome"]["error"].is_object());
    EXPECT_FALSE(debugger::debug_is_active());
    EXPECT_EQ(tazlo::test::call("debug_stop", {{"sessionId", session_id}}).message(), "No debug session is running.");

    // The window's next plain call runs through, twice.
    for (int i = 0; i < 2; ++i) {
        // outer_f(3) gives 8 and outer_f(4) gives 10, so the other argument shows that this result
        // belongs to the new call.
        auto run = run_in_window("select " + schema + ".outer_f(4)");
        ASSERT_TRUE(run) << "the call waited for a debugger";
        EXPECT_EQ((*run)["result"]["rows"][0][0], "10") << run->dump();
    }
    EXPECT_EQ(busy_backends(), "0");
}

// Here the program ends by itself and no stop is sent, so nothing in the test clears the marks
// before the next plain call.
TEST_F(DebugStop, AfterARunToItsEndTheNextCallIsNotCaught) {
    auto state = must_start("select " + schema + ".outer_f(3)",
                            Json::array({bp("b1", "inner_f", line_of("inner_f(int)", "inner step"))}));
    ASSERT_EQ(state["status"], "paused");
    EXPECT_EQ(step("resume")["status"], "completed");
    // The entry mark and the breakpoint stayed in the backend: the watcher frees it.
    auto run = run_in_window("select " + schema + ".outer_f(4)");
    ASSERT_TRUE(run) << "the call waited for a debugger";
    EXPECT_EQ((*run)["result"]["rows"][0][0], "10");
    // A start after that is a debug run again.
    state = must_start("select " + schema + ".outer_f(3)",
                       Json::array({bp("b1", "inner_f", line_of("inner_f(int)", "inner step"))}));
    // Pausing again at the same breakpoint shows that freeing the backend did not cost the window
    // its ability to debug.
    EXPECT_EQ(state["status"], "paused") << state.dump();
}

TEST_F(DebugStop, WhileSteppingTheRunningStatementIsCancelled) {
    // No breakpoint is set: the routine option alone makes the program pause on entry, and one
    // step over then brings it to the line that sleeps.
    auto state = must_start("select " + schema + ".slow_f(30)", Json::array(),
                            {{"routine", {{"owner", schema}, {"name", "slow_f"}, {"unitType", "FUNCTION"}}}});
    ASSERT_EQ(state["status"], "paused") << state.dump();
    state = step("stepOver");
    ASSERT_EQ(state["location"]["line"], line_of("slow_f(double precision)", "slow sleep"));
    // The step does not return while the statement runs, so it gets a thread of its own and this
    // one stays free to send the stop.
    auto stepping = std::async(std::launch::async, [this] { return step("stepOver"); });
    // The pause gives the step time to get into the sleeping statement. A stop sent at once could
    // still meet a paused program, which is the case of the first test.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto t0 = Clock::now();
    auto stopped = stop();
    EXPECT_EQ(stopped["status"], "terminated") << stopped.dump();
    ASSERT_EQ(stepping.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto stepped = stepping.get();
    // The stop and the end of the step race each other, so the step may report either state. Still
    // being paused would be wrong.
    EXPECT_TRUE(stepped["status"] == "terminated" || stepped["status"] == "completed") << stepped.dump();
    // The clock started just before the stop, so the limit covers both the stop and the return of
    // the step. Eight seconds is far below the 30 passed to slow_f, so waiting the sleep out would
    // fail here.
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(8));
    auto run = run_in_window("select " + schema + ".outer_f(4)");
    ASSERT_TRUE(run);
    EXPECT_EQ((*run)["result"]["rows"][0][0], "10");
}

// The pg_sleep in the FROM clause has to finish before outer_f is called for its row. For 20
// seconds the breakpoint cannot be reached and the start keeps waiting.
TEST_F(DebugStop, WhileWaitingForTheNoticeTheStartAnswersTerminated) {
    auto starting = std::async(std::launch::async, [this] {
        return start("select " + schema + ".outer_f(3) from pg_sleep(20)",
                     Json::array({bp("b1", "inner_f", line_of("inner_f(int)", "inner step"))}));
    });
    // The first start needs this time to claim the window, or the second one would not find it
    // taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // A second start of the same window meanwhile is refused.
    auto second = start("select 1", Json::array({bp("b1", "inner_f", 8)}));
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.message(), "This window is already debugging: stop it first.");
    // A start that still waits for its first pause does not count as an active debug run.
    EXPECT_FALSE(debugger::debug_is_active());
    auto stopped = stop();
    EXPECT_EQ(stopped["status"], "terminated");
    // There is no outcome to hand over at this point. The error of the cancelled statement goes to
    // the waiting start, which is checked below.
    EXPECT_TRUE(stopped["outcome"].is_null());
    ASSERT_EQ(starting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto started = starting.get();
    // Being stopped is a regular answer for the start, not a failed call: it is ok and carries the
    // status terminated.
    ASSERT_TRUE(started.ok()) << started.message();
    EXPECT_EQ((*started)["status"], "terminated") << started->dump();
    EXPECT_TRUE((*started)["outcome"]["error"].is_object());
    auto run = run_in_window("select " + schema + ".outer_f(4)");
    ASSERT_TRUE(run);
    EXPECT_EQ((*run)["result"]["rows"][0][0], "10");
}

// No stop is sent first, so closing the session has to end the paused run by itself.
TEST_F(DebugStop, ClosingTheWindowsSessionWhilePausedReturns) {
    auto state = must_start("select " + schema + ".outer_f(3)",
                            Json::array({bp("b1", "inner_f", line_of("inner_f(int)", "inner step"))}));
    ASSERT_EQ(state["status"], "paused");
    auto closing = std::async(std::launch::async, [this] { return session::manager::close(session_id, false); });
    // The bounded wait comes before get(), which would wait without a limit.
    ASSERT_EQ(closing.wait_for(std::chrono::seconds(15)), std::future_status::ready);
    EXPECT_TRUE(closing.get().ok());
    EXPECT_FALSE(debugger::debug_is_active());
    EXPECT_EQ(busy_backends(), "0");
}

}  // namespace tazlo::debugger::test
