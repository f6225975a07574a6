/*
 * Tests the registry of worksheet sessions against a real server: acquiring a session by id,
 * replacing it, closing, cancelling, abandoning and idle maintenance. The recurring rule is that
 * uncommitted work is not lost without word: a session holding some is kept, or the caller gets an
 * error. Tests change a session's state under its run lock, end its backend from outside where
 * needed, and then ask which session the registry holds. The registry, the pool and the settings
 * generation are shared by the whole process, so tests use ids of their own and look for those in
 * reports.
 */
#include "session/manager/manager.h"
#include "app/app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <future>
#include <thread>

#include "db/pool/pool.h"
#include "lib/dispatcher.h"
#include "preferences/session/session.h"
#include "support/fixtures.h"
#include "support/pg_profile.h"

namespace tazlo::session::manager {
namespace {

using namespace std::chrono_literals;

connection::model::Connection profile(const std::string& id) {
    // Fixed ids: the tests name their sessions after them.
    auto p = test::pg_profile();
    p.id = id;
    p.name = "fixture";
    p.ssl_mode = "disable";
    return p;
}

// Uses EXPECT because ASSERT cannot leave a function that returns a value. It gives null on
// failure, so callers assert the pointer before using it.
SessionPtr must_acquire(const std::string& id, const connection::model::Connection& p) {
    auto s = acquire(id, p);
    EXPECT_TRUE(s.ok()) << s.message();
    return s.ok() ? *s : nullptr;
}

// Runs SQL on the session as a statement runner does (under the run lock),
// keeping the connection's flag as given.
void run(const SessionPtr& s, const std::string& sql, std::optional<bool> flag = std::nullopt) {
    // The lock covers the batch, the flag and the refresh together, so nobody sees the session
    // between the statement and its recorded state. A failing ASSERT leaves this helper but not
    // the calling test.
    auto lock = s->lock_run();
    auto done = s->conn->batch(sql);
    ASSERT_TRUE(done.ok()) << done.message();
    if (flag) s->conn->transaction_open.store(*flag);
    s->refresh_transaction_state();
}

// Ends the session's backend from another connection and waits up to about 2 seconds (100 times 20
// ms) for it to vanish. The client side is not told, so the session object still looks connected
// until something uses it.
void terminate(const SessionPtr& s) {
    test::psql("select pg_terminate_backend(" + std::to_string(s->conn->backend_pid()) + ")");
    // The server ends the backend asynchronously.
    for (int i = 0; i < 100; ++i) {
        if (test::psql("select count(*) from pg_stat_activity where pid = " +
                       std::to_string(s->conn->backend_pid())) == "0")
            break;
        std::this_thread::sleep_for(20ms);
    }
}

// Other tests of this program may have sessions registered too.
bool holds(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Goes the way the window goes, with argument checks and JSON answers; other tests call the
// functions directly.
Result<Json> call(const std::string& name, Json args) { return tazlo::app::dispatcher().call(name, std::move(args)); }

const std::string kLostStart = "The database session of this window ended while it had uncommitted changes";

// Two profiles with the same login text can share a live session. Password and initial SQL are
// therefore left out of it, and blanks and case in the host do not matter.
TEST(WorksheetSessions, LoginIdentity) {
    connection::model::Connection a;
    a.type = "Basic";
    a.hostname = " DB.example ";
    a.port = "5432";
    a.username = "Alice";
    a.password = "one";
    auto b = a;
    b.password = "two";
    b.hostname = "db.EXAMPLE";
    b.init_sql = "set x = 1";
    EXPECT_EQ(login_of(a), login_of(b));
    // The length is given because the text contains NULs: 6 + 11 + 5 + 2 + 6 = 30. Empty fields
    // keep their NUL, so values cannot slide into a neighbouring field. The literal is split
    // before 5432 since "\0" followed by digits would be read as one octal escape.
    EXPECT_EQ(login_of(a), std::string("basic\0db.example\0" "5432\0\0\0alice\0", 30));
    struct Change {
        const char* what;
        // A lambda without captures converts to this plain function pointer.
        void (*apply)(connection::model::Connection&);
    };
    // Each entry changes one field, so a field missing from the login text fails under its own
    // name.
    const Change changes[] = {
        {"user", [](auto& p) { p.username = "bob"; }},
        {"host", [](auto& p) { p.hostname = "other"; }},
        {"port", [](auto& p) { p.port = "5433"; }},
        {"database", [](auto& p) { p.database = "d"; }},
        {"uri", [](auto& p) { p.uri = "postgres://x"; }},
        {"ssl mode", [](auto& p) { p.ssl_mode = "require"; }},
        {"type", [](auto& p) { p.type = "URI"; }},
    };
    for (const auto& c : changes) {
        auto p = a;
        c.apply(p);
        EXPECT_NE(login_of(p), login_of(a)) << c.what;
    }
}

TEST(WorksheetSessions, LostChangesMessage) {
    const std::string base =
        "The database session of this window ended while it had uncommitted changes, so the database rolled "
        "them back. Nothing was committed: run the statements again, then commit.";
    // The server's message adds its first line, trimmed. In "  \r\nmore" that line is blank, so
    // nothing is added; " FATAL: gone \r\nDETAIL: x" gives "FATAL: gone".
    EXPECT_EQ(lost_changes_message(""), base);
    EXPECT_EQ(lost_changes_message("  \r\nmore"), base);
    EXPECT_EQ(lost_changes_message(" FATAL: gone \r\nDETAIL: x"), base + "\n\nDatabase error: FATAL: gone");
}

// A session that ends while it holds uncommitted changes is reported once,
// whoever notices it first; one without changes is replaced silently.
TEST(WorksheetSessions, LostSessionsReportedOnce) {
    TAZLO_REQUIRE_PG();
    // Who notices the dead session first: the next acquire, the keep-alive ping, or a statement
    // runner whose connection broke.
    enum class Finder { Acquire, Maintain, Forget };
    struct Case {
        const char* name;
        Finder finder;
        bool with_changes;
        const char* logged;  // the log line's text after the session id
    };
    const Case cases[] = {
        {"acquire finds it dead, with changes", Finder::Acquire, true, "ended (with uncommitted changes): "},
        {"acquire finds it dead, no changes", Finder::Acquire, false,
         "ended (no uncommitted changes), a new one is opened: "},
        {"keep-alive finds it dead, with changes", Finder::Maintain, true, "ended (with uncommitted changes): "},
        {"keep-alive finds it dead, no changes", Finder::Maintain, false, "ended (no uncommitted changes): "},
        {"runner forgets it, with changes", Finder::Forget, true,
         "ended (with uncommitted changes): server closed the connection unexpectedly"},
    };
    test::ScopedHome home;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "lost:" + std::to_string(n++);
        const auto p = profile("lost");
        auto s = must_acquire(id, p);
        ASSERT_TRUE(s);
        // The rows are inserted but not committed, and the flag is set as a runner would leave it.
        if (c.with_changes) run(s, "begin; create temp table t(a int); insert into t values (1)", true);
        // Read before the backend is ended; a different pid later proves that a new session was
        // opened.
        const int old_pid = s->conn->backend_pid();
        terminate(s);
        if (c.finder == Finder::Maintain) {
            // With a keep-alive limit of 0 ms any idle session is due for a ping, and no closing
            // limit is given. For Finder::Acquire nothing happens here, as the acquire below is
            // the one to find out.
            auto report = maintain(0ms, std::nullopt);
            EXPECT_TRUE(holds(report.lost, id));
        } else if (c.finder == Finder::Forget) {
            forget(id, "server closed the connection unexpectedly");
        }
        s.reset();
        // This acquire delivers the loss, even if maintenance or forget has already removed the
        // session. Without changes it simply returns a new session.
        auto first = acquire(id, p);
        if (c.with_changes) {
            ASSERT_FALSE(first.ok());
            EXPECT_EQ(first.message().rfind(kLostStart, 0), 0u) << first.message();
            EXPECT_NE(first.message().find("\n\nDatabase error: "), std::string::npos) << first.message();
        } else {
            ASSERT_TRUE(first.ok()) << first.message();
            EXPECT_NE((*first)->conn->backend_pid(), old_pid);
        }
        // The loss has been told, so the same call now works. A report that was not cleared would
        // lock the window out.
        auto second = acquire(id, p);
        ASSERT_TRUE(second.ok()) << second.message();
        EXPECT_NE((*second)->conn->backend_pid(), old_pid);
        EXPECT_FALSE((*second)->had_transaction.load());
    }
    std::ifstream in(home.data() / "tazlo-community" / "tazlo.log");
    std::stringstream log;
    log << in.rdbuf();
    // Counts again from 0 to rebuild the ids: the first case must have logged " WARN [session
    // lost:0] ended (with uncommitted changes): ".
    n = 0;
    for (const auto& c : cases) {
        const std::string line = " WARN [session lost:" + std::to_string(n++) + "] " + c.logged;
        EXPECT_NE(log.str().find(line), std::string::npos) << line << "\n" << log.str();
    }
}

// No acquire path drops a session that holds uncommitted work: an open
// transaction (even one that only read: BEGIN; SELECT 1, with the runners'
// flag left clear) keeps its session or refuses; without one the session is
// replaced.
TEST(WorksheetSessions, UncommittedWorkIsNeverReplacedSilently) {
    TAZLO_REQUIRE_PG();
    // Four ways in which the profile or settings of an acquire can differ from those the session
    // was opened with.
    enum class Change { Password, Settings, Login, Profile };
    struct Case {
        const char* name;
        Change change;
        bool open;
        bool same_session;  // else: a new one, or the refusal when open
    };
    // Open work has two right outcomes, keeping the session or refusing. A changed password or
    // changed settings keep it, while another login or profile refuses. When idle, all but the
    // password change lead to a new session.
    const Case cases[] = {
        {"password only, open", Change::Password, true, true},
        {"password only, idle", Change::Password, false, true},
        {"settings changed, open", Change::Settings, true, true},
        {"settings changed, idle", Change::Settings, false, false},
        {"login changed, open", Change::Login, true, false},
        {"login changed, idle", Change::Login, false, false},
        {"other profile, open", Change::Profile, true, false},
        {"other profile, idle", Change::Profile, false, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "keep:" + std::to_string(n++);
        auto p = profile("keep");
        auto s = must_acquire(id, p);
        ASSERT_TRUE(s);
        if (c.open) run(s, "BEGIN; SELECT 1");  // the flag stays clear
        EXPECT_EQ(has_transaction(id), c.open);

        auto q = p;
        switch (c.change) {
        // The password is not part of the login, so a live session goes on without using it.
        case Change::Password: q.password = "not used by a live session"; break;
        // Has the effect of a settings push: sessions set up before it are now out of date.
        case Change::Settings: db::conn::SETUP_GENERATION.fetch_add(1); break;
        // Another host text makes another login, wherever the name leads.
        case Change::Login: q.hostname = "localhost"; break;
        // The login stays the same here; the different profile id alone is what counts.
        case Change::Profile: q.id = "keep-other"; break;
        }
        auto again = acquire(id, q);
        if (c.same_session) {
            ASSERT_TRUE(again.ok()) << again.message();
            EXPECT_EQ(*again, s);
        } else if (c.open) {
            ASSERT_FALSE(again.ok());
            EXPECT_EQ(again.message(), kChangedWithChanges);
            // The refusal leaves the old session registered with its transaction open, so the user
            // can still commit or roll back and try again.
            EXPECT_EQ(registered(id), s);
            EXPECT_TRUE(has_transaction(id));
        } else {
            ASSERT_TRUE(again.ok()) << again.message();
            EXPECT_NE(*again, s);
            EXPECT_EQ(registered(id), *again);
        }
        (void)close(id, false);
    }
}

// A session of its own for one piece of work becomes an idle pooled session
// of the profile (no new connect) when one is there and still answers; a
// registered id keeps its session.
TEST(WorksheetSessions, OwnSessionTakesAnIdlePooledOne) {
    TAZLO_REQUIRE_PG();
    auto p = profile("own-session");
    // Puts one session of the profile into the pool and returns its backend's pid, which later
    // identifies it. It gives 0 on failure.
    auto pooled_pid = [&] {
        auto pid = db::pool::with_pooled(p, true, [](db::conn::DbConn& c) { return c.scalar("select pg_backend_pid()"); });
        EXPECT_TRUE(pid.ok() && *pid) << pid.message();
        return pid.ok() && *pid ? std::stoi(**pid) : 0;
    };
    enum class Idle { None, Alive, Ended };
    struct Case {
        const char* what;
        Idle idle;
        bool taken;  // the session is the pooled one
    };
    for (const Case& c : {Case{"no idle session", Idle::None, false}, Case{"an idle session", Idle::Alive, true},
                          Case{"an idle session the server ended", Idle::Ended, false}}) {
        // Empties the pool so that a session left by the case before cannot be taken in this one.
        db::pool::forget(p.id);
        int pid = c.idle == Idle::None ? 0 : pooled_pid();
        if (c.idle == Idle::Ended) {
            test::psql("select pg_terminate_backend(" + std::to_string(pid) + ")");
            // the server ends the backend asynchronously
            for (int i = 0; i < test::slow(250); ++i) {
                if (test::psql("select count(*) from pg_stat_activity where pid = " + std::to_string(pid)) == "0") break;
                std::this_thread::sleep_for(20ms);
            }
        }
        const std::string id = p.id + ":import-" + std::to_string(static_cast<int>(c.idle));
        auto s = acquire_own(id, p);
        ASSERT_TRUE(s.ok()) << c.what << ": " << s.message();
        // Without an idle session pid is 0, which no backend has, so the comparison is false as
        // that case wants.
        EXPECT_EQ((*s)->conn->backend_pid() == pid, c.taken) << c.what;
        // Zero in each case for a different reason: there was none, it was taken out of the pool,
        // or it was found dead and dropped.
        EXPECT_EQ(db::pool::idle_count_of(p.id), 0u) << c.what;
        EXPECT_TRUE((*s)->conn->is_alive().ok()) << c.what;
        // The id is registered by now, so asking again returns that session and opens no second
        // one.
        auto again = acquire_own(id, p);
        ASSERT_TRUE(again.ok()) << again.message();
        EXPECT_EQ(*again, *s) << c.what;
        EXPECT_TRUE(close(id, false).ok());
    }
    db::pool::forget(p.id);
}

TEST(WorksheetSessions, BusySessionIsAnsweredAsItIs) {
    TAZLO_REQUIRE_PG();
    const auto p = profile("busy");
    auto s = must_acquire("busy:1", p);
    ASSERT_TRUE(s);
    // Held by the test's own thread, so an acquire or maintain that waited for the run lock would
    // hang here.
    auto lock = s->lock_run();
    // Outdated settings and a dead backend are two reasons to replace an idle session. Neither may
    // count while a statement is running: its runner will notice the broken connection by itself.
    db::conn::SETUP_GENERATION.fetch_add(1);
    terminate(s);
    auto again = acquire("busy:1", p);
    ASSERT_TRUE(again.ok()) << again.message();
    EXPECT_EQ(*again, s);
    // Maintenance leaves it alone as well.
    auto report = maintain(0ms, 0ms);
    EXPECT_FALSE(holds(report.closed, "busy:1"));
    EXPECT_FALSE(holds(report.lost, "busy:1"));
    EXPECT_EQ(registered("busy:1"), s);
}

TEST(WorksheetSessions, CancelRunningStatement) {
    TAZLO_REQUIRE_PG();
    auto s = must_acquire("cancel:1", profile("cancel"));
    ASSERT_TRUE(s);
    // A statement blocks its thread, so it runs on a second one while this thread cancels. It
    // holds the run lock for the whole time, which means the cancel must work without that lock.
    auto sleeper = std::async(std::launch::async, [&] {
        auto lock = s->lock_run();
        return s->conn->batch("select pg_sleep(20)");
    });
    // A cancel sent before the statement has started would hit nothing. The poll compares the
    // whole query text, so it does not count itself.
    for (int i = 0; i < 100; ++i) {
        if (test::psql("select count(*) from pg_stat_activity where query = 'select pg_sleep(20)'") == "1") break;
        std::this_thread::sleep_for(20ms);
    }
    auto answer = call("cancel_worksheet_execution", {{"sessionId", "cancel:1"}});
    ASSERT_TRUE(answer.ok()) << answer.message();
    EXPECT_EQ(*answer, Json(true));
    // Ten seconds is well below the 20 the statement would sleep, so being ready by then means the
    // cancel ended it.
    ASSERT_EQ(sleeper.wait_for(10s), std::future_status::ready);
    auto ended = sleeper.get();
    ASSERT_FALSE(ended.ok());
    EXPECT_NE(ended.message().find("canceling statement due to user request"), std::string::npos)
        << ended.message();
    // The session stays and works.
    EXPECT_EQ(registered("cancel:1"), s);
    // Cancelling ends the statement and not the session, which must take new ones.
    run(s, "select 1");

    auto unknown = call("cancel_worksheet_execution", {{"sessionId", "cancel:none"}});
    ASSERT_TRUE(unknown.ok());
    // Nothing to cancel is an answer of false, not an error.
    EXPECT_EQ(*unknown, Json(false));
}

// Closing while a statement runs cancels it, waits for the runner to finish
// (it rolls back to its statement savepoint), then commits or rolls back.
TEST(WorksheetSessions, CloseDuringRunningStatement) {
    TAZLO_REQUIRE_PG();
    test::psql("drop table if exists close_rows; create table close_rows(a int)");
    struct Case {
        bool commit;
        const char* rows;
    };
    const Case cases[] = {{true, "1"}, {false, "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commit ? "commit" : "rollback");
        test::psql("truncate close_rows");
        const std::string id = std::string("close:") + (c.commit ? "c" : "r");
        auto s = must_acquire(id, profile("close"));
        ASSERT_TRUE(s);
        // The row is inserted in an open transaction before the slow statement starts. Its fate
        // depends on the close alone.
        run(s, "begin", true);
        run(s, "insert into close_rows values (1)");
        // Plays the part of a statement runner. The cancel makes the transaction fail, and the
        // rollback to the savepoint repairs it; without that step a commit could not keep the row.
        auto runner = std::async(std::launch::async, [&] {
            auto lock = s->lock_run();
            (void)s->conn->batch("savepoint tazlo_statement");
            // 20.5 instead of the 20 of the cancel test, so the poll below finds this statement
            // and no other.
            auto r = s->conn->batch("select pg_sleep(20.5)");
            (void)s->conn->batch("rollback to savepoint tazlo_statement");
            return r;
        });
        for (int i = 0; i < 100; ++i) {
            if (test::psql("select count(*) from pg_stat_activity where query = 'select pg_sleep(20.5)'") == "1")
                break;
            std::this_thread::sleep_for(20ms);
        }
        // Returns once the statement has been cancelled, its runner has let go of the lock and the
        // transaction has ended.
        auto closed = call("close_worksheet_session", {{"sessionId", id}, {"commit", c.commit}});
        ASSERT_TRUE(closed.ok()) << closed.message();
        EXPECT_EQ(*closed, Json(nullptr));
        // The runner lets go of the run lock just before its result is stored.
        ASSERT_EQ(runner.wait_for(5s), std::future_status::ready);
        EXPECT_FALSE(runner.get().ok());
        EXPECT_EQ(registered(id), nullptr);
        // Counted from another connection: the row is there after a commit and gone after a
        // rollback.
        EXPECT_EQ(test::psql("select count(*) from close_rows"), c.rows);
    }
    test::psql("drop table close_rows");
}

TEST(WorksheetSessions, CommitOfFailedTransactionIsNotSuccess) {
    TAZLO_REQUIRE_PG();
    auto s = must_acquire("failed:1", profile("failed"));
    ASSERT_TRUE(s);
    run(s, "begin", true);
    {
        auto lock = s->lock_run();
        // Uses the connection directly because run() asserts success, and the error is wanted
        // here. It puts the transaction into its failed state.
        EXPECT_FALSE(s->conn->batch("select 1/0").ok());
    }
    // PostgreSQL answers COMMIT in a failed transaction with a rollback and no error. The close
    // therefore has to notice this itself and report that nothing was committed.
    auto closed = close("failed:1", true);
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.message(), kCommitOfFailedTransaction);
    // The session is gone although the close reported a failure; a retry would have nothing left
    // to commit.
    EXPECT_EQ(registered("failed:1"), nullptr);
    // Unknown ids close quietly.
    EXPECT_TRUE(close("failed:none", true).ok());
}

TEST(WorksheetSessions, IdleMaintenance) {
    TAZLO_REQUIRE_PG();
    // Three sessions that differ in one respect: no work, an open transaction, and a statement in
    // progress.
    auto idle = must_acquire("idle:plain", profile("idle"));
    auto open = must_acquire("idle:open", profile("idle"));
    auto busy = must_acquire("idle:busy", profile("idle"));
    ASSERT_TRUE(idle && open && busy);
    run(open, "begin; select 1", true);

    // Zero seconds turns a limit off. With both off nothing is pinged or closed, however long it
    // has been idle.
    auto none = call("maintain_worksheet_sessions", {{"keepAliveSeconds", 0}, {"closeAfterSeconds", 0}});
    ASSERT_TRUE(none.ok()) << none.message();
    EXPECT_EQ(none->dump(), R"({"closed":[],"lost":[]})");

    // Not idle long enough: nothing happens.
    auto early = maintain(1h, 1h);
    EXPECT_TRUE(early.closed.empty() && early.lost.empty());

    auto lock = busy->lock_run();
    // Makes the sessions idle for longer than the 10 ms limits used next.
    std::this_thread::sleep_for(30ms);
    auto report = maintain(10ms, 10ms);
    // Of the three, just the plain one may be closed. Closing the open one would roll back its
    // transaction, and the busy one is in use.
    EXPECT_TRUE(holds(report.closed, "idle:plain"));
    EXPECT_FALSE(holds(report.closed, "idle:open"));
    EXPECT_FALSE(holds(report.closed, "idle:busy"));
    EXPECT_TRUE(report.lost.empty());
    EXPECT_EQ(registered("idle:plain"), nullptr);
    EXPECT_EQ(registered("idle:open"), open);
    EXPECT_EQ(registered("idle:busy"), busy);
    // Released before the next round; the busy session no longer matters to the checks that
    // follow.
    lock.unlock();

    // The open one is still pinged: once its server session is gone it is
    // reported lost, and its next acquire tells of the lost changes.
    terminate(open);
    auto later = maintain(10ms, 10ms);
    EXPECT_TRUE(holds(later.lost, "idle:open"));
    auto after = acquire("idle:open", profile("idle"));
    ASSERT_FALSE(after.ok());
    EXPECT_EQ(after.message().rfind(kLostStart, 0), 0u);
}

// The disconnect sequence closes the sessions of exactly that profile id and
// forgets its pooled sessions, also when a commit fails.
TEST(WorksheetSessions, CloseConnectionSessionsByExactId) {
    TAZLO_REQUIRE_PG();
    // "ab" is a prefix of "abc", so matching ids by their beginning would also close the sessions
    // of the other profile.
    auto ab = must_acquire("ab:1", profile("ab"));
    auto ab2 = must_acquire("ab:2", profile("ab"));
    auto abc = must_acquire("abc:1", profile("abc"));
    ASSERT_TRUE(ab && ab2 && abc);
    for (const char* id : {"ab", "abc"}) {
        // Leaves one idle pooled session for each of the two profiles.
        auto pooled = db::pool::with_pooled(profile(id), true, [](db::conn::DbConn& c) { return c.batch("select 1"); });
        ASSERT_TRUE(pooled.ok()) << pooled.message();
    }
    ASSERT_EQ(db::pool::idle_count_of("ab"), 1u);
    // A failed transaction on one of them: its commit fails, the rest goes on.
    run(ab, "begin", true);
    {
        auto lock = ab->lock_run();
        EXPECT_FALSE(ab->conn->batch("select 1/0").ok());
    }

    auto done = call("close_connection_sessions", {{"connectionId", "ab"}, {"commit", true}});
    // The error of the failed commit is returned after the sequence has run to its end: ab:2 and
    // the pool are cleared as well.
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.message(), kCommitOfFailedTransaction);
    EXPECT_EQ(registered("ab:1"), nullptr);
    EXPECT_EQ(registered("ab:2"), nullptr);
    EXPECT_EQ(registered("abc:1"), abc);
    EXPECT_EQ(db::pool::idle_count_of("ab"), 0u);
    EXPECT_EQ(db::pool::idle_count_of("abc"), 1u);

    EXPECT_EQ(*call("worksheet_transaction_state", {{"sessionId", "abc:1"}}), Json(false));
    // An unknown id is answered like a session without a transaction.
    EXPECT_EQ(*call("worksheet_transaction_state", {{"sessionId", "none:1"}}), Json(false));
    EXPECT_EQ(*call("abandon_worksheet_session", {{"sessionId", "abc:1"}}), Json(nullptr));
    EXPECT_EQ(registered("abc:1"), nullptr);
    // Abandoning an id that is already gone gives the same answer, so a window may repeat the
    // call.
    EXPECT_EQ(*call("abandon_worksheet_session", {{"sessionId", "abc:1"}}), Json(nullptr));
    db::pool::forget("abc");
}

// Needs no server: the arguments are checked before any session is looked up.
TEST(WorksheetSessions, CommandArguments) {
    struct Case {
        const char* command;
        const char* args;
        const char* want;
    };
    const Case cases[] = {
        {"close_worksheet_session", R"({"sessionId":"x"})", "command close_worksheet_session missing required key commit"},
        {"maintain_worksheet_sessions", R"({"keepAliveSeconds":-1,"closeAfterSeconds":0})", "keepAliveSeconds"},
        {"cancel_worksheet_execution", R"({})", "command cancel_worksheet_execution missing required key sessionId"},
    };
    for (const auto& c : cases) {
        auto r = call(c.command, Json::parse(c.args));
        ASSERT_FALSE(r.ok()) << c.command;
        // A substring test, since for the negative number it is enough that the message names the
        // argument.
        EXPECT_NE(r.message().find(c.want), std::string::npos) << r.message();
    }
}

}  // namespace
}  // namespace tazlo::session::manager
