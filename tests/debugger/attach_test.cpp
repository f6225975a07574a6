// Attaching to a session of another program that asked to be debugged.
#include <cstdio>
#include <fstream>
#include <thread>

#include "debugger/fixture.h"

namespace tazlo::debugger::test {

using DebugAttach = DebugFixture;

// Two programs take part. A psql process marks inner_f for debugging in its own session and then
// calls outer_f, which makes the server print a notice with a number and wait. The test reads that
// number, attaches from its own connection and resumes, after which psql can finish.
TEST_F(DebugAttach, ToAPsqlSessionByItsNotice) {
    const auto* f = tazlo::test::pg();
    tazlo::test::TempDir dir;
    auto out = dir.path() / "psql.out";
    // Both commands go to one psql process because the mark set by pldbg_oid_debug belongs to the
    // session that set it. Standard error is joined to the file since psql prints notices there.
    std::string cmd = "psql -X -At -h '" + f->socket + "' -p " + f->port + " -U " + f->user +
                      " -d postgres -c \"select pldbg_oid_debug('" + schema + ".inner_f(int)'::regprocedure)\" -c "
                      "'select " + schema + ".outer_f(3)' > '" + out.string() + "' 2>&1";
    auto peer = std::async(std::launch::async, [cmd] { return std::system(cmd.c_str()); });
    std::string notice;
    // Up to 200 tries of 50 ms, about ten seconds. The file is read from its start each time, as
    // psql is still writing to it.
    for (int i = 0; i < 200 && notice.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(out);
        for (std::string l; std::getline(in, l);)
            if (l.find("PLDBGBREAK:") != std::string::npos)
                notice = l.substr(l.find("PLDBGBREAK:"));  // the notice without psql's prefix
    }
    ASSERT_FALSE(notice.empty());

    std::string attach_id = profile.id + ":attach-w9";
    // Letters after the prefix are refused before anything is attached, so the same session id can
    // be used again for the real attempt below.
    auto letters = tazlo::test::call("debug_attach", {{"connection", lib::to_json(profile)}, {"sessionId", attach_id},
                                                      {"debugId", "PLDBGBREAK:abc"}, {"breakpoints", Json::array()}});
    EXPECT_EQ(letters.message(), "Type the number of the PLDBGBREAK notice the session received (PLDBGBREAK:12).");

    auto state = tazlo::test::must_call("debug_attach", {{"connection", lib::to_json(profile)},
                                                         {"sessionId", attach_id},
                                                         {"debugId", " " + notice + " "},
                                                         {"breakpoints", Json::array()}});
    EXPECT_EQ(state["status"], "paused") << state.dump();
    EXPECT_EQ(state["reason"], "entered a routine");
    EXPECT_EQ(state["location"]["name"], "inner_f");
    auto done = tazlo::test::must_call("debug_step", {{"sessionId", attach_id}, {"action", "resume"}, {"cursor", nullptr}});
    EXPECT_EQ(done["status"], "completed") << done.dump();
    // The statement belongs to the psql session, so its result goes there and this side has no
    // outcome to report.
    EXPECT_TRUE(done["outcome"].is_null());
    // The output is complete only once psql has exited, so its end is awaited before the file is
    // read again.
    ASSERT_EQ(peer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(peer.get(), 0);
    std::ifstream in(out);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // outer_f(3) gives 8: total becomes 1, inner_f(3) returns 3 * 2 + 1 = 7, and 1 + 7 = 8. The
    // line break in front ties the match to the start of a line.
    EXPECT_NE(all.find("\n8"), std::string::npos) << all;
    EXPECT_FALSE(debugger::debug_is_active());
}

}  // namespace tazlo::debugger::test
