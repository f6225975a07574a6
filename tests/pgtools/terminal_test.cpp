// psql in a terminal: which terminal starts with what, the environment it
// gets, and a real xterm under Xvfb logged in through the password file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <set>
#include <thread>

#include "lib/paths.h"
#include "pgtools/pgtools.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/pg_profile.h"

namespace tazlo::pgtools {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::sh;

// PATH (and other variables) set for the object's life.
class ScopedEnv {
public:
    // The old value is copied into a string before the change, because setenv may invalidate the
    // pointer from getenv. The name is kept as a bare pointer, so it must outlive the object, as a
    // literal does. An empty value removes the variable.
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* v = std::getenv(name)) old_ = v;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    // A variable that was not set before is removed again rather than left empty, because programs
    // can tell the two apart.
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Characters that a shell could act on are taken out, not replaced: "100% sure" becomes "100
// sure", with its space kept.
TEST(PsqlTerminal, Title) {
    EXPECT_EQ(psql_title("R&D|QA"), "psql - RDQA");
    EXPECT_EQ(psql_title("100% sure"), "psql - 100 sure");
    EXPECT_EQ(psql_title("a\"<b>^c"), "psql - abc");
}

// Fake terminals record their arguments and environment.
TEST(PsqlTerminal, FirstTerminalOnPathGetsTheProfilesEnvironmentOnly) {
    if (!test::pg()) GTEST_SKIP() << "no fixture cluster";
    test::TempDir dir;
    fs::path bin = dir.path() / "bin";
    fs::create_directories(bin);
    fs::path record = dir.path() / "record";
    for (const char* name : {"gnome-terminal", "konsole", "xterm"}) {
        // The script calls env and stat by full path, since the PATH set below holds only the
        // fakes. It reads the mode of the password file while it runs, when that file still
        // exists.
        std::ofstream(bin / name) << "#!/bin/sh\n{ echo \"TERM $0\"; for a; do echo \"ARG $a\"; done; /usr/bin/env; "
                                     "echo \"MODE $(/usr/bin/stat -c %a \"$PGPASSFILE\")\"; } > '"
                                  << record.string() << "'\n";
        fs::permissions(bin / name, fs::perms::owner_all);
    }
    // No x-terminal-emulator: the first of the others on PATH starts.
    ScopedEnv path("PATH", "relative:" + bin.string());
    // These two stand for settings of the calling shell. The new terminal must get the profile's
    // host in place of the first and must not see the second at all.
    ScopedEnv host("PGHOST", "caller.example");
    ScopedEnv pw("PGPASSWORD", "callers-secret");
    auto profile = test::pg_profile("psql");
    profile.name = "R&D|QA";
    auto r = open_psql(profile, std::nullopt);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r->rfind("psql ", 0), 0u);
    EXPECT_NE(r->find(" opened in a terminal."), std::string::npos);
    // open_psql does not wait for the terminal to end, so the record is polled for, up to 2
    // seconds.
    for (int i = 0; i < 100 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The shell creates the record when it opens the redirection, before anything is written, so
    // its existence alone does not mean that it is complete.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string got = slurp(record);
    EXPECT_NE(got.find("TERM " + (bin / "gnome-terminal").string()), std::string::npos) << got;
    // The title is a single argument although it has spaces, and what follows the -- begins with a
    // slash: the command to run is given by its full path.
    EXPECT_NE(got.find("ARG --title\nARG psql - RDQA\nARG --\nARG /"), std::string::npos) << got;
    EXPECT_NE(got.find("PGHOST=" + *profile.hostname + "\n"), std::string::npos) << got;
    EXPECT_EQ(got.find("caller.example"), std::string::npos) << got;
    EXPECT_EQ(got.find("PGPASSWORD"), std::string::npos) << got;
    std::istringstream lines(got);
    // The password may not appear on any line, in arguments or in environment. Variables beginning
    // with TAZLO_TEST_ are left out, as they come from the test setup and not from open_psql.
    for (std::string l; std::getline(lines, l);)
        if (l.rfind("TAZLO_TEST_", 0) != 0) EXPECT_EQ(l.find(test::pg()->password), std::string::npos) << l;
    EXPECT_NE(got.find("PGPASSFILE="), std::string::npos) << got;
    EXPECT_NE(got.find("MODE 600"), std::string::npos) << got;
}

TEST(PsqlTerminal, NoTerminal) {
    test::TempDir dir;
    const std::string none =
        "No terminal was found (gnome-terminal, konsole, xfce4-terminal, xterm…): install one, or run psql from a "
        "terminal yourself.";
    auto profile = test::pg_profile("psql");
    // A fixed address lets this test run without a cluster; no connection is made, because no
    // terminal is found.
    profile.hostname = "127.0.0.1";
    profile.port = "5432";
    {
        ScopedEnv path("PATH", dir.path().string());
        auto r = open_psql(profile, std::nullopt);
        // A message that begins with psql is about the missing program and not the terminal, so
        // there is nothing to check here.
        if (r.ok() || r.message().find("psql") == 0) GTEST_SKIP() << "psql not in the usual folders";
        EXPECT_EQ(r.message(), none);
    }
    {
        // With PATH not set at all, getenv returns null and not an empty text; the answer has to
        // be the same.
        ScopedEnv path("PATH", std::nullopt);
        auto r = open_psql(profile, std::nullopt);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.message(), none);
    }
}

// A real xterm on a throwaway X server: psql logs in, shows its prompt,
// leaves on \q, and the password file is gone by then.
TEST(PsqlTerminal, XtermUnderXvfb) {
    if (!test::pg() || ::access("/usr/bin/xterm", X_OK) != 0 || ::access("/usr/bin/Xvfb", X_OK) != 0 ||
        ::access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "needs the fixture cluster, xterm, Xvfb and xdotool";
    test::TempDir dir;
    // Through this pipe Xvfb reports the display number it picked, so the test needs no fixed
    // number that might be taken.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t xvfb = ::fork();
    if (xvfb == 0) {
        ::dup2(fds[1], 3);
        ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "800x600x24", "-nolisten", "tcp",
                (char*)nullptr);
        ::_exit(127);
    }
    ::close(fds[1]);
    char buf[16] = {};
    // This waits until the server has written its number, so no sleep is needed. If Xvfb cannot
    // start, the child exits, the last write end closes and the read returns 0, which the next
    // check catches.
    ssize_t n = ::read(fds[0], buf, sizeof buf - 1);
    ::close(fds[0]);
    ASSERT_GT(n, 0);
    // The number comes with a line break, which is cut off: "99\n" gives ":99".
    std::string display = ":" + std::string(buf, std::strlen(buf) - (buf[std::strlen(buf) - 1] == '\n'));
    fs::path bin = dir.path() / "bin";
    fs::create_directories(bin);
    // With only this link on PATH, xterm is the one terminal that can be found.
    fs::create_symlink("/usr/bin/xterm", bin / "xterm");
    fs::path res = dir.path() / "xterm.res";
    std::ofstream(res) << "XTerm*faceName: DejaVu Sans Mono\nXTerm*faceSize: 11\n";
    ScopedEnv d("DISPLAY", display);
    ScopedEnv xenv("XENVIRONMENT", res.string());
    ScopedEnv path("PATH", bin.string());
    // Job folders of this call alone: other tests make theirs in the shared temp folder meanwhile.
    fs::path tmp = dir.path() / "tmp";
    fs::create_directories(tmp);
    ScopedEnv tmpdir("TMPDIR", tmp.string());
    std::string marker = test::unique_id("xterm");
    auto profile = test::pg_profile("psql");
    profile.name = marker;
    // Called before and after the start, it lets the difference name the job folder that belongs
    // to this terminal.
    auto jobs = [] {
        std::set<fs::path> out;
        for (const auto& e : fs::directory_iterator(lib::paths::temp_dir()))
            if (e.path().filename().string().rfind("tazlo-job-", 0) == 0) out.insert(e.path());
        return out;
    };
    auto before = jobs();
    auto r = open_psql(profile, std::nullopt);
    ASSERT_TRUE(r.ok()) << r.message();
    std::vector<fs::path> mine;
    for (const auto& p : jobs())
        if (!before.count(p)) mine.push_back(p);
    // Exactly one folder should be new. It is remembered here so that its removal can be checked
    // at the end.
    EXPECT_EQ(mine.size(), 1u);

    // The session shows among the server's backends.
    std::string count;
    for (int i = 0; i < 100; ++i) {
        // The query leaves out its own backend by pid, since that session could otherwise count as
        // the one looked for.
        count = test::psql("select count(*) from pg_stat_activity where application_name = 'Tazlo IDE for PostgreSQL' "
                           "and usename = '" + test::pg()->user + "' and state is not null and backend_type = 'client backend' "
                           "and pid <> pg_backend_pid()");
        // The helper keeps the line break of the output, so zero is "0\n". An empty text means
        // that there was no answer, and the loop tries again.
        if (count != "0\n" && !count.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NE(count, "0\n");
    // The server sees the session before the prompt is drawn, so the picture waits a little
    // longer.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    fs::create_directories(fs::path(TAZLO_SOURCE_DIR) / "test-output");
    std::string shot = (fs::path(TAZLO_SOURCE_DIR) / "test-output" / "psql-in-xterm.png").string();
    sh("DISPLAY=" + display + " /usr/bin/import -window root '" + shot + "' 2>&1");
    EXPECT_TRUE(fs::exists(shot));
    // The profile's unique name is part of the window title, so the search finds this test's
    // window alone.
    std::string wid = sh("DISPLAY=" + display + " /usr/bin/xdotool search --name 'psql - " + marker + "' 2>/dev/null");
    // xdotool prints one id per line and may find more than one; the first is used.
    wid = wid.substr(0, wid.find('\n'));
    ASSERT_FALSE(wid.empty());
    // The shell gets '\q' in single quotes and leaves the backslash alone. The window needs the
    // focus first, because the keys go to whichever window has it.
    sh("DISPLAY=" + display + " /usr/bin/xdotool windowfocus --sync " + wid + " type --delay 30 '\\q' 2>&1");
    sh("DISPLAY=" + display + " /usr/bin/xdotool key --window " + wid + " Return 2>&1");
    bool closed = false;
    for (int i = 0; i < 100 && !closed; ++i) {
        // The search prints nothing once the window is gone, which happens when psql has ended and
        // xterm with it.
        closed = sh("DISPLAY=" + display + " /usr/bin/xdotool search --name 'psql - " + marker + "' 2>/dev/null").empty();
        if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(closed);
    // psql read the password file, so its folder is gone.
    for (const auto& p : mine) EXPECT_FALSE(fs::exists(p)) << p;
    ::kill(xvfb, SIGTERM);
    ::waitpid(xvfb, nullptr, 0);
}

}  // namespace
}  // namespace tazlo::pgtools
