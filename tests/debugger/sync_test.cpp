// Breakpoints kept in step with the server while a program is paused.
#include "debugger/fixture.h"

namespace tazlo::debugger::test {

using DebugSync = DebugFixture;

TEST_F(DebugSync, NumbersStayHeadersAreRefusedAndReEnablingRenumbers) {
    auto body = line_of("looper(int)", "loop body");
    auto end = line_of("looper(int)", "loop end");
    auto state = must_start("select " + schema + ".looper(5)", Json::array({bp("a", "looper", body)}));
    ASSERT_EQ(state["status"], "paused") << state.dump();
    // Sends the complete list each time. Answers are read by position, so first[2] belongs to the
    // third spec.
    auto sync = [&](Json specs) {
        return tazlo::test::must_call("debug_sync_breakpoints", {{"sessionId", session_id}, {"breakpoints", specs}});
    };
    // One spec for each case: a is already set by the start, b is new, h lies in the header, o is
    // in another routine, q names a routine that does not exist, and s is in sql_f, which stays
    // unresolved.
    Json list = Json::array({bp("a", "looper", body), bp("b", "looper", end), bp("h", "looper", 2),
                             bp("o", "ov", line_of("ov(int)", "ov body")), bp("q", "nothing_here", 5),
                             bp("s", "sql_f", 3)});
    auto first = sync(list);
    auto again = sync(list);
    // Sending an unchanged list gives the same answers, numbers included, so a sync can be
    // repeated without renumbering anything.
    EXPECT_EQ(first, again);
    // Number 1 dates from the start. The sync recognises the breakpoint and does not set it a
    // second time.
    EXPECT_EQ(first[0], Json::parse(R"({"id":"a","number":1,"status":"set","message":""})"));
    EXPECT_EQ(first[1]["number"], 2);
    EXPECT_EQ(first[2]["status"], "invalid");
    EXPECT_EQ(first[2]["message"], "Line 2 of " + schema + ".looper is in its header, not its code.");
    EXPECT_EQ(first[3]["status"], "set");
    EXPECT_EQ(first[4]["message"], schema + ".nothing_here was not found.");
    EXPECT_EQ(first[5]["status"], "unresolved");

    // Disabled: dropped on the server; enabled again: a new number.
    list[0]["enabled"] = false;
    auto off = sync(list);
    EXPECT_EQ(off[0], Json::parse(R"({"id":"a","number":null,"status":"disabled","message":""})"));
    // The stop at the end line comes from b, which was added while the program was already paused.
    state = step("resume");
    EXPECT_EQ(state["reason"], "breakpoint");
    EXPECT_EQ(state["location"]["line"], end) << "the disabled line no longer stops";
    list[0]["enabled"] = true;
    auto on = sync(list);
    EXPECT_EQ(on[0]["status"], "set");
    // Numbers 1 and 2 went to a and b, so a value above 2 shows that a did not get its old number
    // back.
    EXPECT_GT(on[0]["number"].get<int>(), 2);
}

}  // namespace tazlo::debugger::test
