// A running job: its environment, cancel, ids, output and error lines.
#include <csignal>
#include <thread>

#include "db/conn/conn.h"
#include "pgtools/job.h"
#include "pgtools/pgtools_fixture.h"

namespace tazlo::pgtools {
namespace {

using namespace testing;

// Holds an exclusive lock on a table until the object dies: a pg_dump of
// that table waits meanwhile.
class TableLock {
public:
    // ASSERT macros cannot be used in a constructor, so a failed connect is recorded with EXPECT
    // and conn_ stays null; release() on such an object then does nothing.
    TableLock(const Database& db, const std::string& table) {
        auto c = db::conn::DbConn::open(db.profile());
        EXPECT_TRUE(c) << (c ? "" : c.message());
        if (!c) return;
        conn_ = std::move(*c);
        // The transaction is left open on purpose, because a table lock lasts as long as its
        // transaction. ACCESS EXCLUSIVE conflicts even with the ACCESS SHARE lock pg_dump takes to
        // read a table.
        EXPECT_TRUE(conn_->batch("begin; lock table " + table + " in access exclusive mode"));
    }
    // Dropping the connection ends its open transaction and with it the lock. A second call, or
    // the destructor after it, finds conn_ already null.
    void release() { conn_.reset(); }

private:
    db::conn::DbConn::Ptr conn_;
};

// A job's thread is ended however the test leaves it (an ASSERT returns
// early): the job is cancelled, the lock it waits on released, the thread
// joined. A joinable thread left behind would terminate the whole run.
class JobEnd {
public:
    // Holds references to the thread and the lock, so it must be declared after both: locals are
    // destroyed in reverse order, and this one has to go first.
    JobEnd(std::thread& job, TableLock& lock, std::string id) : job_(job), lock_(lock), id_(std::move(id)) {}
    ~JobEnd() {
        // A test that ran to its own join leaves nothing to do here, and its id is not cancelled a
        // second time.
        if (!job_.joinable()) return;
        // Cancel comes before the release. The other way round, the waiting dump could get the
        // lock and run on to a normal end.
        pg_tool_cancel(id_);
        lock_.release();
        job_.join();
    }

private:
    std::thread& job_;
    TableLock& lock_;
    std::string id_;
};

// Waits for the pg_dump whose command line holds `needle` (a loaded machine
// under the sanitizers can take seconds to start it). The needle is a path in
// the test's own folder: the same test may run at once in another build.
pid_t wait_for_dump(const std::string& needle) {
    // Polls /proc, as there is no event for "the dump is running". If slow() leaves 1200 as it is,
    // the sleeps alone add up to 30 s (1200 x 25 ms).
    for (int i = 0; i < test::slow(1200); ++i) {
        if (pid_t p = find_process(needle)) return p;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // 0 is no process id a dump can have, so callers test for it before they read /proc or send a
    // signal. With kill(), 0 would mean the test's own process group.
    return 0;
}

TEST(ToolJobs, PasswordGoesInAPrivateFileOnly) {
    TAZLO_REQUIRE_PG();
    Database db("pgt_env");
    psql("create table t (a int); insert into t values (1);", db.name());
    ScopedTmp tmp;
    test::TempDir out;
    ::setenv("PGPASSWORD", "from-the-user", 1);
    // Keeps pg_dump waiting, so the process and its password file still exist while the test looks
    // at them.
    TableLock lock(db, "t");
    BackupOptions b;
    b.file = (out.path() / "env.backup").string();
    // Written by the job's thread and read by the test after the join, which is what orders the
    // two without a mutex. It is declared before the thread so that it outlives it.
    std::optional<Result<ToolOutcome>> done;
    std::thread job([&] { done = run_tool(db.profile(), backup_request("env-1", b), [](const ToolEvent&) {}); });
    JobEnd end(job, lock, "env-1");
    // find_process looks for a substring, so the final path also matches a command line that names
    // a working copy, which is that path with a suffix.
    pid_t pid = wait_for_dump(b.file);
    ASSERT_NE(pid, 0);
    std::string passfile;
    bool has_password = false;
    for (const auto& e : environment_of(pid)) {
        // 11 is the length of "PGPASSFILE=", so the rest of the entry is the path.
        if (e.starts_with("PGPASSFILE=")) passfile = e.substr(11);
        if (e.starts_with("PGPASSWORD=")) has_password = true;
    }
    // PGPASSWORD is set in this process, so a child that simply inherited the environment would
    // show it here.
    EXPECT_FALSE(has_password);
    ASSERT_FALSE(passfile.empty());
    struct stat st {}, folder {};
    ASSERT_EQ(::stat(passfile.c_str(), &st), 0);
    ASSERT_EQ(::stat(fs::path(passfile).parent_path().c_str(), &folder), 0);
    // The mask drops the file type bits of st_mode: 0600 lets the owner read and write, and 0700
    // below lets the owner alone enter the folder.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    // Two levels up from the file is TMPDIR: the file sits in a folder of the job's own, not
    // straight in the temporary folder.
    EXPECT_EQ(fs::path(passfile).parent_path().parent_path(), tmp.path());
    std::ifstream in(passfile);
    std::string line;
    std::getline(in, line);
    // The format is host:port:database:user:password. The database is a star, so the entry holds
    // for whichever database the program connects to.
    EXPECT_EQ(line, "127.0.0.1:" + test::pg()->port + ":*:postgres:" + pgpass_field(test::pg()->password));
    // From here the dump can finish. The join must follow the release, or it would wait for a dump
    // that waits for this lock.
    lock.release();
    job.join();
    ::unsetenv("PGPASSWORD");
    ASSERT_TRUE(*done) << done->message();
    EXPECT_TRUE((*done)->success) << ((*done)->errors.empty() ? "" : (*done)->errors.back());
    // Checked after the join, when the job must have removed its folder along with the password
    // file.
    EXPECT_TRUE(tmp.empty());
    EXPECT_TRUE(fs::exists(b.file));
}

TEST(ToolJobs, PasswordFileEscapes) {
    // Colon separates the fields and backslash escapes, so both get a backslash in front: a:b\c
    // becomes a\:b\\c.
    EXPECT_EQ(pgpass_field("a:b\\c"), "a\\:b\\\\c");
    auto folder = JobFolder::create();
    ASSERT_TRUE(folder);
    // Hosts and ports are lists paired by position: h1 with 1, the empty host with 2, h3 with 3.
    // Each pair gets a line of its own, and the empty host is written as localhost.
    auto env = folder->child_environment({{"PGHOST", "h1,,h3"}, {"PGPORT", "1,2,3"}, {"PGUSER", "u:x"}, {"PGPASSWORD", "p\\w"}});
    ASSERT_TRUE(env);
    std::ifstream in(folder->path() / "pgpass");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "h1:1:*:u\\:x:p\\\\w\nlocalhost:2:*:u\\:x:p\\\\w\nh3:3:*:u\\:x:p\\\\w\n");
    // Without a password the user's own password file stays.
    auto plain = folder->child_environment({{"PGHOST", "h"}});
    ASSERT_TRUE(plain);
    // One variable in, one out: no PGPASSFILE is added that would hide the user's file.
    EXPECT_EQ(plain->size(), 1u);
}

TEST(ToolJobs, CancelKeepsTheEarlierBackup) {
    TAZLO_REQUIRE_PG();
    Database db("pgt_cancel");
    psql("create table t (a int); create table u (b int); insert into t select generate_series(1, 1000);", db.name());
    test::TempDir out;
    ScopedTmp tmp;
    struct Case {
        const char* format;
        std::optional<std::uint32_t> jobs;
    };
    // The two cases differ in what is on disk: custom writes a single file, directory a folder,
    // here with four parallel jobs, which pg_dump allows for that format alone.
    for (const Case c : {Case{"custom", std::nullopt}, Case{"directory", 4u}}) {
        SCOPED_TRACE(c.format);
        BackupOptions b;
        b.file = (out.path() / (std::string("earlier-") + c.format)).string();
        b.format = c.format;
        b.jobs = c.jobs;
        // Makes the earlier backup that the cancelled run must leave as it is. It runs before the
        // lock is taken, or it would wait on table u.
        auto first = run_tool(db.profile(), backup_request("first", b), [](const ToolEvent&) {});
        ASSERT_TRUE(first && first->success);
        auto before = size_of(b.file);
        ASSERT_TRUE(before);

        TableLock lock(db, "u");
        std::optional<Result<ToolOutcome>> done;
        std::thread job([&] { done = run_tool(db.profile(), backup_request("cancel-me", b), [](const ToolEvent&) {}); });
        JobEnd end(job, lock, "cancel-me");
        // The suffix shows that the dump writes to a working copy beside the final name, which is
        // why the earlier backup can survive a cancel.
        pid_t pid = wait_for_dump(b.file + ".tazlo-");
        ASSERT_NE(pid, 0);
        // The process can be seen as soon as it starts; the pause gives it time to get to work, so
        // that the cancel meets a running dump.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pg_tool_cancel("cancel-me");
        // Joined while the lock is still held, so the run can end through the cancel but not by
        // finishing its work.
        job.join();
        lock.release();
        ASSERT_TRUE(*done) << done->message();
        EXPECT_TRUE((*done)->cancelled);
        EXPECT_FALSE((*done)->success);
        // A cancelled run has no exit code, which keeps it apart from a program that failed by
        // itself.
        EXPECT_EQ((*done)->exit_code, std::nullopt);
        EXPECT_EQ(size_of(b.file), before);
        for (const auto& e : fs::directory_iterator(out.path()))
            EXPECT_EQ(e.path().filename().string().find(".tazlo-"), std::string::npos) << e.path();
        // Signal 0 sends nothing and just asks whether the process exists. A child that has ended
        // but was not waited for would still count, so this also shows it was reaped.
        EXPECT_NE(::kill(pid, 0), 0);  // no process left
        EXPECT_TRUE(tmp.empty());
    }
}

// pg_dump ended from outside (not cancelled): the answer names the signal.
TEST(ToolJobs, AKilledDumpSaysWhy) {
    TAZLO_REQUIRE_PG();
    Database db("pgt_killed");
    psql("create table t (a int); insert into t values (1);", db.name());
    test::TempDir out;
    ScopedTmp tmp;
    BackupOptions b;
    b.file = (out.path() / "killed.backup").string();
    TableLock lock(db, "t");
    std::optional<Result<ToolOutcome>> done;
    std::thread job([&] { done = run_tool(db.profile(), backup_request("killed-1", b), [](const ToolEvent&) {}); });
    JobEnd end(job, lock, "killed-1");
    pid_t pid = wait_for_dump(b.file);
    ASSERT_NE(pid, 0);
    // SIGKILL cannot be caught, so pg_dump gets no chance to print a reason; the message checked
    // below has to come from the job itself.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    job.join();
    lock.release();
    ASSERT_TRUE(*done) << done->message();
    EXPECT_FALSE((*done)->success);
    EXPECT_FALSE((*done)->cancelled);
    // A program ended by a signal has no exit code. With cancelled also false, the last error line
    // is what tells the user the cause.
    EXPECT_EQ((*done)->exit_code, std::nullopt);
    ASSERT_FALSE((*done)->errors.empty());
    EXPECT_EQ((*done)->errors.back(), "pg_dump was ended by signal 9 (SIGKILL) before it finished.");
    EXPECT_FALSE(fs::exists(b.file));
}

TEST(ToolJobs, AFailedRenameIsNoSuccess) {
    TAZLO_REQUIRE_PG();
    Database db("pgt_rename");
    test::TempDir out;
    // The final name is a folder with a file in it: the finished file cannot take it.
    fs::create_directories(out.path() / "taken");
    std::ofstream(out.path() / "taken" / "keep") << "earlier";
    BackupOptions b;
    b.file = (out.path() / "taken").string();
    // Runs on the test's own thread: no lock is held, so nothing has to happen while the dump is
    // at work.
    auto r = run_tool(db.profile(), backup_request("rename", b), [](const ToolEvent&) {});
    ASSERT_TRUE(r) << r.message();
    EXPECT_FALSE(r->success);
    // pg_dump itself ended well. Success therefore needs more than exit code 0: the finished file
    // must also have reached its final name.
    EXPECT_EQ(r->exit_code, 0);
    ASSERT_FALSE(r->errors.empty());
    EXPECT_NE(r->errors.back().find("directory"), std::string::npos) << r->errors.back();
    EXPECT_TRUE(fs::exists(out.path() / "taken" / "keep"));
    auto listed = fs::directory_iterator(out.path());
    // One entry is left, the folder "taken".
    EXPECT_EQ(std::distance(fs::begin(listed), fs::end(listed)), 1);  // no working copy left
}

TEST(ToolJobs, ABlankDatabaseRestoresIntoTheProfiles) {
    TAZLO_REQUIRE_PG();
    Database src("pgt_blank_src"), dst("pgt_blank_dst");
    psql("create table t (a int); insert into t values (3);", src.name());
    test::TempDir out;
    BackupOptions b;
    b.file = (out.path() / "t.backup").string();
    ASSERT_TRUE(run_tool(src.profile(), backup_request("blank-b", b), [](const ToolEvent&) {})->success);
    RestoreOptions r;
    r.file = b.file;
    // Spaces count as no database given, so the restore goes to the database of the profile, dst,
    // and not to one named by two spaces.
    r.database = "  ";
    Events events;
    auto done = run_tool(dst.profile(), restore_request("blank-r", r), events.sink());
    ASSERT_TRUE(done) << done.message();
    EXPECT_TRUE(done->success);
    // The first event carries the command line, which shows the database that was chosen before
    // psql confirms below where the row went.
    EXPECT_NE(events.all().front().command.find("--dbname=" + dst.name()), std::string::npos);
    EXPECT_EQ(psql("select a from t", dst.name()), "3");
}

TEST(ToolJobs, OneIdUsedTwice) {
    TAZLO_REQUIRE_PG();
    Database db("pgt_twice");
    psql("create table t (a int);", db.name());
    test::TempDir out;
    // Both dumps wait on this one lock, so the two runs with the same id are alive together.
    TableLock lock(db, "t");
    BackupOptions first, second;
    first.file = (out.path() / "first.backup").string();
    second.file = (out.path() / "second.backup").string();
    std::optional<Result<ToolOutcome>> a, b;
    std::thread ta([&] { a = run_tool(db.profile(), backup_request("same", first), [](const ToolEvent&) {}); });
    // Left empty until the first dump is seen. This fixes the order in which the two runs take the
    // id, and the cancel below depends on it.
    std::thread tb;
    // a dump that never showed fails the test after the runs end, never by
    // leaving a running thread behind
    auto end_runs = [&] {
        // With both runs going, the cancel reaches the second and the release lets the first
        // finish. With one run, it reaches that one. Either way both threads can be joined.
        pg_tool_cancel("same");
        if (tb.joinable()) tb.join();
        lock.release();
        ta.join();
    };
    if (wait_for_dump(first.file) == 0) {
        end_runs();
        FAIL() << "the first backup never started";
    }
    tb = std::thread([&] { b = run_tool(db.profile(), backup_request("same", second), [](const ToolEvent&) {}); });
    if (wait_for_dump(second.file) == 0) {
        end_runs();
        FAIL() << "the second backup never started";
    }
    pg_tool_cancel("same");  // reaches the second only
    // The lock is still held here, so the second run can end through its cancel but not by
    // completing. The first goes on waiting until the release below.
    tb.join();
    lock.release();
    ta.join();
    ASSERT_TRUE(*a && *b);
    EXPECT_TRUE((*b)->cancelled);
    EXPECT_FALSE((*a)->cancelled);
    EXPECT_TRUE((*a)->success);
    EXPECT_TRUE(fs::exists(first.file));
    EXPECT_FALSE(fs::exists(second.file));
}

// A cancel given while the program is still being started is kept: the
// program is ended as soon as it is attached, and no other job is touched.
TEST(ToolJobs, ACancelWhileStartingIsKept) {
    // Two entries share one id without a program behind them yet; the cancel must mark the later
    // one and leave this one alone.
    auto earlier = jobs::insert("starting");
    auto entry = jobs::insert("starting");
    pg_tool_cancel("starting");
    EXPECT_TRUE(entry->cancelled());
    EXPECT_FALSE(earlier->cancelled());
    auto child = connection::child::start({"/bin/sleep", "60"}, {});
    ASSERT_TRUE(child) << child.message();
    std::shared_ptr<connection::child::Started> started(std::move(*child));
    // The cancel came before there was a process to end, so attach() has to act on the kept mark.
    entry->attach(started);
    // If the mark were lost, this would wait out the 60 seconds of sleep, and the exit would carry
    // no SIGKILL.
    auto exit = started->wait();
    ASSERT_TRUE(exit) << exit.message();
    EXPECT_EQ(exit->signal, SIGKILL);
    // The entry is passed along with the id, since the id alone fits both.
    jobs::remove("starting", entry);
    jobs::remove("starting", earlier);
}

TEST(ToolJobs, FailuresBeforeTheStart) {
    TAZLO_REQUIRE_PG();
    Database db("pgt_fail");
    ScopedTmp tmp;
    test::TempDir empty;
    BackupOptions b;
    b.file = (empty.path() / "x.backup").string();
    auto request = backup_request("missing", b);
    // An empty folder as the place for the programs makes the lookup of pg_dump fail before
    // anything runs.
    request.tools_folder = empty.path().string();
    auto r = run_tool(db.profile(), request, [](const ToolEvent&) {});
    // Failures before the start come back as an error, not as an outcome with success false;
    // compare the runs in OutputLinesAndErrors, where the program did start.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message(), not_found("pg_dump"));
    EXPECT_TRUE(tmp.empty());
    EXPECT_TRUE(fs::is_empty(empty.path()));

    BackupOptions nul;
    // The length is given because the literal would otherwise end at its NUL and the path would be
    // a plain "a".
    nul.file = std::string("a\0b", 3);
    auto n = run_tool(db.profile(), backup_request("nul", nul), [](const ToolEvent&) {});
    ASSERT_FALSE(n);
    EXPECT_EQ(n.message(), "the path holds a NUL character");

    // A script with a psql command is refused before psql starts.
    auto script = empty.path() / "evil.sql";
    // The refused command stands on the second line, which is the 2 in the message. Had the script
    // run, the file x would exist.
    std::ofstream(script) << "select 1;\n\\! touch " << (empty.path() / "x").string() << "\n";
    RestoreOptions r2;
    r2.file = script.string();
    auto refused = run_tool(db.profile(), restore_request("evil", r2), [](const ToolEvent&) {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), script.string() + ":2: psql command \\! refused.");
    EXPECT_FALSE(fs::exists(empty.path() / "x"));

    // An item never becomes two lines of the item list.
    RestoreOptions items;
    // This archive does not exist, yet the error expected below is about the item: the items are
    // checked before a missing file can be reported.
    items.file = (empty.path() / "missing.backup").string();
    items.database = db.name();
    items.items = {"1; 0 0 TABLE public t a\n2; 0 0 TABLE public u a"};
    auto split = run_tool(db.profile(), restore_request("items", items), [](const ToolEvent&) {});
    ASSERT_FALSE(split);
    EXPECT_EQ(split.message(), "An archive item holds a line break or a NUL character.");
    EXPECT_TRUE(tmp.empty());
}

TEST(ToolJobs, OutputLinesAndErrors) {
    TAZLO_REQUIRE_PG();
    Database db("pgt_out");
    test::TempDir dir;
    {
        BackupOptions b;
        b.file = (dir.path() / "nosuch.backup").string();
        b.tables = {"nosuch"};
        Events events;
        auto r = run_tool(db.profile(), backup_request("nosuch", b), events.sink());
        // The program ran, so there is an outcome even though the backup failed. The reason is in
        // its errors and exit code.
        ASSERT_TRUE(r) << r.message();
        EXPECT_FALSE(r->success);
        EXPECT_EQ(r->exit_code, 1);
        EXPECT_EQ(r->bytes, std::nullopt);
        ASSERT_FALSE(r->errors.empty());
        EXPECT_NE(r->errors.back().find("no matching tables were found"), std::string::npos);
        EXPECT_FALSE(fs::exists(b.file));
    }
    {
        auto script = dir.path() / "errors.sql";
        std::ofstream out(script);
        // 25 failing statements, five more than the 20 error lines an outcome keeps.
        for (int i = 1; i <= 25; ++i) out << "select nosuch_" << i << ";\n";
        // Closed by hand so that the text is on disk before psql reads it; the stream itself lives
        // to the end of the block.
        out.close();
        RestoreOptions r;
        r.file = script.string();
        Events events;
        auto done = run_tool(db.profile(), restore_request("errors", r), events.sink());
        ASSERT_TRUE(done) << done.message();
        EXPECT_TRUE(done->success);  // psql goes on without exitOnError
        int sent = 0;
        for (const auto& l : events.lines()) sent += l.find("ERROR:") != std::string::npos;
        // The events carry each of the 25 errors; the limit of 20 applies to the outcome's list,
        // not to what is sent while the job runs.
        EXPECT_EQ(sent, 25);
        ASSERT_EQ(done->errors.size(), 20u);
        std::vector<std::string> kept;
        for (const auto& e : done->errors)
            if (e.find("ERROR:") != std::string::npos) kept.push_back(e);
        ASSERT_FALSE(kept.empty());
        // The last error is among the kept lines, so it is the oldest lines that are dropped once
        // the list is full.
        EXPECT_NE(done->errors.back().find("nosuch_25"), std::string::npos);
    }
    {
        // SQL_ASCII takes bytes without checking them, so a byte that is not valid UTF-8 can come
        // back in a notice. An encoding other than the template's needs template0.
        Database ascii("pgt_ascii", "encoding 'SQL_ASCII' lc_collate 'C' lc_ctype 'C' template template0");
        auto script = dir.path() / "notice.sql";
        // The literal is split after \xff because b is a hex digit too and would be read as part
        // of the escape.
        std::ofstream(script, std::ios::binary) << "do $$ begin raise notice 'a\xff" "b'; end $$;\n";
        RestoreOptions r;
        r.file = script.string();
        auto profile = ascii.profile();
        Events events;
        auto done = run_tool(profile, restore_request("ascii", r), events.sink());
        ASSERT_TRUE(done) << done.message();
        bool seen = false;
        // The bad byte must arrive as U+FFFD, whose UTF-8 bytes are EF BF BD, with the text around
        // it intact.
        for (const auto& l : events.lines()) seen = seen || l.find("a\xEF\xBF\xBD" "b") != std::string::npos;
        EXPECT_TRUE(seen);
    }
}

}  // namespace
}  // namespace tazlo::pgtools

#include "db/route/route_support.h"

namespace tazlo::pgtools {
namespace {

TEST(ToolJobs, BackupThroughAnSshTunnel) {
    TAZLO_REQUIRE_NET();
    using namespace db::route::testing;
    settings();
    trust_fixture_host_keys();
    testing::Database db("pgt_ssh");
    psql("create table t (a int); insert into t values (7);", db.name());
    auto profile = db.profile();
    // The one difference from a direct backup is this field; request, options and expected outcome
    // stay the same.
    profile.ssh = ssh_password();
    test::TempDir out;
    testing::ScopedTmp tmp;
    BackupOptions b;
    b.file = (out.path() / "tunnel.backup").string();
    auto done = run_tool(profile, testing::backup_request("ssh-1", b), [](const ToolEvent&) {});
    ASSERT_TRUE(done) << done.message();
    EXPECT_TRUE(done->success) << (done->errors.empty() ? "" : done->errors.back());
    // Holds for the tunnelled run too: nothing the job put in TMPDIR outlives it.
    EXPECT_TRUE(tmp.empty());
}

}  // namespace
}  // namespace tazlo::pgtools
