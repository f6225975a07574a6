/*
 * Runs real shell programs through before_connect and after_disconnect and checks what they leave
 * behind: the exact failure text, a marker, a pid file or a line count in a log. Each profile
 * carries little more than an id and the program fields, since no database is involved. Programs
 * that are not waited for end in their own time, so their effects are polled for through files and
 * /proc. The time limit and the remembered after-disconnect program outlive a single call, so the
 * tests restore the first and keep to their own ids for the second.
 */
#include "connection/programs/programs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "support/fixtures.h"

namespace tazlo::connection::programs {
namespace {

namespace fs = std::filesystem;

model::Connection profile(const std::string& id, std::optional<std::string> before, std::optional<bool> wait,
                          std::optional<std::string> after = std::nullopt) {
    model::Connection c;
    c.id = id;
    c.name = id;
    c.type = "Basic";
    c.before_connect = std::move(before);
    c.before_connect_wait = wait;
    c.after_disconnect = std::move(after);
    return c;
}

// A file that is missing or cannot be opened gives an empty string, so callers can poll for a pid
// file not yet written or read the /proc entry of a process that is gone.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Still there as a process of ours (running or an unreaped zombie).
bool exists(pid_t pid) { return fs::exists("/proc/" + std::to_string(pid)); }

// Polls up to 150 times, 20 ms apart, so about 3 seconds. The last check after the loop catches a
// condition that turned true during the final sleep.
bool eventually(const std::function<bool()>& cond) {
    for (int i = 0; i < 150; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return cond();
}

TEST(BeforeConnect, WaitedForPrograms) {
    test::TempDir dir;
    std::string marker = (dir.path() / "ran").string();
    struct Case {
        std::string program;  // as typed (trimmed for the run and the message)
        std::string want;     // "" for success
    };
    const std::string tail = "\n\n(Connection Manager › On connect.)";
    // What the program wrote to stderr is quoted after the exit code only if something other than
    // blanks is left: "exit 2" and the echo of two spaces both go straight from the code to the
    // program text. A signal gives no exit code, hence the separate wording. A program of spaces
    // alone counts as none.
    const Case cases[] = {
        {"  echo no vpn >&2; exit 1  ",
         "The program this connection runs before connecting failed (exit code 1): no vpn:\necho no vpn >&2; exit 1" + tail},
        {"exit 2", "The program this connection runs before connecting failed (exit code 2):\nexit 2" + tail},
        {"echo '  ' >&2; exit 4", "The program this connection runs before connecting failed (exit code 4):\necho '  ' >&2; exit 4" + tail},
        {"kill -TERM $$", "The program this connection runs before connecting failed (it was stopped):\nkill -TERM $$" + tail},
        {"touch '" + marker + "' && test \"$(echo a b)\" = 'a b'", ""},
        {"   ", ""},
    };
    for (const auto& c : cases) {
        auto st = before_connect(profile("w", c.program, true));
        if (c.want.empty()) {
            EXPECT_TRUE(st) << c.program << ": " << st.message();
        } else {
            ASSERT_FALSE(st) << c.program;
            EXPECT_EQ(st.message(), c.want);
        }
    }
    // An empty want would also be met by a program that never ran; the marker shows that it did.
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_TRUE(before_connect(profile("w", std::nullopt, true)));
}

// A waited-for program that never ends is killed with everything it started.
TEST(BeforeConnect, TimeLimitEndsTheWholeGroup) {
    test::TempDir dir;
    testing::set_time_limit(std::chrono::seconds(1));
    std::string pidfile = (dir.path() / "pid").string();
    // The inner shell writes its own pid and is then replaced by sleep under the same pid. The
    // file therefore names a grandchild of the test, which would go on for 300 seconds if only the
    // outer shell were killed.
    std::string program = "sh -c 'echo $$ > " + pidfile + "; exec sleep 300' & wait";
    auto st = before_connect(profile("t", program, true));
    // Restored before the first ASSERT, because a failing ASSERT leaves the test at once and later
    // tests would run with the one-second limit.
    testing::set_time_limit(std::chrono::seconds(60));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.message(),
              "The program this connection runs before connecting did not end within 1 seconds (untick \"Wait for it "
              "to end\" for a program that keeps running):\n" + program + "\n\n(Connection Manager › On connect.)");
    pid_t grandchild = std::atoi(slurp(pidfile).c_str());
    ASSERT_GT(grandchild, 0);
    // An empty stat means the process is gone, and state Z after the bracketed name means it has
    // ended but is not reaped. Both count as ended, since reaping a grandchild is not this
    // process's job.
    auto running = [&] {
        std::string stat = slurp("/proc/" + std::to_string(grandchild) + "/stat");
        return !stat.empty() && stat.find(") Z ") == std::string::npos;
    };
    EXPECT_TRUE(eventually([&] { return !running(); })) << "the program's own child must end too";
}

// Not waited for: the connect goes on at once, and the program is reaped
// when it ends.
TEST(BeforeConnect, ProgramsNotWaitedForAreReaped) {
    test::TempDir dir;
    std::string pidfile = (dir.path() / "pid").string();
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(before_connect(profile("d", "echo $$ > " + pidfile + "; sleep 1", false)));
    // An unset wait flag behaves like false. Waiting for either program would take at least 1
    // second and break the bound below.
    ASSERT_TRUE(before_connect(profile("d2", "sleep 3 >/dev/null 2>&1", std::nullopt)));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1)) << "a program not waited for delays nothing";
    ASSERT_TRUE(eventually([&] { return !slurp(pidfile).empty(); }));
    pid_t pid = std::atoi(slurp(pidfile).c_str());
    // The program's "sleep 1" keeps its shell alive long enough for this check to see it after the
    // pid has been read.
    EXPECT_TRUE(exists(pid));
    EXPECT_TRUE(eventually([&] { return !exists(pid); })) << "ended and reaped, not left a zombie";

    auto st = before_connect(profile("d3", "true", false));
    EXPECT_TRUE(st) << st.message();
}

// The steps share one log and one id, so their order matters: lines_after is the running total,
// not the lines added by that step.
TEST(AfterDisconnect, RunsOncePerConnect) {
    test::TempDir dir;
    fs::path log = dir.path() / "log";
    std::string program = "  echo down >> '" + log.string() + "'  ";
    auto lines = [&] {
        std::string s = slurp(log);
        return std::count(s.begin(), s.end(), '\n');
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        long lines_after;
    };
    const Step steps[] = {
        {"no connect yet", [] { after_disconnect("ad"); }, 0},
        {"connect then close", [&] { ASSERT_TRUE(before_connect(profile("ad", std::nullopt, std::nullopt, program))); after_disconnect("ad"); }, 1},
        {"second close without connect", [] { after_disconnect("ad"); }, 1},
        {"another connection's close", [&] { ASSERT_TRUE(before_connect(profile("ad", std::nullopt, std::nullopt, program))); after_disconnect("other"); }, 1},
        {"the remembered one still runs", [] { after_disconnect("ad"); }, 2},
        {"cleared by a connect without it", [&] {
             ASSERT_TRUE(before_connect(profile("ad", std::nullopt, std::nullopt, program)));
             // A blank program replaces the one remembered a line earlier, so the close adds
             // nothing and the total stays at 2.
             ASSERT_TRUE(before_connect(profile("ad", std::nullopt, std::nullopt, "   ")));
             after_disconnect("ad");
         }, 2},
        {"a failed before-connect still remembers it", [&] {
             EXPECT_FALSE(before_connect(profile("ad", "exit 1", true, program)));
             after_disconnect("ad");
         }, 3},
    };
    for (const auto& s : steps) {
        s.act();
        // detached: give it a moment, then the count must be exact
        eventually([&] { return lines() >= s.lines_after; });
        // The poll above stops as soon as the count is reached, or at once when no new line is
        // expected. This pause gives an unwanted extra run time to show up in the log.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(lines(), s.lines_after) << s.what;
    }
}

}  // namespace
}  // namespace tazlo::connection::programs
