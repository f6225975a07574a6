// A task's crontab line, with the real crontab (root's table is kept and
// put back), and the real executable run as cron runs it.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <csignal>
#include <ctime>
#include <sys/wait.h>

#include "connection/password/password.h"
#include "support/files.h"
#include "support/commands.h"
#include "support/fixtures.h"
#include "support/pg_profile.h"
#include "tasks/command_line.h"
#include "tasks/tasks.h"

namespace tazlo::tasks {
namespace {

namespace fs = std::filesystem;
using test::slurp;

// Runs a shell command; its output and status.
std::pair<std::string, int> sh(const std::string& cmd) {
    // popen passes the text to /bin/sh, so callers may use redirections and quoting. Only standard
    // output is captured, so a caller that also wants error text adds 2>&1.
    FILE* pipe = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    std::size_t n;
    while (pipe && (n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    // A pipe that did not open leaves -1 here. WIFEXITED rejects that value, as it does a shell
    // ended by a signal, so both come back as status -1, which no real exit status (0 to 255) can
    // be.
    int status = pipe ? ::pclose(pipe) : -1;
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Checks the time fields, the quoting and the closing marker that a schedule turns into, then the
// inputs that must give no line at all.
TEST(CrontabLine, Layout) {
    struct Case {
        TaskSchedule s;
        std::string fields;
    };
    // The fields are minute, hour, day of month, month and weekday. Hourly at 02:15 keeps just the
    // minute, "15 * * * *"; weekly without days falls on MON; "monthly" comes out as a daily line.
    // Leading zeros go, so 7:05 gives "5 7".
    const Case cases[] = {
        {{"daily", "02:00", {}}, "0 2 * * *"},
        {{"hourly", "02:15", {}}, "15 * * * *"},
        {{"weekly", "18:30", {"MON", "THU"}}, "30 18 * * MON,THU"},
        {{"weekly", "18:30", {}}, "30 18 * * MON"},
        {{"monthly", "00:00", {}}, "0 0 * * *"},
        {{"daily", "23:59", {}}, "59 23 * * *"},
        {{"daily", "7:05", {}}, "5 7 * * *"},
    };
    for (const auto& c : cases) {
        auto line = crontab_line(c.s, "/opt/it's/tazlo", "nightly-backup");
        ASSERT_TRUE(line.ok()) << c.fields;
        // The apostrophe in the path ends the quoted word, is written as \' and opens the word
        // again. The marker after # carries the task id, by which crontab_without finds the line
        // later.
        EXPECT_EQ(*line, c.fields + " '/opt/it'\\''s/tazlo' --run-task 'nightly-backup' # tazlo-task:nightly-backup");
    }
    // A % in the path is escaped for cron; refusals come before anything runs.
    EXPECT_EQ(*crontab_line({"daily", "1:2", {}}, "/a%b", "x"), "2 1 * * * '/a\\%b' --run-task 'x' # tazlo-task:x");
    // A time must be two numbers of one or two digits within 00:00 to 23:59: "007:00" has three
    // digits, "07:" has no minutes, "1:2:3" has a part too many. A newline would start a second
    // crontab line. A % is escaped in a path but refused in an id.
    const std::tuple<TaskSchedule, std::string, std::string> refused[] = {
        {{"daily", "3:0 * * * * cmd #", {}}, "/p", "x"},
        {{"daily", "-1:00", {}}, "/p", "x"},
        {{"daily", "7", {}}, "/p", "x"},
        {{"daily", ":", {}}, "/p", "x"},
        {{"daily", "", {}}, "/p", "x"},
        {{"daily", "24:00", {}}, "/p", "x"},
        {{"hourly", "00:60", {}}, "/p", "x"},
        {{"daily", "1:2:3", {}}, "/p", "x"},
        {{"daily", "007:00", {}}, "/p", "x"},
        {{"daily", "07:", {}}, "/p", "x"},
        {{"weekly", "01:00", {"MON;rm"}}, "/p", "x"},
        {{"daily", "01:00", {}}, "/p", "a\nb"},
        {{"daily", "01:00", {}}, "/p", "a%b"},
        {{"daily", "01:00", {}}, "/p", std::string("a\x01", 2)},
        {{"daily", "01:00", {}}, "/p\n* * * * * evil", "x"},
    };
    for (const auto& [s, path, id] : refused) EXPECT_FALSE(crontab_line(s, path, id).ok()) << s.at << " " << id;
}

// The whole marker has to match: nightly-backup ends in "backup" and still stays. The result is
// lines without their ends, so both \r\n and \n go, while the blank line survives as an empty
// string.
TEST(CrontabLine, WithoutKeepsOtherLines) {
    std::string tab = "MAILTO=x\n# note\n\n1 * * * * a # tazlo-task:nightly-backup\r\n2 * * * * b # tazlo-task:backup\n";
    EXPECT_EQ(crontab_without(tab, "backup"),
              (std::vector<std::string>{"MAILTO=x", "# note", "", "1 * * * * a # tazlo-task:nightly-backup"}));
}

// The executable is looked for beside the running test binary, whatever the working directory is.
// Tests that start it check that it exists first and skip otherwise.
fs::path app() { return fs::read_symlink("/proc/self/exe").parent_path() / "tazlo-community"; }

// Root's crontab is saved before and put back after each test; the file
// lock keeps two test processes apart.
class RealCrontab : public ::testing::Test {
protected:
    // The skip comes before the lock is taken and the table is read. lock_ is then still -1, which
    // tells TearDown that there is nothing to put back.
    void SetUp() override {
        if (::access("/usr/bin/crontab", X_OK) != 0) GTEST_SKIP() << "no crontab";
        // The lock belongs to the open file, so a child that inherited the descriptor could hold
        // it after this process died. O_CLOEXEC keeps it out of every program the tests start, the
        // cron daemon included.
        lock_ = ::open("/tmp/tazlo-crontab-test.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ::flock(lock_, LOCK_EX);
        // Listed only under the lock: before it, another test process could have its own lines
        // installed, and they would be saved as root's.
        auto [out, status] = sh("/usr/bin/crontab -l 2>/dev/null");
        // crontab -l exits with a failure when there is no table, and TearDown then removes the
        // table instead of installing an empty one.
        had_ = status == 0;
        saved_ = out;
        // The executable finds this same folder through XDG_DATA_HOME, which the cron tests point
        // at home.data(). If the two differed, it would not see the tasks saved here.
        settings = home.data() / "com.halvane.tazlocommunity" / "tazlo" / "config";
    }
    // gtest runs this after a skip or a failed assertion too. The table goes back before the lock
    // is released, so the next process saves root's table and not this test's lines.
    void TearDown() override {
        if (lock_ < 0) return;
        if (had_) {
            FILE* p = ::popen("/usr/bin/crontab -", "w");
            std::fwrite(saved_.data(), 1, saved_.size(), p);
            ::pclose(p);
        } else {
            (void)sh("/usr/bin/crontab -r 2>/dev/null");
        }
        ::flock(lock_, LOCK_UN);
        ::close(lock_);
    }
    // "crontab -" replaces the whole table with its standard input, so text must be the complete
    // table. pclose waits for it to finish; on return the new table is in place.
    void install(const std::string& text) {
        FILE* p = ::popen("/usr/bin/crontab -", "w");
        std::fwrite(text.data(), 1, text.size(), p);
        ASSERT_EQ(::pclose(p), 0);
    }
    // No table and an empty table both read as an empty string.
    std::string current() { return sh("/usr/bin/crontab -l 2>/dev/null").first; }
    // The list on disk becomes this one task; whatever was saved before is replaced.
    void save(const Task& t) { ASSERT_TRUE(save_tasks(settings, {t}).ok()); }

    test::ScopedHome home;
    fs::path settings;
    int lock_ = -1;
    // Tells a missing table from an empty one; saved_ is empty for both.
    bool had_ = false;
    std::string saved_;
};

// A time that is not HH:MM is refused by the command before crontab runs:
// nothing of the task's reaches the crontab or tasks.json.
TEST_F(RealCrontab, ATimeThatIsNotATimeOfDayIsRefused) {
    // This test installs no table of its own and searches root's for the marker, so the id must be
    // one that cannot be there already.
    const std::string id = test::unique_id("sched-time");
    save(Task{id, "T", "sql", "c"});
    const std::string before = current();
    for (const char* at : {"7", "24:00", "12:60", "", "x:00"}) {
        auto r = test::call("task_schedule", {{"taskId", id}, {"schedule", {{"every", "daily"}, {"at", at}, {"days", Json::array()}}}});
        ASSERT_FALSE(r.ok()) << at;
        EXPECT_EQ(r.message(), std::string("The time of a schedule is HH:MM, from 00:00 to 23:59, not \"") + at + "\".");
        EXPECT_EQ(current().find("# tazlo-task:" + id), std::string::npos);
        EXPECT_FALSE(load_tasks(settings)->front().schedule);
    }
    // The table must be unchanged as a whole, not just free of the marker.
    EXPECT_EQ(current(), before);
}

// One task and nothing after it on the command line.
TEST(TaskCommandLine, RunTaskTakesExactlyOneTask) {
    // A home of its own has no tasks, so q1 cannot be found in the last check.
    test::ScopedHome home;
    // The flag is recognised with or without a program name in front. Whatever follows the task is
    // refused, even another flag such as --list-tasks.
    const std::vector<std::vector<std::string>> refused = {
        {"--run-task"}, {"--run-task", "q1", "extra"}, {"app", "--run-task", "q1", "--list-tasks"}};
    for (const auto& args : refused) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(command_line(args), 2);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Usage: tazlo-community --run-task <task id or name>"),
                  std::string::npos);
    }
    testing::internal::CaptureStderr();
    // This line is well formed, so it gets past the usage check (status 2) and fails only when the
    // task is looked up (status 1).
    EXPECT_EQ(command_line({"app", "--run-task", "q1"}), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("There is no task q1."), std::string::npos);
}

TEST_F(RealCrontab, InstallReplaceAndTakeOut) {
    Task t{"backup", "B", "sql", "c"};
    save(t);
    // Foreign lines keep their bytes (a Latin-1 comment), their order, and
    // a line of a task whose id ends like this one.
    std::string foreign = "# caf\xe9 au lait\nMAILTO=\"\"\n5 4 * * * echo hi # tazlo-task:nightly-backup\n";
    // The old line for backup is there to be replaced: after scheduling, the id must have one
    // line, not two.
    install(foreign + "1 1 * * * old # tazlo-task:backup\n");
    auto r = schedule_task(settings, "backup", TaskSchedule{"weekly", "18:30", {"MON", "THU"}}, "/opt/t z/tazlo");
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(*r, "In your crontab.");
    // The new line stands after the foreign ones. The space in the path is kept by the quotes.
    EXPECT_EQ(current(), foreign + "30 18 * * MON,THU '/opt/t z/tazlo' --run-task 'backup' # tazlo-task:backup\n");
    // The schedule lives in two places, the crontab that runs it and tasks.json that records it,
    // and both must change together.
    EXPECT_EQ(load_tasks(settings)->front().schedule, (TaskSchedule{"weekly", "18:30", {"MON", "THU"}}));

    // A null schedule takes the task's line out, and the table must return to exactly the foreign
    // bytes.
    r = schedule_task(settings, "backup", std::nullopt, "/opt/tazlo");
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(*r, "Taken out of your crontab.");
    EXPECT_EQ(current(), foreign);
    EXPECT_FALSE(load_tasks(settings)->front().schedule);

    // Even taking a schedule out needs a task that is in tasks.json.
    auto missing = schedule_task(settings, "other", std::nullopt, "/opt/tazlo");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.message(), "Save the task first.");
}

// Both the crontab and the raw bytes of tasks.json are compared after each refusal, so a change
// made in one before the other failed would show.
TEST_F(RealCrontab, RefusalsChangeNothing) {
    install("# mine\n");
    Task t{"x", "X", "sql", "c"};
    Task bad_id{"a%b", "Y", "sql", "c"};
    // The store accepts the id a%b; it is scheduling that refuses it.
    ASSERT_TRUE(save_tasks(settings, {t, bad_id}).ok());
    std::string before = slurp(settings / "tasks.json");
    struct Case {
        std::string id;
        TaskSchedule s;
        std::string message;
    };
    const Case cases[] = {
        {"x", {"daily", "25:00", {}}, "The time of a schedule is HH:MM"},
        {"x", {"daily", "3:0 * * * * cmd #", {}}, "The time of a schedule is HH:MM"},
        {"a%b", {"daily", "01:00", {}}, "%"},
    };
    for (const auto& c : cases) {
        auto r = schedule_task(settings, c.id, c.s, "/opt/tazlo");
        ASSERT_FALSE(r.ok()) << c.s.at;
        EXPECT_NE(r.message().find(c.message), std::string::npos) << r.message();
        EXPECT_EQ(current(), "# mine\n");
        EXPECT_EQ(slurp(settings / "tasks.json"), before);
    }
    // A crontab that fails to list for another reason than "no crontab":
    // its words come back and the real table stays.
    fs::path bin = home.home() / "bin";
    fs::create_directories(bin);
    // The script exits with 1, as the real crontab -l does when the user has no table, so the
    // status cannot tell the two apart and the words must. Taking this failure for an empty table
    // would lose the user's lines at the next install.
    std::ofstream(bin / "crontab") << "#!/bin/sh\necho 'crontab: cannot read the spool' >&2\nexit 1\n";
    fs::permissions(bin / "crontab", fs::perms::owner_all);
    // Copied into a string, because setenv may invalidate the pointer from getenv. PATH is put
    // back before the first assertion that could return. current() calls crontab by its full path
    // and reads the real table throughout.
    std::string old_path = std::getenv("PATH");
    ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    auto r = schedule_task(settings, "x", TaskSchedule{"daily", "01:00", {}}, "/opt/tazlo");
    ::setenv("PATH", old_path.c_str(), 1);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "crontab: cannot read the spool");
    EXPECT_EQ(current(), "# mine\n");
    EXPECT_EQ(slurp(settings / "tasks.json"), before);
}

// The scheduled line's command, run the way cron runs it: a bare
// environment with a short PATH and the home folder.
TEST_F(RealCrontab, LineRunsInCronsEnvironment) {
    if (!test::pg() || !fs::exists(app())) GTEST_SKIP() << "needs the fixture cluster and the executable";
    const auto* f = test::pg();
    // A profile on the socket (trust) and one that saves its password in
    // the keyring, which cron's environment cannot reach.
    Json profiles = Json::array();
    // The password is stored in the keyring under the profile's id, and the keyring is not part of
    // the temporary home, so the id must not clash with another entry.
    std::string keyring_id = test::unique_id("kr");
    for (auto [id, save] : {std::pair{std::string("sock"), false}, std::pair{keyring_id, true}}) {
        connection::model::Connection c = test::pg_profile(id);
        c.id = id;
        c.name = "Profile " + id;
        if (!save) c.hostname = f->socket;  // the keyring profile logs in over TCP with its password
        // No password goes into connections.json: the socket profile needs none, and the other
        // must get its own from the keyring.
        c.password.reset();
        c.save_password = save;
        profiles.push_back(lib::to_json(c));
    }
    fs::create_directories(settings);
    std::ofstream(settings / "connections.json") << profiles.dump(2);
    // The apostrophe in the id has to survive the crontab line, two shells and the name of the log
    // file.
    Task t{"night's-run", "Night", "sql", "sock"};
    t.sql = "select 1";
    Task k{"kr", "Keyring", "sql", keyring_id};
    k.sql = "select 1";
    ASSERT_TRUE(save_tasks(settings, {t, k}).ok());
    // With an empty table to start from, current() below is the scheduled line and nothing else.
    install("");
    auto r = schedule_task(settings, t.id, TaskSchedule{"daily", "02:00", {}}, app());
    ASSERT_TRUE(r.ok()) << r.message();
    std::string line = current();
    // The time fields hold no apostrophe, so the first one opens the quoted path. Cutting at the
    // last marker as well leaves the path, --run-task and the quoted id.
    std::string command = line.substr(line.find('\'') - 0);
    command = command.substr(0, command.rfind(" # tazlo-task:"));
    fs::path runtime = home.home() / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    auto quoted = [](const std::string& s) { return shell_word(s); };
    // env -i passes on nothing from the test's environment, so a session bus address set there
    // does not reach the program. Whatever the run may use is named here.
    std::string env = "env -i HOME=" + quoted(home.home().string()) + " XDG_DATA_HOME=" + quoted(home.data().string()) +
                      " LOGNAME=root SHELL=/bin/sh PATH=/usr/bin:/bin XDG_RUNTIME_DIR=" + quoted(runtime.string());
    // The command is quoted once more for the shell that sh() starts; the inner /bin/sh then
    // receives it as cron would hand it over.
    auto [out, status] = sh(env + " /bin/sh -c " + quoted(command) + " 2>&1");
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Done: 1 statement run."), std::string::npos) << out;
    EXPECT_NE(slurp(log_file(settings, t.id)).find("Done: 1 statement run."), std::string::npos);
    auto list = load_tasks(settings);
    ASSERT_TRUE(list.ok());
    ASSERT_TRUE(list->front().last_run);
    EXPECT_TRUE(list->front().last_run->success);
    // The run writes its result into the same task record and must not lose the schedule by doing
    // so.
    ASSERT_TRUE(list->front().schedule);

    // The keyring profile fails clearly, in the log and the last run.
    auto start = std::chrono::steady_clock::now();
    // Started by the task's name this time; the log file still goes by the id, kr.
    auto [kout, kstatus] = sh(env + " " + quoted(app().string()) + " --run-task Keyring 2>&1");
    // The runtime folder has no bus yet. The bound shows that the run gives up instead of waiting
    // for a keyring or for someone to type a password.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    EXPECT_EQ(kstatus, 1) << kout;
    EXPECT_NE(slurp(log_file(settings, "kr")).find("Failed: The connection's password is in the keyring"),
              std::string::npos)
        << kout;
    auto after = load_tasks(settings);
    ASSERT_TRUE(after.ok());
    // The second entry is kr: the first run rewrote tasks.json, and the order of the tasks holds.
    ASSERT_TRUE(after->at(1).last_run);
    EXPECT_FALSE(after->at(1).last_run->success);
    EXPECT_NE(after->at(1).last_run->message.find("Save password off"), std::string::npos);

    // Once the user's keyring bus listens at the runtime folder's bus, the
    // same run logs in with the saved password.
    const char* bus = std::getenv("TAZLO_TEST_DBUS_KEYRING");
    // Only a bus with a socket file can be linked. The prefix has 10 characters, and the path ends
    // at a comma if options follow: "unix:path=/run/b,guid=1" gives /run/b.
    if (bus && std::string(bus).rfind("unix:path=", 0) == 0) {
        std::string socket = std::string(bus).substr(10);
        socket = socket.substr(0, socket.find(','));
        // A hard link gives the listening socket a second name in the runtime folder. It works
        // only within one file system, hence the errno text on failure.
        ASSERT_EQ(::link(socket.c_str(), (runtime / "bus").c_str()), 0) << std::strerror(errno);
        // The entry is deleted right after the run and before its checks, so it does not stay
        // behind when they fail.
        ASSERT_TRUE(connection::password::save_password(keyring_id, f->password).ok());
        auto [gout, gstatus] = sh(env + " " + quoted(app().string()) + " --run-task Keyring 2>&1");
        (void)connection::password::delete_password(keyring_id);
        EXPECT_EQ(gstatus, 0) << gout;
        EXPECT_NE(gout.find("Done: 1 statement run."), std::string::npos) << gout;
    }

    // The list and the refusals of the runner.
    auto [listed, lstatus] = sh(env + " " + quoted(app().string()) + " --list-tasks");
    EXPECT_EQ(lstatus, 0);
    // One task a line, with id, kind and name parted by tabs, in the order of the file.
    EXPECT_EQ(listed, "night's-run\tsql\tNight\nkr\tsql\tKeyring\n");
    auto [none, nstatus] = sh(env + " " + quoted(app().string()) + " --run-task nothing 2>&1");
    EXPECT_EQ(nstatus, 1);
    EXPECT_EQ(none, "There is no task nothing.\n");
}

// A throwaway cron daemon runs the scheduled line at the next minute.
TEST_F(RealCrontab, CronDaemonRunsTheLine) {
    if (::getuid() != 0 || ::access("/usr/sbin/cron", X_OK) != 0) GTEST_SKIP() << "needs root and cron";
    if (!test::pg() || !fs::exists(app())) GTEST_SKIP() << "needs the fixture cluster and the executable";
    connection::model::Connection c = test::pg_profile("cron");
    c.hostname = test::pg()->socket;
    c.password.reset();
    c.save_password = false;
    fs::create_directories(settings);
    std::ofstream(settings / "connections.json") << Json::array({lib::to_json(c)}).dump(2);
    Task t{"cron-run", "Cron run", "sql", c.id};
    t.sql = "select 1";
    // The task is saved before it is scheduled, since schedule_task refuses an id it cannot find.
    save(t);
    // cron's own assignment line (foreign to the tasks, kept) names the data folder.
    std::string assignment = "XDG_DATA_HOME=" + home.data().string() + "\n";
    // cron starts commands with few variables of its own. Without this assignment the run would
    // not look in the test's data folder.
    install(assignment);
    auto now = std::chrono::system_clock::now();
    // Adding 65 seconds and dropping the seconds leaves more than 5 seconds until the line is due.
    // At 10:00:54 that gives 10:01:59, so 10:01, six seconds ahead; at 10:00:58 it gives 10:02.
    // The plain next minute could begin before cron has read the table.
    std::time_t tt = std::chrono::system_clock::to_time_t(now + std::chrono::seconds(65));
    std::tm tm{};
    // cron compares the fields with local time, so the hour must be local too.
    localtime_r(&tt, &tm);
    char at[8];
    std::snprintf(at, sizeof at, "%02d:%02d", tm.tm_hour, tm.tm_min);
    auto r = schedule_task(settings, t.id, TaskSchedule{"daily", at, {}}, app());
    ASSERT_TRUE(r.ok()) << r.message();
    // An assignment holds for the lines below it, so it must still come before the task's line.
    ASSERT_EQ(current().rfind(assignment, 0), 0u);
    pid_t cron = ::fork();
    // -f keeps cron in the foreground, so this pid is the daemon itself and can be signalled and
    // waited for. If exec fails, _exit leaves the child without running the parent's exit
    // handlers.
    if (cron == 0) {
        ::execl("/usr/sbin/cron", "cron", "-f", (char*)nullptr);
        ::_exit(127);
    }
    bool ran = false;
    // Up to 140 polls a second apart: about one minute until the line is due, the rest for cron
    // and the run. The first recorded result ends the wait.
    for (int i = 0; i < 140 && !ran; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        auto list = load_tasks(settings);
        ran = list.ok() && list->front().last_run.has_value();
        int status = 0;
        // cron ended by itself, for example with 127 because exec failed. It has been reaped here,
        // and -1 keeps the code below from signalling a pid that may by now belong to another
        // process.
        if (::waitpid(cron, &status, WNOHANG) == cron) {
            cron = -1;
            break;
        }
    }
    // The daemon is stopped before the assertion, which returns on failure and would leave it
    // running.
    if (cron > 0) {
        ::kill(cron, SIGTERM);
        ::waitpid(cron, nullptr, 0);
    }
    ASSERT_TRUE(ran) << "cron did not run the line";
    auto list = load_tasks(settings);
    EXPECT_TRUE(list->front().last_run->success) << list->front().last_run->message;
    EXPECT_NE(slurp(log_file(settings, t.id)).find("Done: 1 statement run."), std::string::npos);
}

}  // namespace
}  // namespace tazlo::tasks
