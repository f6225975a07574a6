/*
 * Runs the worksheet commands end to end against a live PostgreSQL server and checks both the JSON
 * they answer and what is left in the database. Statements go through the fixture's run() and
 * batch(), which share one session id per test, so the transaction state one call leaves behind is
 * what the next one meets and the order of calls matters. test::psql looks from a connection of
 * its own and therefore sees committed data alone, which is how the tests tell an open change from
 * a kept one. The batch tests reuse the same fixture and measure a batch against the same
 * statements sent singly. The two StatementText tests at the top call the text helpers and option
 * readers directly and need no server.
 */
#include "worksheet/execution/execution.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <future>
#include <thread>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "db/conn/conn.h"
#include "session/manager/manager.h"
#include "support/commands.h"
#include "db/query/query.h"
#include "support/fixtures.h"

namespace tazlo::worksheet::execution {
namespace {

using test::call;
using test::must_call;

// context_line takes the line number from the CONTEXT part of an error text and gives nullopt
// where it finds none, so a caller must be ready for an error without a line.
TEST(StatementText, ContextLineAndLead) {
    // In the second case the first context entry has no line, so 3 comes from the entry below it.
    // In the third the PL/pgSQL text stands after SQLSTATE, outside the context, and does not
    // count. 99999999999 does not fit 32 bits (the largest value is 4294967295) and must give
    // nullopt, not a wrapped number.
    const std::pair<std::string, std::optional<std::uint32_t>> cases[] = {
        {"ERROR: boom\nCONTEXT: PL/pgSQL function f() line 12 at RAISE\nSQLSTATE: P0001", 12},
        {"ERROR: boom\nCONTEXT: SQL statement \"x\"\nPL/pgSQL function g(integer) line 3 at SQL statement\nSQLSTATE: 1", 3},
        {"ERROR: boom\nCONTEXT: x\nSQLSTATE: 22012\nPL/pgSQL function f() line 4 at RAISE", std::nullopt},
        {"ERROR: boom\nSQLSTATE: 22012", std::nullopt},
        {"ERROR: b\nCONTEXT: PL/pgSQL function f() line x", std::nullopt},
        {"ERROR: b\nCONTEXT: PL/pgSQL function f() line 99999999999", std::nullopt},
        {"ERROR: b\nCONTEXT: PL/pgSQL function inline_code_block", std::nullopt},
    };
    for (const auto& [text, line] : cases) EXPECT_EQ(context_line(text), line) << text;

    // The second value is how much was cut from the front, here three blanks. It is needed to turn
    // an error position in the prepared text back into one in the text the user typed; what is cut
    // from the end does not shift positions.
    EXPECT_EQ(prepare_text("   select 1 ; ;  "), (std::pair<std::string, std::uint32_t>{"select 1", 3}));
    // The no-break space takes two bytes in UTF-8 but counts as one here: with the tab that makes
    // 2, not 3. The lead is counted in characters, as PostgreSQL counts error positions.
    EXPECT_EQ(prepare_text("\u00a0\tselect 1"), (std::pair<std::string, std::uint32_t>{"select 1", 2}));
}

TEST(StatementText, OptionsReaders) {
    auto object = lib::from_json<StatementOptions>(Json::parse(R"({"pageSize":5,"timeoutSeconds":3,"lobMode":"preview"})"));
    ASSERT_TRUE(object.ok()) << object.message();
    EXPECT_EQ(object->page_size, 5u);
    EXPECT_EQ(object->timeout_seconds, 3u);
    EXPECT_EQ(object->lob_mode, "preview");
    // The array form is read by position: 7 is the page size and the third element is dbms_output.
    // The elements left out at the end take their defaults, which is why the flags checked below
    // are false.
    auto array = lib::from_json<StatementOptions>(Json::parse(R"([7, 2, true])"));
    ASSERT_TRUE(array.ok()) << array.message();
    EXPECT_EQ(array->page_size, 7u);
    EXPECT_TRUE(array->dbms_output);
    EXPECT_FALSE(array->autotrace);
    EXPECT_FALSE(array->read_only);
    EXPECT_FALSE(array->locked);
    EXPECT_TRUE(lib::from_json<StatementOptions>(Json::parse(R"({"readOnly":true})"))->read_only);
    // locked and readOnly are separate flags with separate refusal texts, so setting one must not
    // switch on the other.
    auto locked = lib::from_json<StatementOptions>(Json::parse(R"({"locked":true})"));
    EXPECT_TRUE(locked->locked);
    EXPECT_FALSE(locked->read_only);
    // Eleven elements for ten fields: a surplus element is an error and is not dropped silently.
    EXPECT_EQ(lib::from_json<StatementOptions>(Json::parse("[1,2,true,4,false,false,null,false,true,null,9]")).message(),
              "invalid length 11, expected struct StatementOptions with 10 elements");
    // A string is not converted to a boolean; the whole read fails.
    EXPECT_FALSE(lib::from_json<StatementOptions>(Json::parse(R"({"dbmsOutput":"yes"})")).ok());
    auto explain = lib::from_json<ExplainOptions>(Json::parse("[true]"));
    ASSERT_TRUE(explain.ok());
    EXPECT_TRUE(explain->analyze);
}

// Gives each test a profile, a table and a session of its own. The connection is described in
// every request, while the session id is what ties the calls of one test to the same server
// session.
class Worksheet : public ::testing::Test {
protected:
    void SetUp() override {
        TAZLO_REQUIRE_PG();
        profile_ = test::pg_profile("ws");
        // The boolean is the auto-commit setting, on by default here. Tests of implicit
        // transactions turn it off themselves.
        test::set_session_settings(profile_.id, true);
        // The process id keeps test programs running side by side apart, and the counter keeps
        // apart the tests of one process. The drop below still helps when a process id comes round
        // again after a run that left its table behind.
        t_ = "w_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++);
        test::psql("drop table if exists " + t_ + "; create table " + t_ + " (id int primary key, v text)");
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when SetUp ended early, so without a server there is
        // nothing to clean up and nothing to talk to.
        if (!test::pg()) return;
        (void)call("close_worksheet_session", {{"sessionId", session()}, {"commit", false}});
        // This has to come after the session is closed: a transaction still open there would hold
        // locks on the table and the drop would wait for them. The function and the mixed-case
        // schema are made by some of the tests, hence "if exists".
        test::psql("drop table if exists " + t_ + " cascade; drop function if exists " + t_ + "_f(int); drop schema if exists \"" +
                   t_ + "Mixed\"");
    }
    // Depends on the profile id alone, so all runs within one test meet in the same session.
    std::string session() const { return profile_.id + ":w"; }
    Json base() const { return {{"connection", connection::model::to_json(profile_)}, {"sessionId", session()}}; }
    // must_call covers the command itself. A statement the server rejects still answers normally,
    // with the failure under "error", so callers have to look there. Options are left out of the
    // request when none are given, which puts the defaults to the test.
    Json run(const std::string& sql, Json options = nullptr) const {
        Json a = base();
        a["sql"] = sql;
        if (!options.is_null()) a["options"] = options;
        return must_call("execute_worksheet_statement", a);
    }
    // Reads the setting through the worksheet session itself, because settings belong to a session
    // and another connection would show its own.
    std::string show(const std::string& setting) const {
        return run("show " + setting)["result"]["rows"][0][0].get<std::string>();
    }

    connection::model::Connection profile_;
    std::string t_;
    // Shared by all tests of the process, since GoogleTest builds a new fixture object for each
    // one and an ordinary member would start at 0 again.
    static inline int counter_ = 0;
};

TEST_F(Worksheet, OutcomeShape) {
    Json o = run("  select 1 as one;; ");
    std::vector<std::string> keys;
    // The keys are compared in order, not as a set, so a reordered or added field fails here too.
    for (auto it = o.begin(); it != o.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"result", "error", "durationMs", "dbmsOutput", "outBinds", "transactionOpen",
                                              "transactionFailed", "connectionLost", "compileErrors", "compiledObject",
                                              "plan", "statistics", "notes", "cursors"}));
    EXPECT_EQ(o["result"]["title"], "Result 1");
    // The result carries the prepared text: leading blanks and both closing semicolons are gone.
    EXPECT_EQ(o["result"]["sql"], "select 1 as one");
    // Values travel as text, so the integer 1 arrives as "1".
    EXPECT_EQ(o["result"]["rows"], Json::parse(R"([["1"]])"));
    EXPECT_EQ(o["error"], nullptr);
    EXPECT_EQ(o["outBinds"], Json::object());

    Json failed = run("   select nocolumn from " + t_);
    ASSERT_TRUE(failed["error"].is_object());
    std::vector<std::string> error_keys;
    for (auto it = failed["error"].begin(); it != failed["error"].end(); ++it) error_keys.push_back(it.key());
    EXPECT_EQ(error_keys, (std::vector<std::string>{"message", "code", "offset", "line", "column"}));
    EXPECT_EQ(failed["error"]["offset"], 10);  // position 7 of the text, after three blanks
    // An ordinary server error has code 0 and is told apart by the SQLSTATE inside its message. A
    // statement stopped by a time-out or a cancel carries kCancelledCode instead.
    EXPECT_EQ(failed["error"]["code"], 0);
    EXPECT_EQ(failed["result"], nullptr);

    // The page size is held between 1 and 100000: 0 is raised to 1 and gives a single row, and
    // 250000 is lowered to 100000. The query has 300000 rows so that the source does not set the
    // limit in either case.
    Json sized = run("select g from generate_series(1, 300000) g", {{"pageSize", 0}});
    EXPECT_EQ(sized["result"]["rows"].size(), 1u);
    sized = run("select g from generate_series(1, 300000) g", {{"pageSize", 250000}});
    EXPECT_EQ(sized["result"]["pageSize"], 100000);
}

TEST_F(Worksheet, ImplicitBeginAndSavepoints) {
    test::set_session_settings(profile_.id, false);
    // A read-only statement starts nothing.
    Json read = run("select count(*) from " + t_);
    EXPECT_EQ(read["transactionOpen"], false);
    // A changing one begins first.
    Json first = run("insert into " + t_ + " values (1, 'a')");
    EXPECT_EQ(first["error"], nullptr);
    EXPECT_EQ(first["transactionOpen"], true);
    EXPECT_EQ(first["result"]["message"], "1 row inserted.");
    // The row exists only inside the session's open transaction, so the other connection still
    // counts 0.
    EXPECT_EQ(test::psql("select count(*) from " + t_), "0");
    // A failure inside is undone alone.
    Json dup = run("insert into " + t_ + " values (1, 'again')");
    ASSERT_TRUE(dup["error"].is_object());
    // 23505 is the standard code for a unique violation, here on the primary key.
    EXPECT_NE(dup["error"]["message"].get<std::string>().find("SQLSTATE: 23505"), std::string::npos);
    // Each statement inside the transaction runs under a savepoint, and a failure rolls back to
    // it. Without that, PostgreSQL would abort the whole transaction and row 1 would be lost with
    // the duplicate.
    EXPECT_EQ(dup["notes"], Json::array({kUndoneNote}));
    EXPECT_EQ(dup["transactionOpen"], true);
    EXPECT_EQ(dup["transactionFailed"], false);
    // A read inside the transaction sees the row and keeps it usable.
    EXPECT_EQ(run("select v from " + t_)["result"]["rows"], Json::parse(R"([["a"]])"));
    // Reads need the savepoint too: an unprotected division by zero would abort the transaction,
    // and the insert of row 2 below would be refused.
    Json bad_read = run("select 1 / 0");
    EXPECT_EQ(bad_read["notes"], Json::array({kUndoneNote}));
    EXPECT_EQ(run("insert into " + t_ + " values (2, 'b')")["error"], nullptr);
    Json done = run("commit");
    EXPECT_EQ(done["transactionOpen"], false);
    EXPECT_EQ(done["result"]["message"], "Commit complete.");
    EXPECT_EQ(test::psql("select string_agg(v, ',' order by id) from " + t_), "a,b");
    // Savepoint statements of the user are not wrapped.
    EXPECT_EQ(run("begin")["transactionOpen"], true);
    // Releasing a savepoint also destroys those set after it. Had this statement been wrapped,
    // releasing the wrapper would take "mine" with it and the rollback to it below would fail.
    EXPECT_EQ(run("savepoint mine")["result"]["message"], "Savepoint set.");
    EXPECT_EQ(run("rollback to savepoint mine")["result"]["message"], "Rolled back to the savepoint.");
    EXPECT_EQ(run("rollback")["transactionOpen"], false);
}

// A locked protected connection sends what reads with locked: a write
// hidden in a function is refused, and nothing that writes runs.
TEST_F(Worksheet, ReadOnlyRunsInsideAReadOnlyTransaction) {
    // The update sits inside a function, so the select that calls it looks like a read from its
    // text alone.
    test::psql("insert into " + t_ + " values (1, 'kept'); create function " + t_ +
               "_f(n int) returns int language sql as $$ update " + t_ + " set v = 'changed' where id = n returning id $$");
    // The interface recognises both refusals by their common beginning.
    for (std::string_view text : {db::query::kLockedWrote, db::query::kLockedRefused})
        EXPECT_EQ(text.rfind("This protected connection is read-only until you unlock it", 0), 0u) << text;
    const Json locked = {{"locked", true}};
    Json read = run("select v from " + t_, locked);
    EXPECT_EQ(read["error"], nullptr);
    EXPECT_EQ(read["result"]["rows"], Json::parse(R"([["kept"]])"));
    EXPECT_EQ(read["transactionOpen"], false);

    Json hidden = run("select " + t_ + "_f(1)", locked);
    ASSERT_TRUE(hidden["error"].is_object());
    const std::string message = hidden["error"]["message"];
    // named by the server's reading of it before anything runs
    EXPECT_EQ(message.rfind("This protected connection is read-only until you unlock it", 0), 0u) << message;
    // The function was declared with int, but the message gives its argument type as integer, the
    // server's own name for it.
    EXPECT_NE(message.find(t_ + "_f(integer)"), std::string::npos) << message;
    // kRerunWrote speaks of a repeated run and has no place in the refusal of a first one.
    EXPECT_EQ(message.find(db::query::kRerunWrote), std::string::npos) << message;
    EXPECT_EQ(test::psql("select v from " + t_), "kept");

    // Here the statement is a write by its own text, and the message is exactly kLockedRefused.
    // The hidden write above got a message that names the function.
    Json direct = run("update " + t_ + " set v = 'x'", locked);
    ASSERT_TRUE(direct["error"].is_object());
    EXPECT_EQ(direct["error"]["message"], db::query::kLockedRefused);
    EXPECT_EQ(test::psql("select v from " + t_), "kept");
    // steering the transaction is never refused
    EXPECT_EQ(run("rollback", locked)["error"], nullptr);

    // Inside the user's open transaction the frame is a savepoint: the
    // refusal undoes nothing of the user's own work.
    test::set_session_settings(profile_.id, false);
    // The setting was changed while the session was already in use, and it counts from the next
    // statement on: this insert opens a transaction.
    EXPECT_EQ(run("insert into " + t_ + " values (2, 'mine')")["transactionOpen"], true);
    Json inside = run("select " + t_ + "_f(2)", locked);
    ASSERT_TRUE(inside["error"].is_object());
    EXPECT_EQ(inside["transactionOpen"], true);
    EXPECT_EQ(inside["transactionFailed"], false);
    // The uncommitted row is still there and still reads "mine", so the refused call neither
    // changed it nor took it away.
    EXPECT_EQ(run("select v from " + t_ + " where id = 2")["result"]["rows"], Json::parse(R"([["mine"]])"));
    EXPECT_EQ(run("commit")["error"], nullptr);
    EXPECT_EQ(test::psql("select string_agg(v, ',' order by id) from " + t_), "kept,mine");

    // Unlocked, the same call writes. A select starts no transaction, even
    // with auto-commit off: its write is committed as it runs.
    Json unlocked = run("select " + t_ + "_f(1)");
    EXPECT_EQ(unlocked["error"], nullptr);
    EXPECT_EQ(unlocked["transactionOpen"], false);
    EXPECT_EQ(test::psql("select v from " + t_ + " where id = 1"), "changed");
}

TEST_F(Worksheet, ReadOnlyOptionIsEnforcedByTheServer) {
    // Like the locked case, the write is hidden in a function, but here the statement is sent with
    // readOnly, and the refusal is the server's own complaint about a read-only transaction.
    test::psql("create function " + t_ + "_f(int) returns int language sql as $$ insert into " + t_ +
               " values ($1, 'w') returning $1 $$");
    const Json ro = {{"readOnly", true}};
    for (bool auto_commit : {true, false}) {
        SCOPED_TRACE(auto_commit);
        // The session is closed after the setting changes, so both passes begin on a new session
        // with nothing open.
        test::set_session_settings(profile_.id, auto_commit);
        (void)call("close_worksheet_session", {{"sessionId", session()}, {"commit", false}});
        Json read = run("select count(*) from " + t_, ro);
        EXPECT_EQ(read["error"], nullptr);
        EXPECT_EQ(read["transactionOpen"], false);
        Json sneaky = run("select " + t_ + "_f(7)", ro);
        ASSERT_TRUE(sneaky["error"].is_object());
        const std::string said = sneaky["error"]["message"];
        EXPECT_NE(said.find("read-only transaction"), std::string::npos) << said;
        // a first run, on a connection nobody locked: neither re-runs nor unlocking are mentioned
        EXPECT_NE(said.find(db::query::kReadOnlyWrote), std::string::npos) << said;
        EXPECT_EQ(said.find("unlock"), std::string::npos) << said;
        EXPECT_EQ(said.find(db::query::kRerunWrote), std::string::npos) << said;
        // Even with auto-commit off, the read-only transaction put round the statement must be
        // ended with it and not be left to the user.
        EXPECT_EQ(sneaky["transactionOpen"], false);
        EXPECT_EQ(test::psql("select count(*) from " + t_), "0");
    }
    // Inside the user's open transaction: refused, and the transaction and
    // its earlier change stay usable.
    EXPECT_EQ(run("insert into " + t_ + " values (1, 'a')")["transactionOpen"], true);
    // The last pass of the loop left auto-commit off, so the insert above opened a transaction.
    // The refused call may undo only itself, not row 1.
    Json inside = run("select " + t_ + "_f(8)", ro);
    ASSERT_TRUE(inside["error"].is_object());
    EXPECT_EQ(inside["transactionOpen"], true);
    EXPECT_EQ(inside["transactionFailed"], false);
    // A read-only read inside the transaction sees its uncommitted row, so it runs in the same
    // session and transaction and not beside it.
    EXPECT_EQ(run("select count(*) from " + t_, ro)["result"]["rows"], Json::parse(R"([["1"]])"));
    // Read-only must end with the statement it was asked for. If it stayed on the transaction,
    // this insert would be refused.
    EXPECT_EQ(run("insert into " + t_ + " values (2, 'b')")["error"], nullptr);
    EXPECT_EQ(run("commit")["transactionOpen"], false);
    // Rows 1 and 2 are kept. The 7 and 8 of the refused calls never got in.
    EXPECT_EQ(test::psql("select string_agg(id::text, ',' order by id) from " + t_), "1,2");
}

TEST_F(Worksheet, AbortedTransactionIsReported) {
    EXPECT_EQ(run("begin")["transactionOpen"], true);
    // The user's own savepoint rollback leaves the transaction failed when
    // the failure came outside any savepoint: simulate with a failing
    // statement the runner does not wrap.
    Json failed = run("rollback to savepoint nonexistent");
    ASSERT_TRUE(failed["error"].is_object());
    // Savepoint commands run without a savepoint of their own, so this error aborts the
    // transaction. PostgreSQL then refuses ordinary statements until the transaction is rolled
    // back.
    EXPECT_EQ(failed["transactionFailed"], true);
    Json next = run("select 1");
    ASSERT_TRUE(next["error"].is_object());
    // The message is put together from the worksheet's explanation, an empty line and a text
    // beginning with "ERROR: ". Only the beginning is compared, so the rest may vary.
    EXPECT_EQ(next["error"]["message"].get<std::string>().rfind(std::string(kTransactionFailed) + "\n\nERROR: ", 0), 0u)
        << next["error"]["message"];
    EXPECT_EQ(next["transactionFailed"], true);
    EXPECT_EQ(next["durationMs"], 0);
    // A rollback must still get through in the failed state, as it is the way out of it.
    EXPECT_EQ(run("rollback")["transactionOpen"], false);
}

TEST_F(Worksheet, StatementTimeoutSetAndRestored) {
    // The last argument is the call time-out in seconds, which the server shows as "7s".
    test::set_session_settings(profile_.id, true, 7);
    // The session opens with its call time-out.
    EXPECT_EQ(show("statement_timeout"), "7s");
    // The limit of one second is for this statement only and is tighter than the session's seven,
    // so the sleep of three seconds is cut off by the server.
    Json slow = run("select pg_sleep(3)", {{"timeoutSeconds", 1}});
    ASSERT_TRUE(slow["error"].is_object());
    EXPECT_EQ(slow["error"]["code"], kCancelledCode);
    EXPECT_NE(slow["error"]["message"].get<std::string>().find("statement timeout"), std::string::npos);
    // The session's value has to come back after a failure as well as after a success. Otherwise
    // the next statement would run under the one-second limit.
    EXPECT_EQ(show("statement_timeout"), "7s");
    EXPECT_EQ(run("show statement_timeout", {{"timeoutSeconds", 5}})["result"]["rows"][0][0], "5s");
    EXPECT_EQ(show("statement_timeout"), "7s");
    // 0 leaves the session's time-out alone.
    EXPECT_EQ(run("show statement_timeout", {{"timeoutSeconds", 0}})["result"]["rows"][0][0], "7s");
    // Without a call time-out the restore turns the limit off.
    test::set_session_settings(profile_.id, true, 0);
    // The session opened with 7 seconds but the setting is now 0. The value put back must be the
    // current one, as the next line shows.
    EXPECT_EQ(run("show statement_timeout", {{"timeoutSeconds", 2}})["result"]["rows"][0][0], "2s");
    EXPECT_EQ(show("statement_timeout"), "0");
}

TEST_F(Worksheet, VacuumOnlyOutsideATransaction) {
    EXPECT_EQ(run("begin")["transactionOpen"], true);
    // PostgreSQL refuses VACUUM inside a transaction block. The outcome carries the worksheet's
    // own text and a duration of 0, and the transaction is left open for the user to end.
    Json refused = run("vacuum " + t_);
    ASSERT_TRUE(refused["error"].is_object());
    EXPECT_EQ(refused["error"]["message"], kOutsideTransaction);
    EXPECT_EQ(refused["durationMs"], 0);
    EXPECT_EQ(refused["result"], nullptr);
    EXPECT_EQ(refused["transactionOpen"], true);
    EXPECT_EQ(run("rollback")["transactionOpen"], false);
    Json ran = run("vacuum " + t_);
    EXPECT_EQ(ran["error"], nullptr) << ran.dump();
    EXPECT_EQ(ran["result"]["message"], "Vacuum complete.");
    // With auto-commit off no transaction is begun for it.
    test::set_session_settings(profile_.id, false);
    // An implicit begin such as the one before an insert would put this VACUUM inside a
    // transaction and make it fail.
    EXPECT_EQ(run("vacuum " + t_)["error"], nullptr);
}

TEST_F(Worksheet, RoutineLineAndServerOutput) {
    test::psql("create function " + t_ + "_f(n int) returns int language plpgsql as $$\n"
               "begin\n"
               "  raise notice 'one';\n"
               "  raise warning 'two';\n"
               "  raise notice 'three';\n"
               "  raise notice 'four';\n"
               "  if n > 0 then\n"
               "    raise exception 'too big: %', n;\n"
               "  end if;\n"
               "  return n;\n"
               "end $$");
    Json failed = run("select " + t_ + "_f(1)");
    ASSERT_TRUE(failed["error"].is_object());
    EXPECT_EQ(failed["error"]["line"], 8) << failed["error"]["message"];
    // The routine's context gives a line but no column, so the column stays null and is not made
    // up.
    EXPECT_EQ(failed["error"]["column"], nullptr);
    // Without server output only warnings reach the notes.
    EXPECT_EQ(failed["notes"], Json::array({"WARNING: two"}));

    // The line limit keeps the first messages in the order they were raised: 2 keeps "one" and
    // "two" of four, 0 keeps none, and without a limit all four arrive.
    const std::vector<std::pair<Json, Json>> cases = {
        {{{"dbmsOutput", true}, {"dbmsOutputMaxLines", 2}}, Json::array({"NOTICE: one", "WARNING: two"})},
        {{{"dbmsOutput", true}}, Json::array({"NOTICE: one", "WARNING: two", "NOTICE: three", "NOTICE: four"})},
        {{{"dbmsOutput", true}, {"dbmsOutputMaxLines", 0}}, Json::array()},
    };
    for (const auto& [options, lines] : cases) {
        // An argument of 0 skips the exception, so these runs succeed and only the messages
        // differ.
        Json o = run("select " + t_ + "_f(0)", options);
        EXPECT_EQ(o["dbmsOutput"], lines) << options.dump();
        // With server output on, the warning belongs to that list and is not repeated in the
        // notes, not even when the limit of 0 has cut it away.
        EXPECT_EQ(o["notes"], Json::array());
    }
    Json traced = run("select 1", {{"autotrace", true}});
    EXPECT_EQ(traced["notes"], Json::array({kAutotraceNote}));
}

TEST_F(Worksheet, CopyWithTheClientEndsCleanly) {
    // Both commit modes are needed: in the second pass there is an open transaction that a refused
    // copy must leave intact.
    for (bool auto_commit : {true, false}) {
        test::set_session_settings(profile_.id, auto_commit);
        (void)call("close_worksheet_session", {{"sessionId", session()}, {"commit", false}});
        if (!auto_commit) {
            EXPECT_EQ(run("insert into " + t_ + " values (1, 'kept')")["transactionOpen"], true);
        }
        // A copy from stdin leaves the server waiting for data, and a copy to stdout has it
        // sending rows. Either way the exchange must be brought to its end before the session can
        // take another statement. The 100000 rows add an output of some size to get past.
        for (const std::string& sql : std::vector<std::string>{"copy " + t_ + " from stdin", "copy " + t_ + " to stdout",
                                                               "copy (select g from generate_series(1, 100000) g) to stdout"}) {
            Json o = run(sql);
            ASSERT_TRUE(o["error"].is_object()) << sql;
            EXPECT_NE(o["error"]["message"].get<std::string>().find(db::conn::kCopyRefused), std::string::npos);
            EXPECT_EQ(o["transactionFailed"], false);
            EXPECT_EQ(o["connectionLost"], false);
            // The session answers the next statement.
            EXPECT_EQ(run("select 2")["result"]["rows"], Json::parse(R"([["2"]])")) << sql;
        }
        if (!auto_commit) {
            // The row was never committed, so finding it here proves that the transaction outlived
            // all three refusals.
            EXPECT_EQ(run("select v from " + t_)["result"]["rows"], Json::parse(R"([["kept"]])"));
            run("rollback");
        }
    }
}

TEST_F(Worksheet, SchemaAndSessionInfo) {
    test::psql("create schema \"" + t_ + "Mixed\"");
    Json info = must_call("worksheet_session_info", base());
    std::vector<std::string> keys;
    for (auto it = info.begin(); it != info.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"sid", "schema", "user", "transactionOpen", "serverEncoding"}));
    EXPECT_EQ(info["schema"], "public");
    EXPECT_EQ(info["user"], test::pg()->user);
    EXPECT_FALSE(info["sid"].get<std::string>().empty());

    // The name is trimmed and quoted where it needs it, and public is added behind it unless it is
    // the name itself. In the last case the inner double quote is doubled and the comma stays
    // inside the quotes, so pg_catalog does not become a path entry of its own. PostgreSQL accepts
    // names of schemas that do not exist, so the odd ones can be read back.
    const std::vector<std::pair<std::string, std::string>> paths = {
        {" " + t_ + "Mixed ", "\"" + t_ + "Mixed\", public"},
        {"public", "public"},
        // A name that tries to end the statement stays one quoted name.
        {"x; drop table " + t_ + "; --", "\"x; drop table " + t_ + "; --\", public"},
        {"a\"b', pg_catalog", "\"a\"\"b', pg_catalog\", public"},
    };
    for (const auto& [name, path] : paths) {
        Json a = base();
        a["schema"] = name;
        Json set = must_call("set_worksheet_schema", a);
        EXPECT_EQ(show("search_path"), path) << name;
        EXPECT_EQ(set["transactionOpen"], false);
    }
    // The table named in the hostile schema name is still there, so its "drop table" was treated
    // as part of a name and not run.
    EXPECT_EQ(test::psql("select count(*) from pg_tables where tablename = '" + t_ + "'"), "1");
    // The explicit length of 3 keeps the NUL in the string; a plain literal would end at "a". The
    // blank name is empty once trimmed. Both make the command itself fail, and the message repeats
    // the name as it was given.
    for (const std::string& name : std::vector<std::string>{"   ", std::string("a\0b", 3)}) {
        Json a = base();
        a["schema"] = name;
        auto r = call("set_worksheet_schema", a);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.message(), "\"" + name + "\" is not a valid schema name.");
    }
    // Inside an open transaction a refused path leaves it usable.
    EXPECT_EQ(run("begin")["transactionOpen"], true);
    Json a = base();
    a["schema"] = "select";
    EXPECT_FALSE(call("set_worksheet_schema", a).ok());
    // This insert would be refused if the failed call had left the transaction aborted.
    Json after = run("insert into " + t_ + " values (1, 'x')");
    EXPECT_EQ(after["error"], nullptr) << after.dump();
    EXPECT_EQ(must_call("worksheet_session_info", base())["transactionOpen"], true);
    run("rollback");
}

TEST_F(Worksheet, ExplainRunsOneStatementAndLeavesNoTrace) {
    // No session id is sent, and the closing semicolon is accepted. With analyze the insert is
    // really executed to measure it.
    Json a = {{"connection", connection::model::to_json(profile_)}, {"sql", "insert into " + t_ + " values (1, 'x');"},
              {"options", {{"analyze", true}}}};
    Json plan = must_call("explain_worksheet_statement", a);
    EXPECT_EQ(plan["analyzed"], true);
    EXPECT_EQ(plan["lines"], Json::array());
    EXPECT_EQ(plan["rows"], Json::array());
    ASSERT_TRUE(plan["json"].is_string());
    // PostgreSQL writes "Actual Rows" only into plans of statements it has executed, so this shows
    // that the insert ran. The count of 0 below shows that it was rolled back afterwards.
    EXPECT_NE(plan["json"].get<std::string>().find("\"Actual Rows\""), std::string::npos);
    EXPECT_EQ(test::psql("select count(*) from " + t_), "0");

    Json plain = must_call("explain_worksheet_statement",
                           {{"connection", connection::model::to_json(profile_)}, {"sql", "select 1"}});
    EXPECT_EQ(plain["analyzed"], false);
    EXPECT_EQ(plain["json"].get<std::string>().find("Actual"), std::string::npos);

    // " ; " has nothing left once it is prepared. In the last case the line break ends the
    // comment, so the semicolon after it is real and what follows is a second statement, which a
    // search that takes the comment to run on would miss.
    const std::vector<std::pair<std::string, std::string>> refusals = {
        {" ; ", "Enter a statement to explain."},
        {"select 1; insert into " + t_ + " values (2, 'y')", "Only one statement can be explained at a time"},
        // A commit hidden behind a comment would end the rollback's transaction.
        {"select 1 -- x\n; commit; insert into " + t_ + " values (3, 'z')", "Only one statement"},
    };
    for (const auto& [sql, message] : refusals) {
        // Refused in both modes, so the check for a single statement does not depend on analyze.
        for (bool analyze : {false, true}) {
            auto r = call("explain_worksheet_statement", {{"connection", connection::model::to_json(profile_)},
                                                          {"sql", sql}, {"options", {{"analyze", analyze}}}});
            ASSERT_FALSE(r.ok()) << sql;
            EXPECT_EQ(r.message().rfind(message, 0), 0u) << r.message();
        }
    }
    EXPECT_EQ(test::psql("select count(*) from " + t_), "0");
}

TEST_F(Worksheet, CommitOfAFailedTransactionIsNotReportedAsDone) {
    // The commands report the same fact differently: execute_query fails as a call, while the
    // worksheet command answers with an outcome that holds the error.
    struct Case {
        const char* command;
        const char* word;
    };
    const Case cases[] = {{"execute_worksheet_statement", "commit"},
                          {"execute_worksheet_statement", "END;"},
                          {"execute_query", "commit"},
                          {"execute_query", "end"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.word);
        EXPECT_EQ(run("begin")["transactionOpen"], true);
        EXPECT_EQ(run("insert into " + t_ + " values (1, 'lost')")["error"], nullptr);
        // Fails without a savepoint of its own and so aborts the transaction. PostgreSQL answers a
        // commit in that state with a rollback and no error, so without a check of its own the
        // command would report the lost row as committed.
        EXPECT_EQ(run("rollback to savepoint nosuch")["transactionFailed"], true);
        Json a = base();
        a["sql"] = c.word;
        auto r = call(c.command, a);
        if (std::string(c.command) == "execute_query") {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.message(), session::manager::kCommitOfFailedTransaction);
        } else {
            ASSERT_TRUE(r.ok()) << r.message();
            EXPECT_EQ((*r)["result"], nullptr);
            ASSERT_TRUE((*r)["error"].is_object()) << r->dump();
            EXPECT_EQ((*r)["error"]["message"], session::manager::kCommitOfFailedTransaction);
            // The commit did end the transaction, though by undoing it: nothing is open and
            // nothing is failed any more.
            EXPECT_EQ((*r)["transactionOpen"], false);
            EXPECT_EQ((*r)["transactionFailed"], false);
        }
        // Nothing was stored, which also lets the next pass insert id 1 again.
        EXPECT_EQ(test::psql("select count(*) from " + t_), "0");
        // The session is out of the transaction and serves on.
        Json next = run("select 1");
        EXPECT_EQ(next["error"], nullptr);
        EXPECT_EQ(next["transactionOpen"], false);
    }
    // A commit of a sound transaction still succeeds.
    run("begin");
    run("insert into " + t_ + " values (1, 'kept')");
    EXPECT_EQ(run("commit")["result"]["message"], "Commit complete.");
    EXPECT_EQ(test::psql("select count(*) from " + t_), "1");
}

TEST_F(Worksheet, ConnectionClassErrorsOfALiveSessionAreUndoneAlone) {
    // A foreign server that is down: nothing listens on a port just freed.
    int port = 0;
    {
        asio::io_context io;
        // Port 0 has the system choose a free port. The inner block closes the acceptor before the
        // number is used, so a connection to it finds no listener.
        asio::ip::tcp::acceptor a(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        port = a.local_endpoint().port();
    }
    const std::string srv = t_ + "_srv";
    // Creating the server and the foreign table does not connect yet. The dead port is first tried
    // when the table is read.
    test::psql("create extension if not exists postgres_fdw; drop server if exists " + srv +
               " cascade; create server " + srv + " foreign data wrapper postgres_fdw options (host '127.0.0.1', port '" +
               std::to_string(port) + "', dbname 'postgres'); create user mapping for current_user server " + srv +
               " options (user 'postgres', password 'none'); create foreign table " + t_ + "_ft (id int) server " + srv);
    // These codes also go with a broken connection, but here a session that is alive raises them:
    // one for the foreign server it cannot reach, two from plain "raise" statements. Taking the
    // code as proof of a loss would throw away a working session and its open transaction.
    const std::pair<std::string, const char*> cases[] = {
        {"select * from " + t_ + "_ft", "SQLSTATE: 08001"},
        {"do $$ begin raise exception 'gone' using errcode = '08006'; end $$", "SQLSTATE: 08006"},
        {"do $$ begin raise exception 'shut' using errcode = '57P01'; end $$", "SQLSTATE: 57P01"},
    };
    EXPECT_EQ(run("begin")["transactionOpen"], true);
    EXPECT_EQ(run("insert into " + t_ + " values (1, 'kept')")["error"], nullptr);
    for (const auto& [sql, code] : cases) {
        SCOPED_TRACE(sql);
        Json o = run(sql);
        ASSERT_TRUE(o["error"].is_object()) << o.dump();
        EXPECT_NE(o["error"]["message"].get<std::string>().find(code), std::string::npos) << o["error"]["message"];
        EXPECT_EQ(o["connectionLost"], false);
        EXPECT_EQ(o["transactionOpen"], true);
        EXPECT_EQ(o["transactionFailed"], false);
        EXPECT_EQ(o["notes"], Json::array({kUndoneNote}));
    }
    EXPECT_EQ(run("commit")["result"]["message"], "Commit complete.");
    EXPECT_EQ(test::psql("select string_agg(v, ',') from " + t_), "kept");
    // TearDown does not know about the server, so it is dropped here; cascade takes the user
    // mapping and the foreign table with it.
    test::psql("drop server if exists " + srv + " cascade");
}

TEST_F(Worksheet, TextHoldingNulIsRefusedBeforeAnythingIsSent) {
    test::psql("insert into " + t_ + " values (1, 'x'), (2, 'y'), (3, 'z')");
    const std::string nul(1, '\0');
    // Cut at the NUL, as text handed on as a C string would be, this reads "delete from" and the
    // table name, with no condition, and would empty the table. This is why the text has to be
    // refused whole.
    const std::string del = "delete from " + t_ + nul + " where v = 'x'";
    // session says whether the request names the worksheet session or only the connection. Null
    // binds are left out of the request altogether.
    struct Case {
        const char* command;
        std::string sql;
        Json binds;
        bool session;
        const char* want;
    };
    const Case cases[] = {
        {"execute_query", del, nullptr, false, db::conn::kNulInSql},
        {"execute_query", del, nullptr, true, db::conn::kNulInSql},
        {"execute_query", "select 1 as a" + nul + ", 2 as b", nullptr, false, db::conn::kNulInSql},
        // Nothing of a script runs, not even the statements before the NUL.
        {"execute_query", "insert into " + t_ + " values (4, 'w'); " + del, nullptr, true, db::conn::kNulInSql},
        {"execute_query", "delete from " + t_ + " where v = :v", {{"v", "x" + nul + "y"}}, false,
         db::conn::kNulInValue},
        {"execute_query_page", "select * from " + t_ + nul + " where false", nullptr, true, db::conn::kNulInSql},
        {"execute_worksheet_statement", del, nullptr, true, db::conn::kNulInSql},
        {"execute_worksheet_statement", "delete from " + t_ + " where v = :v", {{"v", nul}}, true,
         db::conn::kNulInValue},
        {"fetch_result_rows", "select * from " + t_ + nul + " where false", nullptr, true, db::conn::kNulInSql},
        {"count_result_rows", "select * from " + t_ + nul + " where false", nullptr, false, db::conn::kNulInSql},
        {"explain_worksheet_statement", del, nullptr, false, db::conn::kNulInSql},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + ": " + Json(c.sql).dump());
        Json a = c.session ? base() : Json{{"connection", connection::model::to_json(profile_)}};
        a["sql"] = c.sql;
        if (!c.binds.is_null()) a["binds"] = c.binds;
        // The paging commands take a position besides the statement, so they get one and the NUL
        // is what they are refused for.
        if (std::string(c.command) == "execute_query_page") a["page"] = 0;
        if (std::string(c.command) == "fetch_result_rows") {
            a["offset"] = 0;
            a["count"] = 10;
        }
        auto r = call(c.command, a);
        // Some commands fail as a call and others answer with an error inside the outcome; both
        // are accepted here. An answer without any error gives an empty message, which does not
        // contain the expected text and so fails the check.
        std::string message = r.ok() ? (*r)["error"].is_object() ? (*r)["error"]["message"].get<std::string>() : ""
                                     : r.message();
        EXPECT_NE(message.find(c.want), std::string::npos) << (r.ok() ? r->dump() : r.message());
    }
    // All three rows remain, and row 4 from the script is missing, so not even the part before the
    // NUL was run.
    EXPECT_EQ(test::psql("select string_agg(v, ',' order by id) from " + t_), "x,y,z");
}

TEST_F(Worksheet, LostConnectionIsDeclaredAndForgotten) {
    // The two passes differ in what is lost: without a transaction the next statement is simply
    // served, and with one the user has to be told first.
    for (bool with_transaction : {false, true}) {
        if (with_transaction) {
            EXPECT_EQ(run("begin")["transactionOpen"], true);
        }
        // The sid is the server process id, which pg_stat_activity and pg_terminate_backend both
        // take below.
        const std::string sid = must_call("worksheet_session_info", base())["sid"];
        // The call blocks until the statement ends, so it runs on a thread of its own while this
        // one ends the server process.
        auto slow = std::async(std::launch::async, [&] { return run("select pg_sleep(20)"); });
        // Ended from outside while the statement runs.
        for (int i = 0; i < 200; ++i) {
            // Ending the process before the sleep has started would test an idle session instead.
            // The loop checks up to 200 times with 10 ms between, about two seconds, and stops as
            // soon as the statement is active.
            if (test::psql("select count(*) from pg_stat_activity where pid = " + sid + " and state = 'active'") == "1") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        test::psql("select pg_terminate_backend(" + sid + ")");
        Json o = slow.get();
        ASSERT_TRUE(o["error"].is_object()) << o.dump();
        EXPECT_EQ(o["connectionLost"], true);
        // The server rolls back the transaction of a process that ends, so nothing can still be
        // open.
        EXPECT_EQ(o["transactionOpen"], false);
        auto next = call("execute_worksheet_statement", [&] {
            Json a = base();
            a["sql"] = "select 1";
            return a;
        }());
        if (with_transaction) {
            // The lost work is reported once, then a new session serves.
            ASSERT_FALSE(next.ok());
            EXPECT_NE(next.message().find("uncommitted changes"), std::string::npos) << next.message();
            next = call("execute_worksheet_statement", [&] {
                Json a = base();
                a["sql"] = "select 1";
                return a;
            }());
        }
        ASSERT_TRUE(next.ok()) << next.message();
        EXPECT_EQ((*next)["result"]["rows"], Json::parse(R"([["1"]])"));
        // A different process id proves that a new session was opened.
        EXPECT_NE(must_call("worksheet_session_info", base())["sid"], sid);
    }
}

// A numeric column's declared precision and scale reach the grid and the
// exports (a workbook shows 1.50, not 1.5).
TEST_F(Worksheet, NumericColumnsCarryTheirScale) {
    Json o = run("select 1.5::numeric(12, 2) a, 1::numeric b, 50::numeric(3, -1) c, 2::int d, 0.5::numeric(1000, 999) e");
    // A numeric without a declaration and an int have neither value, so null must stay distinct
    // from 0. The scale -1 rounds to tens and has to keep its sign, and 1000 is the largest
    // precision PostgreSQL lets a numeric declare.
    const std::tuple<Json, Json> want[] = {{12, 2}, {nullptr, nullptr}, {3, -1}, {nullptr, nullptr}, {1000, 999}};
    const Json& meta = o["result"]["columnMeta"];
    ASSERT_EQ(meta.size(), std::size(want)) << o.dump();
    for (std::size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(meta[i]["precision"], std::get<0>(want[i])) << meta[i].dump();
        EXPECT_EQ(meta[i]["scale"], std::get<1>(want[i])) << meta[i].dump();
    }
}

// A cancel names the run it was given for: one that arrives after its run
// ended leaves the next statement alone; the running one's own stops it.
TEST_F(Worksheet, CancelReachesOnlyTheRunItNames) {
    // Completes under the id "run-1", so that the first cancel below names a run that is already
    // over.
    EXPECT_EQ(run("select 1", {{"executionId", "run-1"}})["error"], nullptr);
    const std::string sid = must_call("worksheet_session_info", base())["sid"];
    struct Case {
        const char* cancel_id;
        const char* sleep;
        bool stopped;
    };
    // Both sleeps run as "run-2". The cancel for "run-1" must answer false and let its two seconds
    // pass; the one for "run-2" must answer true and cut the thirty short.
    for (const Case& c : {Case{"run-1", "2", false}, Case{"run-2", "30", true}}) {
        auto slow = std::async(std::launch::async,
                               [&] { return run(std::string("select pg_sleep(") + c.sleep + ")", {{"executionId", "run-2"}}); });
        bool active = false;
        for (int i = 0; i < 500 && !active; ++i) {
            // The state has to be checked because an idle session still shows its last query. The
            // process id keeps out this very query, whose own text also contains pg_sleep.
            active = test::psql("select count(*) from pg_stat_activity where pid = " + sid +
                                " and state = 'active' and query like '%pg_sleep(%'") == "1";
            if (!active) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(active) << "the sleep never started";
        auto sent = call("cancel_worksheet_execution", {{"sessionId", session()}, {"executionId", c.cancel_id}});
        ASSERT_TRUE(sent.ok()) << sent.message();
        EXPECT_EQ(*sent, Json(c.stopped)) << c.cancel_id;
        Json o = slow.get();
        if (c.stopped) {
            ASSERT_TRUE(o["error"].is_object()) << o.dump();
            EXPECT_EQ(o["error"]["code"], kCancelledCode);
        } else {
            EXPECT_EQ(o["error"], nullptr) << o.dump();
            EXPECT_EQ(o["result"]["rows"].size(), 1u);
        }
        // A cancel stops the statement and not the session; the unchanged process id at the end
        // confirms it.
        EXPECT_EQ(o["connectionLost"], false);
    }
    // Nothing running: a named cancel is a no-op and the session serves on.
    EXPECT_EQ(must_call("cancel_worksheet_execution", {{"sessionId", session()}, {"executionId", "run-2"}}), Json(false));
    EXPECT_EQ(run("select 3")["result"]["rows"], Json::parse(R"([["3"]])"));
    EXPECT_EQ(must_call("worksheet_session_info", base())["sid"], sid);
}

// Manual commit: a read starts no transaction, not even one that writes
// through a function (its write is committed as it runs); a rollback after
// it says that nothing was open instead of claiming to undo it.
TEST_F(Worksheet, ReadsStartNoTransactionAndRollbackSaysSo) {
    test::set_session_settings(profile_.id, false);
    // The function deletes every row from the given id upwards, so the call with 2 removes row 2
    // and leaves one row.
    test::psql("insert into " + t_ + " values (1, 'a'), (2, 'b'); create function " + t_ +
               "_f(int) returns int language sql as 'delete from " + t_ + " where id >= $1 returning 1'");
    Json plain = run("select count(*) from " + t_);
    EXPECT_EQ(plain["transactionOpen"], false);
    EXPECT_EQ(plain["notes"], Json::array());

    Json purge = run("select " + t_ + "_f(2)");
    EXPECT_EQ(purge["error"], nullptr);
    EXPECT_EQ(purge["transactionOpen"], false);
    EXPECT_EQ(test::psql("select count(*) from " + t_), "1");  // committed as it ran
    Json idle = run("rollback");
    EXPECT_EQ(idle["result"]["message"], "No transaction was open: nothing was rolled back.");
    EXPECT_EQ(idle["transactionOpen"], false);
    EXPECT_EQ(test::psql("select count(*) from " + t_), "1");

    // A failing read changes nothing and leaves nothing open.
    Json failed = run("select " + t_ + "_f(1) / 0");
    // The call with 1 would delete row 1 before the division by zero. The error undoes the
    // statement as a whole, its delete included, so the count stays at 1.
    ASSERT_TRUE(failed["error"].is_object());
    EXPECT_EQ(failed["transactionOpen"], false);
    EXPECT_EQ(test::psql("select count(*) from " + t_), "1");

    // After a change the transaction is open, and a read that writes runs inside it, undoable.
    EXPECT_EQ(run("insert into " + t_ + " values (3, 'c')")["transactionOpen"], true);
    Json inside = run("select " + t_ + "_f(1)");
    EXPECT_EQ(inside["error"], nullptr);
    EXPECT_EQ(inside["transactionOpen"], true);
    EXPECT_EQ(run("rollback")["result"]["message"], "Rollback complete.");
    // The transaction held rows 1 and 3 and the function deleted both. The rollback brings row 1
    // back and takes row 3 away, which leaves one.
    EXPECT_EQ(test::psql("select count(*) from " + t_), "1");
}

// What varies between two runs of the same statement.
Json steady(Json o) {
    o["durationMs"] = 0;
    // A failed statement has a null result, and writing a field into it would turn it into an
    // object and spoil the comparison.
    if (o["result"].is_object()) o["result"]["fetchMs"] = 0;
    return o;
}

// Adds the call that sends many statements in one request. Table, session and cleanup come from
// Worksheet, so run() and batch() can be mixed on the same transaction.
class Batch : public Worksheet {
protected:
    // Each statement carries its own options here. extra is merged into the request itself and can
    // add keys such as executionId or replace those set before.
    Json batch(const std::vector<std::string>& sqls, Json extra = Json::object()) const {
        Json a = base();
        a["statements"] = Json::array();
        for (const auto& s : sqls) a["statements"].push_back({{"sql", s}, {"options", {{"pageSize", 50}}}});
        a.update(extra);
        return must_call("execute_worksheet_batch", a);
    }
};

// With manual commit (implicit begin, a savepoint per statement) a batch
// answers what the statements run one by one answer, and ends at the
// first failure.
TEST_F(Batch, AnswersAsStatementsAloneAndEndsAtTheFirstFailure) {
    test::set_session_settings(profile_.id, false);
    const std::vector<std::string> script = {
        "insert into " + t_ + " values (1, 'a')",
        "  insert into " + t_ + " values (2, 'b') returning id, v;",
        "update " + t_ + " set v = 'B' where id = 2",
        "select id, v from " + t_ + " order by id",
        "insert into " + t_ + " values (1, 'again')",
        "insert into " + t_ + " values (3, 'never')",
    };
    std::vector<Json> alone;
    // Only five of the six are run singly: the fifth repeats id 1 and fails, and a batch is
    // expected to stop there.
    for (std::size_t i = 0; i < 5; ++i) alone.push_back(steady(run(script[i], {{"pageSize", 50}})));
    ASSERT_TRUE(alone[4]["error"].is_object());
    // Puts the table back to empty, so that the batch starts from the same state as the single
    // runs.
    EXPECT_EQ(run("rollback")["transactionOpen"], false);

    Json answer = batch(script);
    ASSERT_EQ(answer["outcomes"].size(), 5u) << answer.dump();
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(steady(answer["outcomes"][i]), alone[i]) << script[i];
    // A statement the server rejects is reported in its own outcome. "failure" is kept for one the
    // call refuses to send, so it is null here.
    EXPECT_EQ(answer["failure"], nullptr);
    EXPECT_EQ(answer["cancelled"], false);
    // The transaction goes on after the undone statement.
    Json rest = batch({"insert into " + t_ + " values (3, 'c')", "commit"});
    ASSERT_EQ(rest["outcomes"].size(), 2u);
    EXPECT_EQ(rest["outcomes"][1]["transactionOpen"], false);
    EXPECT_EQ(test::psql("select string_agg(v, ',' order by id) from " + t_), "a,B,c");
}

// The brief answer (shared options, counts as columns) rebuilds to exactly
// the whole answer of the same statements, in both commit modes; whatever
// says more than a count stays whole.
TEST_F(Batch, BriefAnswerRebuildsTheWholeOne) {
    test::psql("create function " + t_ + "_f(n int) returns int language sql as $$ select n $$");
    struct Case {
        std::string sql;
        bool brief;
    };
    // brief marks what can be told by a message, a count and a transaction state. Returned rows, a
    // warning or an error need the whole outcome. The second-last statement repeats id 1 and ends
    // the batch, so the last is never reached.
    const std::vector<Case> cases = {
        {"insert into " + t_ + " values (1, 'a');", true},
        {"  insert into " + t_ + " values (2, 'b') ;; ", true},
        {"\t insert into " + t_ + " values (3, 'c')", true},
        {"\u00a0insert into " + t_ + " values (5, 'e')", false},  // a blank only the server's trim strips
        {"update " + t_ + " set v = 'x' where id > 1", true},
        {"insert into " + t_ + " values (4, 'd') returning id", false},
        {"select count(*) from " + t_, false},
        {"select " + t_ + "_f(1)", false},
        {"do $$ begin raise warning 'careful'; end $$", false},
        {"create index on " + t_ + " (v)", true},
        {"delete from " + t_ + " where id = 4", true},
        {"insert into " + t_ + " values (1, 'dup')", false},
        {"insert into " + t_ + " values (9, 'never')", false},
    };
    std::vector<std::string> sqls;
    for (const auto& c : cases) sqls.push_back(c.sql);
    for (bool auto_commit : {true, false}) {
        SCOPED_TRACE(auto_commit ? "auto-commit" : "manual commit");
        test::set_session_settings(profile_.id, auto_commit);
        auto answer_of = [&](bool brief) {
            // Both answers must come from the same start, an empty table and a new session, or
            // they could not be compared field by field.
            test::psql("truncate " + t_);
            (void)call("close_worksheet_session", {{"sessionId", session()}, {"commit", false}});
            Json a = base();
            a["statements"] = Json::array();
            for (const auto& s : sqls) a["statements"].push_back({{"sql", s}});
            // The options stand once beside the statements, not in each of them, and apply to them
            // all.
            a["options"] = {{"pageSize", 50}};
            if (brief) a["brief"] = true;
            Json answer = must_call("execute_worksheet_batch", a);
            // With manual commit the transaction is still open and holds locks on the table.
            // Without the rollback the truncate of the next call would wait for them.
            if (!auto_commit) (void)run("rollback");
            return answer;
        };
        const Json whole = answer_of(false);
        const Json brief = answer_of(true);
        // Twelve outcomes for thirteen statements: the twelfth is the duplicate and the thirteenth
        // is not run.
        ASSERT_EQ(whole["outcomes"].size(), cases.size() - 1) << whole.dump().substr(0, 400);
        ASSERT_EQ(brief["outcomes"].size(), whole["outcomes"].size());
        EXPECT_EQ(brief["failure"], whole["failure"]);
        EXPECT_EQ(brief["cancelled"], whole["cancelled"]);
        // Indexes the columns, which have entries only for shortened outcomes, while i counts
        // statements. The fourth statement stays whole, so the fifth (i = 4) is found at 3.
        std::size_t at = 0;
        for (std::size_t i = 0; i < whole["outcomes"].size(); ++i) {
            SCOPED_TRACE(sqls[i]);
            const Json& one = brief["outcomes"][i];
            EXPECT_EQ(one.is_null(), cases[i].brief);
            if (!one.is_null()) {
                EXPECT_EQ(steady(one), steady(whole["outcomes"][i]));
                continue;
            }
            // rebuilt as the window rebuilds it
            Json o = steady(whole["outcomes"][i]);
            const Json& b = brief["brief"];
            EXPECT_EQ(b["messages"][at], o["result"]["message"]);
            EXPECT_EQ(b["affectedRows"][at], o["result"]["affectedRows"]);
            // The state packs two flags: 1 for an open transaction and 2 for a failed one. A
            // change under manual commit gives 1, under auto-commit 0.
            EXPECT_EQ(b["states"][at], (o["transactionOpen"] == true ? 1 : 0) + (o["transactionFailed"] == true ? 2 : 0));
            // The brief answer leaves out the SQL, and the receiver cuts it from its own copy with
            // brief_text. That works only where this cut agrees with the server's, so the text
            // behind a no-break space is sent whole.
            EXPECT_EQ(o["result"]["sql"], std::string(brief_text(sqls[i])));
            EXPECT_EQ(o["result"]["pageSize"], 50);
            ++at;
        }
        // Each column holds exactly one entry per shortened outcome, six here, with none left
        // over.
        EXPECT_EQ(brief["brief"]["messages"].size(), at);
        EXPECT_EQ(brief["brief"]["durationMs"].size(), at);
    }
}

// Inside a transaction a long batch travels in exchanges of many statements.
// Whatever comes after a failing statement must not take effect: nextval
// is not undone by a rollback, so the sequence shows every statement the
// server ran. A warning belongs to the statement that raised it.
TEST_F(Batch, NothingAfterAFailureInOneExchangeTakesEffect) {
    test::set_session_settings(profile_.id, false);
    test::psql("create sequence " + t_ + "_s");
    // fail_at is the place of the duplicate and warn_at that of the warning. In all cases but one
    // the warning comes first; with 257 and 300 it lies behind the failure and must not show up.
    struct Case {
        std::size_t fail_at, warn_at;
    };
    const std::size_t n = 600;
    for (const Case c : {Case{1, 0}, Case{150, 149}, Case{255, 2}, Case{256, 255}, Case{257, 300}, Case{599, 598}}) {
        SCOPED_TRACE(c.fail_at);
        // With false as its last argument, setval makes the next nextval return 1, so after k
        // calls last_value is k. The row with id -1 is there for the failing insert to collide
        // with.
        test::psql("truncate " + t_ + "; insert into " + t_ + " values (-1, 'there'); select setval('" + t_ + "_s', 1, false)");
        std::vector<std::string> sqls;
        for (std::size_t i = 0; i < n; ++i) {
            if (i == c.fail_at) sqls.push_back("insert into " + t_ + " values (-1, 'duplicate')");
            else if (i == c.warn_at)
                sqls.push_back("do $$ begin perform nextval('" + t_ + "_s'); raise warning 'careful %', " +
                               std::to_string(i) + "; end $$");
            else
                sqls.push_back(fmt::format("insert into {} values ({}, 'r' || nextval('{}_s'))", t_, i, t_));
        }
        Json answer = batch(sqls);
        const Json& outcomes = answer["outcomes"];
        ASSERT_EQ(outcomes.size(), c.fail_at + 1) << answer.dump().substr(0, 400);
        const Json& failed = outcomes.back();
        ASSERT_TRUE(failed["error"].is_object());
        EXPECT_EQ(failed["notes"], Json::array({kUndoneNote}));
        EXPECT_EQ(failed["transactionOpen"], true);
        EXPECT_EQ(failed["transactionFailed"], false);
        for (std::size_t i = 0; i < c.fail_at; ++i) {
            const Json& o = outcomes[i];
            ASSERT_EQ(o["error"], nullptr) << i;
            EXPECT_EQ(o["transactionOpen"], true) << i;
            const std::string warned = i == c.warn_at ? "WARNING: careful " + std::to_string(i) : "";
            EXPECT_EQ(o["notes"].empty() ? "" : o["notes"][0].get<std::string>().substr(0, warned.size()), warned) << i;
        }
        EXPECT_EQ(run("commit")["transactionOpen"], false);
        // One row was there before, each statement ahead of the failure adds one, and the warning
        // adds none. For 150 and 149 that is 1 + 150 - 1 = 150; for 257 and 300 it is 1 + 257 =
        // 258.
        EXPECT_EQ(test::psql("select count(*) from " + t_), std::to_string(1 + c.fail_at - (c.warn_at < c.fail_at ? 1 : 0)));
        // One number per statement before the failure and none after it. A later statement that
        // ran would show here even if its row had been undone.
        EXPECT_EQ(test::psql("select last_value from " + t_ + "_s"), std::to_string(c.fail_at));
    }
    // The sequence does not belong to the table, so dropping the table in TearDown would leave it
    // behind.
    test::psql("drop sequence " + t_ + "_s");
}

// A statement the call refuses ends the batch with its text; what ran before stays answered.
TEST_F(Batch, CallRefusalEndsTheBatch) {
    Json answer = batch({"insert into " + t_ + " values (1, 'a')", std::string("select 'a\0b'", 11), "select 1"});
    // The refused statement has no outcome of its own, only the text in "failure". The insert
    // before it was committed under auto-commit and stays.
    ASSERT_EQ(answer["outcomes"].size(), 1u);
    EXPECT_EQ(answer["failure"], db::conn::kNulInSql);
    EXPECT_EQ(test::psql("select count(*) from " + t_), "1");
    // An empty batch is valid and answers an empty list.
    EXPECT_EQ(batch({})["outcomes"], Json::array());
}

TEST_F(Batch, LockedConnectionRefusesWhatWrites) {
    test::psql("insert into " + t_ + " values (1, 'kept'); create function " + t_ +
               "_f(n int) returns int language sql as $$ update " + t_ + " set v = 'changed' where id = n returning id $$");
    // Built by hand because batch() gives its statements a page size only, and locked has to be
    // set on each one.
    Json a = base();
    a["statements"] = Json::array();
    for (const std::string& s : {"select v from " + t_, "select " + t_ + "_f(1)", "update " + t_ + " set v = 'x'"})
        a["statements"].push_back({{"sql", s}, {"options", {{"locked", true}}}});
    Json answer = must_call("execute_worksheet_batch", a);
    // The hidden write is refused as an outcome with an error, which ends the batch, so the open
    // update behind it is not even answered.
    ASSERT_EQ(answer["outcomes"].size(), 2u) << answer.dump();
    EXPECT_EQ(answer["outcomes"][0]["result"]["rows"], Json::parse(R"([["kept"]])"));
    const std::string refusal = answer["outcomes"][1]["error"]["message"];
    EXPECT_EQ(refusal.rfind("This protected connection is read-only until you unlock it", 0), 0u) << refusal;
    EXPECT_EQ(test::psql("select v from " + t_), "kept");
}

// A cancel of the run stops the statement in progress, or, between two
// statements, the ones after it; another run's id stops nothing.
TEST_F(Batch, CancelStopsOnlyItsOwnBatch) {
    const std::string sid = must_call("worksheet_session_info", base())["sid"];
    // 3000 sleeps of 2 ms last at least six seconds, long enough for the second cancel to find the
    // batch still running.
    std::vector<std::string> many(3000, "select pg_sleep(0.002)");
    // The long sleep in front makes sure that the first cancel meets a statement in progress.
    many.insert(many.begin(), "select pg_sleep(30)");
    auto running = std::async(std::launch::async, [&] { return batch(many, {{"executionId", "b-1"}}); });
    bool active = false;
    for (int i = 0; i < 500 && !active; ++i) {
        active = test::psql("select count(*) from pg_stat_activity where pid = " + sid +
                            " and state = 'active' and query like '%pg_sleep(30)%'") == "1";
        if (!active) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(active) << "the sleep never started";
    EXPECT_EQ(must_call("cancel_worksheet_execution", {{"sessionId", session()}, {"executionId", "b-2"}}), Json(false));
    EXPECT_EQ(must_call("cancel_worksheet_execution", {{"sessionId", session()}, {"executionId", "b-1"}}), Json(true));
    Json first = running.get();
    // The cancelled sleep is the only outcome, so the cancel ended the batch and not just that
    // statement.
    ASSERT_EQ(first["outcomes"].size(), 1u) << first.dump().substr(0, 400);
    EXPECT_EQ(first["outcomes"][0]["error"]["code"], kCancelledCode);

    // Between statements: the batch ends early, the session serves on.
    many.erase(many.begin());
    running = std::async(std::launch::async, [&] { return batch(many, {{"executionId", "b-3"}}); });
    for (int i = 0; i < 500; ++i) {
        // The state is not checked this time, as the session may be between two of the short
        // statements at that moment.
        if (test::psql("select count(*) from pg_stat_activity where pid = " + sid + " and query like '%pg_sleep(0.002)%'") == "1") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(must_call("cancel_worksheet_execution", {{"sessionId", session()}, {"executionId", "b-3"}}), Json(true));
    Json second = running.get();
    const Json& outcomes = second["outcomes"];
    EXPECT_LT(outcomes.size(), many.size());
    // The cancel may land inside a short sleep or between two of them. In the first case the last
    // outcome carries kCancelledCode, in the second "cancelled" is true; which one happens is a
    // matter of timing, so either will do.
    const bool stopped_inside = !outcomes.empty() && outcomes.back()["error"].is_object() &&
                                outcomes.back()["error"]["code"] == kCancelledCode;
    EXPECT_TRUE(second["cancelled"] == true || stopped_inside) << second.dump().substr(0, 400);
    EXPECT_EQ(run("select 3")["result"]["rows"], Json::parse(R"([["3"]])"));
}

}  // namespace
}  // namespace tazlo::worksheet::execution
