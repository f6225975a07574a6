// Runs of saved tasks on the fixture cluster: the three kinds, their log
// and last run, and the refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "support/files.h"
#include "support/fixtures.h"
#include "support/pg_profile.h"
#include "tasks/tasks.h"

namespace tazlo::tasks {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::sh;
using Clock = std::chrono::system_clock;

// Saves tasks into a folder of the test's own and runs them through run_and_record on the fixture
// cluster. Log and task list live in that folder, so tests can read both back and compare them
// with the lines the callback received.
class TaskRuns : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also skips the test body, so the tests may use the profile without
        // checking for a cluster.
        if (!test::pg()) GTEST_SKIP() << "no fixture cluster";
        profile = test::pg_profile("task");
    }
    // Id and name come from the kind: "sql" gives "t-sql" and "Task sql". Two tasks of one kind
    // therefore share an id until the test changes it.
    Task task(std::string kind) {
        Task t;
        t.id = "t-" + kind;
        t.name = "Task " + kind;
        t.kind = std::move(kind);
        t.connection_id = profile.id;
        return t;
    }
    // Saves the task, runs it and answers the run and its lines.
    std::pair<TaskRun, std::vector<std::string>> run(const Task& t) {
        // The list is replaced by this one task, so front() of the loaded list is the task that
        // ran.
        EXPECT_TRUE(save_tasks(dir.path(), {t}).ok());
        std::vector<std::string> lines;
        auto r = run_and_record(dir.path(), t, profile, [&](const std::string& l) { lines.push_back(l); });
        // A task that fails still gives an ok result, with the failure in run.success, so tests of
        // failing tasks can use this helper too.
        EXPECT_TRUE(r.ok()) << (r ? "" : r.message());
        if (!r) return {};
        EXPECT_FALSE(r->write_back_error);
        return {r->run, lines};
    }
    test::TempDir dir;
    connection::model::Connection profile;
};

TEST_F(TaskRuns, SqlCountsStatementsAndRecordsNotices) {
    struct Case {
        bool single;
        const char* sql;
        std::string message;
    };
    // The same text counts 3 statements alone and 5 in a single transaction, so the wrapping adds
    // two. The semicolon inside the dollar-quoted block does not split it.
    const Case cases[] = {
        {true, "select 1; select 2; do $$ begin raise notice 'hello from the task'; end $$;", "5 statements run."},
        {false, "select 1; select 2; do $$ begin raise notice 'hello from the task'; end $$;", "3 statements run."},
        {false, "select 1", "1 statement run."},
    };
    for (const auto& c : cases) {
        Task t = task("sql");
        t.sql = c.sql;
        t.single_transaction = c.single;
        auto [run_record, lines] = run(t);
        EXPECT_TRUE(run_record.success) << run_record.message;
        EXPECT_EQ(run_record.message, c.message);
        // Header, connect line and closing line are the least a run writes; the checks below index
        // into them.
        ASSERT_GE(lines.size(), 3u);
        EXPECT_NE(lines[0].find("  Task sql (sql)"), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1], "Connected to " + profile.name + ".");
        EXPECT_EQ(lines.back(), "Done: " + c.message);
        if (std::string(c.sql).find("notice") != std::string::npos) {
            // The notice adds exactly one line, between the connect line and the closing line.
            ASSERT_EQ(lines.size(), 4u);
            EXPECT_NE(lines[2].find("hello from the task"), std::string::npos) << lines[2];
        }
        // The log holds exactly this run's lines; lastRun is written back.
        std::string log;
        for (auto& l : lines) log += l + "\n";
        // All cases share the id t-sql, so a log that was appended to instead of replaced would
        // fail from the second case on.
        EXPECT_EQ(slurp(log_file(dir.path(), t.id)), log);
        auto list = load_tasks(dir.path());
        ASSERT_TRUE(list.ok());
        ASSERT_TRUE(list->front().last_run);
        EXPECT_EQ(list->front().last_run->message, c.message);
        // The header line starts with a 19-character time, which must be the same text as the one
        // recorded in the list.
        EXPECT_EQ(list->front().last_run->at, lines[0].substr(0, 19));
    }
}

TEST_F(TaskRuns, FailuresBecomeTheRunsOutcome) {
    Task bad_sql = task("sql");
    bad_sql.sql = "select * from no_such_table_here";
    Task blank = task("sql");
    blank.sql = "  \n ";
    Task restore = task("restore");
    Task no_backup = task("backup");
    Task csv = task("queryCsv");
    // The output is set and only the query is blank, so the blank query alone must cause the
    // refusal.
    csv.query = " ";
    csv.output = "/tmp/x.csv";
    struct Case {
        Task t;
        std::string message;
    };
    const Case cases[] = {
        {bad_sql, "no_such_table_here"},
        {blank, "The task has no SQL."},
        {restore, "Unknown kind of task: restore."},
        {no_backup, "The task has no backup options."},
        {csv, "The task needs a query and the file to write."},
    };
    for (const auto& c : cases) {
        auto [r, lines] = run(c.t);
        EXPECT_FALSE(r.success);
        // Searches for a part of the message, because the server's own error puts more words
        // around the table name.
        EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "Failed: " + r.message);
        // A failed run is written back to the list just like a successful one.
        EXPECT_FALSE(load_tasks(dir.path())->front().last_run->success);
    }
}

TEST_F(TaskRuns, QueryToCsvAndAFailedRunKeepsTheOldFile) {
    Task t = task("queryCsv");
    // The first row covers a comma, quotes, a null and an empty string. The two semicolons at the
    // end must not count as further statements.
    t.query = "select 'a,b' as x, 'say \"hi\"' as \"y\", null::text as z, '' as w union all select 'plain', 'p', 'q', 'r';;";
    t.output = (dir.path() / "out_{date}.csv").string();
    auto [r, lines] = run(t);
    ASSERT_TRUE(r.success) << r.message;
    // The name holds {date} but no {time}, so expanding it again after the run gives the same path
    // while the day stays the same.
    std::string path = expand(t.output, Clock::now());
    EXPECT_EQ(r.message, "2 rows written to " + path + ".");
    EXPECT_EQ(lines[1], "Connected to " + profile.name + "; writing " + path + ".");
    // Null and empty stay apart: z is null and leaves nothing between its commas, w is empty and
    // is written as a pair of quotes.
    EXPECT_EQ(slurp(path), "x,y,z,w\n\"a,b\",\"say \"\"hi\"\"\",,\"\"\nplain,p,q,r\n");

    Task empty = t;
    empty.query = "select 1 as n where false";
    empty.output = (dir.path() / "empty.csv").string();
    auto [r0, l0] = run(empty);
    EXPECT_EQ(r0.message, "0 rows written to " + empty.output + ".");
    // A result without rows still writes its header line.
    EXPECT_EQ(slurp(empty.output), "n\n");

    // A query failing part way through leaves the previous file and no stray sibling.
    t.query = "select 1/(3-g) from generate_series(1,5) g";
    // g = 1 and 2 give 0 and 1, then g = 3 divides by zero, so the query fails after it has begun
    // to produce rows.
    auto [bad, bl] = run(t);
    EXPECT_FALSE(bad.success);
    EXPECT_EQ(slurp(path), "x,y,z,w\n\"a,b\",\"say \"\"hi\"\"\",,\"\"\nplain,p,q,r\n");
    // The finished file starts with "out_", so ".out_" matches only a hidden sibling left from
    // writing.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".out_"), std::string::npos) << e.path();
}

// A query of several statements is refused when saved, and when an older
// list holds one it fails its run before anything is written.
TEST_F(TaskRuns, QueryToCsvRunsExactlyOneStatement) {
    const fs::path out = dir.path() / "one.csv";
    // Known content that shows whether a refused run touched the file.
    test::put(out, "previous\n");
    struct Case {
        std::string query;
        std::size_t statements;  // 1: runs
        std::string csv;
    };
    // Semicolons in strings, dollar quotes and comments split nothing, and empty statements do not
    // count. The fourth query has five semicolons and is still one statement; in the third the
    // delete makes two, despite the comment and the empty statement before it.
    const Case cases[] = {
        {"select 1 as a; select 2 as b, 3 as c", 2, ""},
        {"select 1 as a;\n-- done\nselect 'x;y' as b", 2, ""},
        {"select 1 as a; /* c */ ; delete from no_such_table_here", 2, ""},
        {"select 'a;b' as s, $$;$$ as d; ;  -- trailing", 1, "s,d\na;b,;\n"},
        {"select '' as e, null as n", 1, "e,n\n\"\",\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        Task t = task("queryCsv");
        t.query = c.query;
        t.output = out.string();
        auto saved = save_tasks(dir.path(), {t});
        if (c.statements > 1) {
            ASSERT_FALSE(saved.ok());
            EXPECT_EQ(saved.message(), "The query of Task queryCsv holds " + std::to_string(c.statements) +
                                           " statements: a query-to-CSV task runs one query, whose rows go under "
                                           "one header.");
            // save_tasks has refused the list, so it is written straight to the file to get as far
            // as the check made by the run.
            test::put(dir.path() / kFileName, tasks_text({t}));  // as an older version saved it
        } else {
            ASSERT_TRUE(saved.ok()) << saved.message();
        }
        std::vector<std::string> lines;
        auto r = run_and_record(dir.path(), t, profile, [&](const std::string& l) { lines.push_back(l); });
        ASSERT_TRUE(r.ok()) << r.message();
        EXPECT_EQ(r->run.success, c.statements == 1) << r->run.message;
        if (c.statements > 1) {
            // Saving and running must refuse with the same words.
            EXPECT_EQ(r->run.message, saved.message());
            EXPECT_EQ(slurp(out), "previous\n");
        } else {
            EXPECT_EQ(slurp(out), c.csv);
            // Puts the known content back for the next case.
            test::put(out, "previous\n");
        }
    }
}

TEST_F(TaskRuns, BackupReadableByPgRestoreAndSilentFailure) {
    // A database of its own: tables other tests drop meanwhile would fail the dump.
    const std::string db = test::unique_id("task_backup");
    // unique_id puts hyphens in the name, which SQL accepts only in a quoted identifier.
    std::string quoted = "\"" + db + "\"";
    test::psql("create database " + quoted);
    // A destructor does the drop so that it also happens when an ASSERT leaves the test early;
    // force ends sessions still connected to the database.
    struct Drop {
        std::string name;
        ~Drop() { test::psql("drop database if exists " + name + " with (force)"); }
    } drop{quoted};
    profile.database = db;
    Task t = task("backup");
    pgtools::BackupOptions o;
    o.format = "custom";
    o.file = (dir.path() / "db_{date}_{time}.backup").string();
    t.backup = o;
    auto [r, lines] = run(t);
    ASSERT_TRUE(r.success) << r.message;
    ASSERT_EQ(r.message.rfind("Backup written to ", 0), 0u) << r.message;
    // "Backup written to " is 18 characters long, and the path runs from there to the first " (".
    // The length is that position less 18.
    std::string file = r.message.substr(18, r.message.find(" (") - 18);
    EXPECT_EQ(file.find("{date}"), std::string::npos);
    // pg_restore -l only lists the archive's contents, which proves it readable without restoring
    // anything.
    EXPECT_NE(sh("/usr/lib/postgresql/15/bin/pg_restore -l '" + file + "' 2>&1").find("Archive created at"),
              std::string::npos);
    EXPECT_NE(lines[1].find("pg_dump"), std::string::npos) << lines[1];

    // A pg_dump that fails without a word.
    fs::path bin = dir.path() / "bin";
    fs::create_directories(bin);
    // The script answers --version like a real pg_dump, so a version query succeeds, and any other
    // call exits with 1 and prints nothing.
    std::ofstream(bin / "pg_dump") << "#!/bin/sh\n[ \"$1\" = --version ] && { echo 'pg_dump (PostgreSQL) 15.9'; exit 0; }\nexit 1\n";
    fs::permissions(bin / "pg_dump", fs::perms::owner_all);
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    std::string old_path = std::getenv("PATH");
    ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    // run() uses EXPECT checks, which do not leave the test, so PATH is put back even when one of
    // them fails.
    auto [bad, bl] = run(t);
    ::setenv("PATH", old_path.c_str(), 1);
    EXPECT_FALSE(bad.success);
    // With no output from pg_dump to quote, the message has to fall back on the exit code.
    EXPECT_EQ(bad.message, "pg_dump ended with exit code 1.");
}

TEST_F(TaskRuns, ASecondRunOfARunningTaskIsRefused) {
    Task t = task("sql");
    t.sql = "select pg_sleep(2)";
    ASSERT_TRUE(save_tasks(dir.path(), {t}).ok());
    // A future from std::async waits in its destructor, so the task and folder captured by
    // reference outlive the run even if an ASSERT returns early.
    auto first = std::async(std::launch::async, [&] {
        return run_and_record(dir.path(), t, profile, [](const std::string&) {});
    });
    // Half a second lets the first run start, and its two-second sleep leaves about 1.5 seconds
    // for the second call to meet it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto log_during = slurp(log_file(dir.path(), t.id));
    auto second = run_and_record(dir.path(), t, profile, [](const std::string&) {});
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.message(), "The task Task sql is already running.");
    // The refused call must neither empty the log of the running task nor add to it.
    EXPECT_EQ(slurp(log_file(dir.path(), t.id)), log_during);
    // Neither call has finished a run yet, so no last run may be recorded.
    EXPECT_FALSE(load_tasks(dir.path())->front().last_run);
    auto r = first.get();
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->run.success);
}

// Two tasks whose ids differ only in a character outside letters, digits
// and hyphens run side by side, each with its own log.
TEST_F(TaskRuns, TasksWithLikeIdsHaveTheirOwnLockAndLog) {
    // Both tasks start with the id t-sql. The new ids would collide if the dot were simply
    // replaced by an underscore.
    Task a = task("sql"), b = task("sql");
    a.id = "s.1", a.name = "Dot", a.sql = "select pg_sleep(2)";
    b.id = "s_1", b.name = "Underscore", b.sql = "select 1";
    ASSERT_TRUE(save_tasks(dir.path(), {a, b}).ok());
    auto first = std::async(std::launch::async, [&] { return run_and_record(dir.path(), a, profile, [](const std::string&) {}); });
    // Wait until the first holds its lock: its log has its connect line.
    for (int i = 0; i < 600 && slurp(log_file(dir.path(), a.id)).find("Connected") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The first task is still in its two-second sleep, so a lock shared by both ids would make
    // this call fail.
    auto second = run_and_record(dir.path(), b, profile, [](const std::string&) {});
    ASSERT_TRUE(second.ok()) << second.message();
    EXPECT_TRUE(second->run.success) << second->run.message;
    auto r = first.get();
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_TRUE(r->run.success);
    EXPECT_NE(slurp(log_file(dir.path(), a.id)).find("  Dot (sql)"), std::string::npos);
    EXPECT_EQ(slurp(log_file(dir.path(), a.id)).find("Underscore"), std::string::npos);
    EXPECT_NE(slurp(log_file(dir.path(), b.id)).find("  Underscore (sql)"), std::string::npos);
}

TEST(TaskText, ExpandCsvFieldAndLogName) {
    std::tm tm{};
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 mean December 2026. With tm_isdst
    // at -1, mktime works out daylight saving itself; the moment is local time, and so is the
    // expected 1430.
    tm.tm_year = 126, tm.tm_mon = 11, tm.tm_mday = 20, tm.tm_hour = 14, tm.tm_min = 30, tm.tm_isdst = -1;
    auto moment = Clock::from_time_t(std::mktime(&tm));
    EXPECT_EQ(expand("/tmp/orders_{date}_{time}.csv", moment), "/tmp/orders_2026-12-20_1430.csv");
    // Each occurrence is replaced, and an unknown name in braces stays as it is.
    EXPECT_EQ(expand("{date}{date}{other}", moment), "2026-12-202026-12-20{other}");
    // Null becomes nothing and an empty string a pair of quotes. A lone \. is quoted because COPY
    // can take it for the end of data; with more text after it, it stays bare.
    const std::pair<std::optional<std::string>, std::string> fields[] = {
        {std::nullopt, ""}, {"", "\"\""}, {"\\.", "\"\\.\""}, {"\\.x", "\\.x"}, {"a,b", "\"a,b\""}, {"x\"y", "\"x\"\"y\""}, {"l\nf", "\"l\nf\""},
        {"c\rr", "\"c\rr\""}, {"plain", "plain"},
    };
    for (const auto& [in, out] : fields) EXPECT_EQ(csv_field(in), out);
    // An id made of letters, digits and hyphens alone is used unchanged as the file name.
    EXPECT_EQ(log_file("/f", "nightly-backup-2"), fs::path("/f/task-logs/nightly-backup-2.log"));
    const fs::path spaced = log_file("/f", "nightly backup/1"), accented = log_file("/f", "caf\xc3\xa9-A9");
    EXPECT_EQ(spaced.parent_path(), fs::path("/f/task-logs"));
    // Space and slash become underscores and a suffix follows the last hyphen, so the slash cannot
    // open a subfolder.
    EXPECT_EQ(spaced.filename().string().rfind("nightly_backup_1-", 0), 0u) << spaced;
    EXPECT_EQ(accented.filename().string().rfind("caf_-A9-", 0), 0u) << accented;
    // Ids that differ where an underscore stands get names of their own; a long id a short name.
    const std::string ids[] = {"s.1", "s_1", "s 1", "s/1", "s\xc3\xa91", "s\xc3\xa81", "s_1-0"};
    std::set<fs::path> names;
    for (const auto& id : ids) names.insert(log_file("/f", id));
    // The set drops duplicates, so equal sizes mean that no two ids share a log file.
    EXPECT_EQ(names.size(), std::size(ids));
    // Linux file systems commonly limit a name to 255 bytes, so a 1000-character id has to be
    // shortened.
    EXPECT_LT(log_file("/f", std::string(1000, '.')).filename().string().size(), 200u);
}

}  // namespace
}  // namespace tazlo::tasks
