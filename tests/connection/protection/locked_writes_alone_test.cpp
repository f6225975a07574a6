// Every write path of the core on a connection that is protected and
// read-only until unlocked: without the unlock each is refused and the table
// stays as it was; with the unlock the window's guard recorded, the write lands.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "connection/protection/protection.h"
#include "app/app.h"
#include "copy/copy.h"
#include "pgtools/pgtools.h"
#include "preferences/file/file.h"
#include "support/commands.h"
#include "tasks/tasks.h"

namespace tazlo::connection::protection {
namespace {

namespace fs = std::filesystem;
using test::psql;

// Strips the newline psql puts after its output, so that a count can be compared with plain text
// such as "0".
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    return s;
}

// `tazlo-community --run-task ID` of the build, as cron starts it: its exit
// status, or -1 without a built executable.
int run_task_from_command_line(const std::string& id) {
    const std::string build = test::env("TAZLO_BUILD");
    const std::string program = build + "/tazlo-community";
    if (build.empty() || ::access(program.c_str(), X_OK) != 0) return -1;
    // argv holds pointers into these strings, so args must stay unchanged until the spawn is done.
    // The list ends with a null pointer, as posix_spawn requires.
    std::vector<std::string> args = {program, "--run-task", id};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait before the child has ended; waiting again is what gets its
    // real status and reaps it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void write_file(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// Gives each test a profile marked as production with read-only on, and a database of its own with
// an empty table public.t. Tests send commands by name through the app's dispatcher and then count
// rows with psql, so a write is judged by what the table holds and not only by the answer.
class LockedWrites : public testing::Test {
protected:
    void SetUp() override {
        if (!test::pg()) GTEST_SKIP() << "needs the fixture cluster";
        const auto* f = test::pg();
        profile_.id = test::unique_id("locked");
        profile_.name = "Locked production";
        profile_.type = "Basic";
        profile_.hostname = f->socket;  // trust on the socket: tasks need no password
        profile_.port = f->port;
        profile_.username = f->user;
        // The process id keeps parallel runs apart and the counter keeps tests of one run apart:
        // in process 4711 the second test uses prot_4711_2.
        database_ = "prot_" + std::to_string(::getpid()) + "_" + std::to_string(++n_);
        psql("create database " + database_);
        profile_.database = database_;
        profile_.save_password = false;
        table_ = "t";
        psql("create table public.t (id int); create extension dblink;", database_);
        test::set_session_settings(profile_.id, true);
        auto dir = preferences::file::get_config_dir();
        ASSERT_TRUE(dir.ok()) << dir.message();
        dir_ = *dir;
        // The settings are filed under the profile's id, so the same id has to be used in every
        // call for the protection to apply.
        Json prefs = {{"schemaVersion", 2},
                      {"user", Json::object()},
                      {"connections",
                       {{profile_.id, {{"connection.environment", "production"}, {"security.production.readOnly", true}}}}}};
        write_file(dir_ / "preferences.json", prefs.dump());
    }
    void TearDown() override {
        end_unlocks(profile_.id);
        // The name is still empty when SetUp skipped for lack of a cluster, and then there is
        // nothing to close or drop.
        if (database_.empty()) return;
        (void)call("close_connection_sessions", {{"connectionId", profile_.id}, {"commit", false}});
        // PostgreSQL refuses to drop a database that has open sessions; force ends those a failed
        // test may have left.
        psql("drop database if exists " + database_ + " with (force)");
    }

    std::string rows() { return trimmed(psql("select count(*) from public.t", database_)); }

    static Result<Json> call(const std::string& name, Json args) {
        lib::CallContext ctx;
        // The channel accepts each event and drops it, so commands that report progress can run
        // without a window to receive it.
        ctx.make_channel = [](const Json&) { return lib::Channel([](const Json&) { return true; }); };
        return tazlo::app::dispatcher().call(name, std::move(args), ctx);
    }

    // The failure of a call, or the error of a statement outcome that did not fail.
    static std::string refusal_of(const Result<Json>& r) {
        if (!r) return r.message();
        // A statement can fail inside a call that succeeded. Its "error" is null when all went
        // well, so testing for the key alone would not be enough.
        if (r->is_object() && r->contains("error") && (*r)["error"].is_object())
            return (*r)["error"]["message"].get<std::string>();
        // The whole answer is returned for an outcome marked unsuccessful, so a search for the
        // locked prefix finds it wherever it stands in the JSON.
        if (r->is_object() && r->contains("success") && !(*r)["success"].get<bool>()) return (*r).dump();
        return "";
    }

    test::ScopedHome home_;
    model::Connection profile_;
    std::string database_, table_;
    fs::path dir_;
    // Static because googletest builds a new fixture object for each test; a plain member would
    // start from 0 every time and repeat the database name.
    static inline int n_ = 0;
};

// Goes through one table of cases twice. The locked pass comes first and must leave the table
// empty; the second pass repeats the writing cases with the token and counts a new row for each.
// Running them in the other order would leave no clean zero to compare with.
TEST_F(LockedWrites, EveryPathIsRefusedUntilUnlockedThenLands) {
    const Json conn = lib::to_json(profile_);
    const std::string insert = "insert into public." + table_ + " values (1)";
    test::TempDir files;
    write_file(files.path() / "one.csv", "1\n");
    write_file(files.path() / "restore.sql", insert + ";\n");

    tasks::Task task;
    task.id = "locked-sql-task";
    task.name = "Insert one";
    task.kind = "sql";
    task.connection_id = profile_.id;
    task.sql = insert;
    // Starts as a copy of the SQL task and becomes an export: sql is emptied, and the statement
    // goes into query further down, once the dblink text has been built.
    tasks::Task query_task = task;
    query_task.id = "locked-query-task";
    query_task.kind = "queryCsv";
    query_task.sql.clear();
    query_task.output = (files.path() / "out.csv").string();
    // Task runs are started with ids alone, so both the profile and the task list must be on disk
    // before the first one.
    write_file(dir_ / "connections.json", Json::array({conn}).dump());

    copy::ImportRequest import;
    import.items = {{(files.path() / "one.csv").string(), {"public", table_}, {}}};
    import.format = copy::CopyFormat{.format = "csv"};
    import.job_id = test::unique_id("locked-import");
    pgtools::ToolRequest restore;
    restore.job_id = test::unique_id("locked-restore");
    restore.restore = pgtools::RestoreOptions{};
    restore.restore->file = (files.path() / "restore.sql").string();
    restore.restore->database = database_;
    // dblink's own connection commits whatever the calling transaction is
    const auto* f = test::pg();
    // In form this is a plain select, so neither its first word nor a read-only transaction around
    // it would keep the row from being written.
    const std::string escape = "select dblink_exec('host=" + f->socket + " port=" + f->port + " user=" + f->user +
                               " dbname=" + database_ + "', 'insert into public.t values (1)')";
    query_task.query = escape;
    write_file(dir_ / tasks::kFileName, lib::to_json(tasks::TaskList{task, query_task}).dump());

    // a window's session named by its id alone reads the lock from the attached profile
    const std::string by_key = test::unique_id("ws");
    // Attaching comes before the cases because the one that uses this session id sends no
    // connection: without the attached profile there would be nothing to tell that it is locked.
    ASSERT_TRUE(call("attach_worksheet_session", {{"sessionId", by_key}, {"connection", conn}}).ok());

    // The args never include an unlock; both passes add it to a copy, so a token cannot leak from
    // one case into another.
    struct Case {
        const char* name;
        const char* command;
        Json args;
        bool lands;  // the unlocked call writes one row
    };
    // Cases with lands set to false are only tried while locked. The second pass expects exactly
    // one new row per case, which a settings reload, a signal or opening psql does not give.
    // EXPLAIN with analyze belongs among the writes because it really executes the insert.
    const Case cases[] = {
        {"SQL window statement", "execute_worksheet_statement",
         {{"connection", conn}, {"sessionId", test::unique_id("ws")}, {"sql", insert}}, true},
        {"SQL window statement by its session id", "execute_worksheet_statement",
         {{"sessionId", by_key}, {"sql", insert}}, true},
        {"SQL window text that begins with a transaction word", "execute_worksheet_statement",
         {{"connection", conn}, {"sessionId", test::unique_id("ws")}, {"sql", "begin; " + insert + "; commit"}}, true},
        {"query without readOnly", "execute_query", {{"connection", conn}, {"sql", insert}}, true},
        {"SQL window select through dblink", "execute_worksheet_statement",
         {{"connection", conn}, {"sessionId", test::unique_id("ws")}, {"sql", escape}}, true},
        {"query through dblink", "execute_query", {{"connection", conn}, {"sql", escape}}, true},
        {"query page through dblink", "execute_query_page", {{"connection", conn}, {"sql", escape}, {"page", 0}}, true},
        {"query with bound values", "execute_query",
         {{"connection", conn}, {"sql", "insert into public." + table_ + " values ($1)"}, {"params", {"1"}}}, true},
        {"COPY import", "copy_import", {{"connection", conn}, {"request", lib::to_json(import)}, {"events", 1}}, true},
        {"restore", "pg_tool_run", {{"connection", conn}, {"request", lib::to_json(restore)}, {"events", 1}}, true},
        {"SQL task run now", "task_run", {{"taskId", task.id}, {"connectionId", profile_.id}, {"events", 1}}, true},
        {"dashboard metric through dblink", "dashboard_query",
         {{"connection", conn}, {"sql", escape}, {"binds", Json::array()}, {"timeoutSeconds", 30}}, true},
        {"query task through dblink", "task_run",
         {{"taskId", query_task.id}, {"connectionId", profile_.id}, {"events", 1}}, true},
        {"EXPLAIN ANALYZE", "explain_worksheet_statement",
         {{"connection", conn}, {"sql", insert}, {"options", {{"analyze", true}}}}, false},
        {"debugger", "debug_start",
         {{"connection", conn}, {"sessionId", test::unique_id("dbg")}, {"block", insert}, {"breakpoints", Json::array()}},
         false},
        {"psql", "open_psql", {{"connection", conn}}, false},
        {"a signal to another session", "execute_query", {{"connection", conn}, {"sql", "select pg_cancel_backend(0)"}},
         false},
        {"a reload of the server's settings", "execute_worksheet_statement",
         {{"connection", conn}, {"sessionId", test::unique_id("ws")}, {"sql", "select pg_reload_conf()"}}, false},
        // a grid's later rows and its cells run the query again
        {"grid rows through dblink", "fetch_result_rows",
         {{"connection", conn}, {"sql", escape}, {"offset", 0}, {"count", 10}}, false},
        {"grid row count through dblink", "count_result_rows", {{"connection", conn}, {"sql", escape}}, false},
        {"grid stream through dblink", "stream_result_rows",
         {{"connection", conn}, {"sql", escape}, {"streamId", test::unique_id("stream")}, {"events", 1}}, false},
        {"cell value through dblink", "fetch_cell_value",
         {{"connection", conn}, {"sql", escape}, {"rowIndex", 0}, {"column", 0}}, false},
        {"cell saved to a file through dblink", "save_cell_to_file",
         {{"connection", conn}, {"sql", escape}, {"rowIndex", 0}, {"column", 0},
          {"path", (files.path() / "cell.txt").string()}}, false},
        {"value from a file", "load_lob_from_file",
         {{"connection", conn}, {"table", "\"public\".\"t\""}, {"column", "\"id\""}, {"whereSql", "true"},
          {"path", (files.path() / "one.csv").string()}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = call(c.command, c.args);
        // The prefix is looked for, and not just any failure, so that a typing mistake in a case
        // or an SQL error cannot pass for a refusal.
        EXPECT_NE(refusal_of(r).find(kLockedPrefix), std::string::npos) << (r ? r->dump() : r.message());
        Json forged = c.args;
        // A token that was never issued has to count the same as no token.
        forged["unlock"] = "0123456789abcdef0123456789abcdef";
        auto f = call(c.command, forged);
        EXPECT_NE(refusal_of(f).find(kLockedPrefix), std::string::npos) << "a made-up token";
    }
    // One count after the loop covers every case, with and without the made-up token, because any
    // row that got through would still be there.
    EXPECT_EQ(rows(), "0") << "nothing was written while locked";
    // Without a window there is no unlock: --run-task of a SQL task is refused.
    const int from_cron = run_task_from_command_line(task.id);
    // The helper's -1 means there is no exit status to judge, so the check is left out where the
    // executable has not been built.
    if (from_cron != -1) EXPECT_EQ(from_cron, 1);
    EXPECT_EQ(rows(), "0");

    // A read still runs, inside the read-only frame.
    auto read = call("execute_worksheet_statement",
                     {{"connection", conn}, {"sessionId", test::unique_id("ws")}, {"sql", "select count(*) from public." + table_}});
    // Both checks are needed: the call itself can succeed while the statement's own error sits
    // inside the answer.
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_TRUE((*read)["error"].is_null()) << read->dump();

    auto unlocked = call("protection_unlock", {{"connection", conn}});
    ASSERT_TRUE(unlocked.ok()) << unlocked.message();
    const std::string token = (*unlocked)["unlock"].get<std::string>();
    // Grows by one per writing case, so the third must leave exactly 3 rows. A case that writes
    // twice fails here just as one that writes nothing does.
    int expected = 0;
    for (const auto& c : cases) {
        if (!c.lands) continue;
        SCOPED_TRACE(c.name);
        Json args = c.args;
        args["unlock"] = token;
        auto r = call(c.command, args);
        EXPECT_EQ(refusal_of(r), "") << (r ? r->dump() : r.message());
        EXPECT_EQ(rows(), std::to_string(++expected));
    }

    // The window's unlock is not the command line's.
    if (from_cron != -1) EXPECT_EQ(run_task_from_command_line(task.id), 1);
    // The refused command-line run added nothing, although the window's unlock was in force in
    // this process at that moment.
    EXPECT_EQ(rows(), std::to_string(expected));

    // Log Off ends the unlock: the same token no longer writes.
    ASSERT_TRUE(call("protection_end", {{"connectionId", profile_.id}}).ok());
    // The same insert and token worked before, so only the ended unlock can account for the
    // refusal.
    auto after = call("execute_query", {{"connection", conn}, {"sql", insert}, {"unlock", token}});
    EXPECT_NE(refusal_of(after).find(kLockedPrefix), std::string::npos);
    EXPECT_EQ(rows(), std::to_string(expected));
}

// Changing a variable in a paused session can alter what the function goes on to write, so each
// change must hold a live unlock, not just the start of the session. The test changes x once while
// unlocked, ends the unlock, tries twice more and reads x back.
TEST_F(LockedWrites, ChangedDebuggerValueNeedsTheUnlockOfThisLogin) {
    // The breakpoint line comes before the insert, so a changed x would end up in the table if the
    // function went on.
    psql("create extension pldbgapi;\n"
         "create function public.w(n int) returns int language plpgsql as $$\n"
         "declare\n"
         "  x int := n;\n"
         "begin\n"
         "  x := x + 1; -- pause here\n"
         "  insert into public.t values (x);\n"
         "  return x;\n"
         "end\n$$",
         database_);
    // Found by searching the definition as the server prints it, because its header lines need not
    // match the text sent above. Counting starts at 1, so 0 is left to mean that the marker was
    // not found.
    std::int64_t line = 0;
    {
        std::istringstream def(psql("select pg_get_functiondef('public.w(int)'::regprocedure)", database_));
        std::string l;
        for (std::int64_t n = 1; std::getline(def, l); ++n)
            if (l.find("pause here") != std::string::npos) line = n;
    }
    ASSERT_GT(line, 0);
    const Json conn = lib::to_json(profile_);
    auto unlocked = call("protection_unlock", {{"connection", conn}});
    ASSERT_TRUE(unlocked.ok()) << unlocked.message();
    const std::string token = (*unlocked)["unlock"].get<std::string>();
    const std::string session = profile_.id + ":dbg";
    const Json bp = {{"id", "b1"}, {"owner", "public"}, {"name", "w"}, {"unitType", "FUNCTION"}, {"line", line},
                     {"enabled", true}};
    auto started = call("debug_start", {{"connection", conn}, {"sessionId", session}, {"block", "select public.w(1)"},
                                        {"breakpoints", Json::array({bp})}, {"unlock", token}});
    ASSERT_TRUE(started.ok()) << started.message();
    // A session that ran to its end has no variable to change. While paused, w(1) has set x to 1
    // and has not yet added to it.
    ASSERT_EQ((*started)["status"], "paused") << started->dump();
    const Json assignment = {{"sessionId", session}, {"assignment", "x := 40"}, {"frame", 0}};

    struct Case {
        const char* name;
        std::optional<std::string> unlock;
    };
    // Sets x to 40 while the token is valid, which gives the later attempts a known value to leave
    // alone.
    Json with_token = assignment;
    with_token["unlock"] = token;
    auto set = call("debug_set_value", with_token);
    EXPECT_TRUE(set.ok()) << "unlocked for this login: " << (set ? "" : set.message());
    // Log Off ends the unlock: neither no token nor the old one changes a value.
    ASSERT_TRUE(call("protection_end", {{"connectionId", profile_.id}}).ok());
    // Both attempts ask for 100, a value that differs from 40 and from what the function would
    // compute, so a change that got through would be visible.
    for (const Case& c : {Case{"without the unlock", std::nullopt}, Case{"with the ended unlock", token}}) {
        SCOPED_TRACE(c.name);
        Json args = assignment;
        args["assignment"] = "x := 100";
        if (c.unlock) args["unlock"] = *c.unlock;
        auto r = call("debug_set_value", args);
        EXPECT_NE(refusal_of(r).find(kLockedPrefix), std::string::npos) << (r ? r->dump() : r.message());
    }
    // Reading needs no token even after the unlock has ended. Seeing 40 proves that the refused
    // calls did not change x before answering.
    auto x = call("debug_values", {{"sessionId", session}, {"names", {"x"}}, {"frame", 0}});
    ASSERT_TRUE(x.ok()) << x.message();
    EXPECT_EQ((*x)[0]["value"], "40") << x->dump();
    ASSERT_TRUE(call("debug_stop", {{"sessionId", session}}).ok());
}

// A metric is checked as it is bound: its values stay parameters the server
// types as in the run, so a parameterised read runs and a write through
// dblink is refused however its values are given.
TEST_F(LockedWrites, DashboardMetricIsCheckedAsBound) {
    const Json conn = lib::to_json(profile_);
    // The single row with id 7 is what the reading cases match, so their counts are 1 and a bind
    // that was lost or mistyped would show.
    psql("insert into public.t values (7)", database_);
    const auto* f = test::pg();
    const std::string target = "host=" + f->socket + " port=" + f->port + " user=" + f->user + " dbname=" + database_;
    // Every value travels as text, numbers and dates included; the kind says how it is meant.
    auto bind = [](const char* name, const char* kind, const std::string& value) {
        return Json{{"name", name}, {"kind", kind}, {"value", value}};
    };
    struct Case {
        const char* name;
        std::string sql;
        Json binds;
        const char* first;  // the first cell of a read; null when refused
    };
    // The values only work if they are typed as in the real run: adding 1 to 2026-12-31 gives
    // 2027-01-01 for a date but is an error for text. One bind also serves both places where :r
    // stands. In the dblink cases the write hides in the bound values, or beside a parameter whose
    // type the server cannot tell.
    const Case cases[] = {
        {"number", "select count(*) from public.t where id = :n", Json::array({bind("n", "number", "7")}), "1"},
        {"text typed by its context", "select count(*) from public.t where id::text = :t",
         Json::array({bind("t", "text", "7")}), "1"},
        {"text the server cannot type alone", "select :t", Json::array({bind("t", "text", "x")}), "x"},
        {"text compared with null", "select count(*) from public.t where :r is null or id::text = :r",
         Json::array({bind("r", "text", "7")}), "1"},
        {"date", "select :d + 1", Json::array({bind("d", "date", "2026-12-31")}), "2027-01-01"},
        {"dblink with its target and statement bound", "select dblink_exec(:c, :q)",
         Json::array({bind("c", "text", target), bind("q", "text", "insert into public.t values (1)")}), nullptr},
        {"dblink beside a text the server cannot type alone",
         "select dblink_exec('" + target + "', 'insert into public.t values (1)'), :t",
         Json::array({bind("t", "text", "x")}), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = call("dashboard_query", {{"connection", conn}, {"sql", c.sql}, {"binds", c.binds}, {"timeoutSeconds", 30}});
        if (c.first) {
            ASSERT_TRUE(r.ok()) << r.message();
            // Checked with ASSERT because the next line indexes the first row.
            ASSERT_EQ((*r)["rows"].size(), 1u) << r->dump();
            EXPECT_EQ((*r)["rows"][0][0], c.first) << r->dump();
        } else {
            EXPECT_NE(refusal_of(r).find(kLockedPrefix), std::string::npos) << (r ? r->dump() : r.message());
        }
    }
    // This is the row inserted at the start; a dblink write that got through would make it 2.
    EXPECT_EQ(rows(), "1") << "no metric wrote";
}

TEST_F(LockedWrites, ReadCheckAnswersEachStatement) {
    const Json conn = lib::to_json(profile_);
    auto r = call("check_read_only", {{"connection", conn}, {"sql", "select count(*) from public.t; select pg_reload_conf()"}});
    ASSERT_TRUE(r.ok()) << r.message();
    // One answer per statement, in the order of the text, so a harmless first statement does not
    // cover for the second.
    ASSERT_EQ(r->size(), 2u);
    EXPECT_TRUE((*r)[0]["allowed"].get<bool>()) << r->dump();
    EXPECT_FALSE((*r)[1]["allowed"].get<bool>());
    // The reason names the function that caused the refusal, so a user can tell which part of a
    // longer text was meant.
    EXPECT_NE((*r)[1]["reason"].get<std::string>().find("pg_reload_conf"), std::string::npos) << r->dump();
    // The text has a zero byte in the middle. Code that stops at it would see only "select 1" and
    // miss the drop behind it, so the whole call must fail. Building it as std::string keeps the
    // byte and what follows.
    EXPECT_FALSE(call("check_read_only", {{"connection", conn}, {"sql", std::string("select 1") + '\0' + "; drop table t"}}).ok());
    // Unlocks are ended by connection id, so a profile with an empty id must not get one.
    Json nameless = conn;
    nameless["id"] = "";
    EXPECT_FALSE(call("protection_unlock", {{"connection", nameless}}).ok());
}

}  // namespace
}  // namespace tazlo::connection::protection
