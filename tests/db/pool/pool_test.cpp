/*
 * Tests the session pool from its key up to its behaviour on a live server. key() joins the
 * connection's id, login, fingerprint and setup generation, and a session is handed on only under
 * an equal key. changes_session judges the SQL by its words, the caller passes the verdict to
 * with_pooled, and the pool looks on the server for what the words did not show. Reuse is seen
 * through backend process ids and the idle counts. Tests that need the server ask for it first
 * with TAZLO_REQUIRE_PG.
 */
#include "db/pool/pool.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

#include "preferences/session/session.h"
#include "support/pg_profile.h"

namespace tazlo::db::pool {
namespace detail {
// Declared here by hand to reach the internal hash; the name, namespace and parameter must match
// the definition, or the test will not link.
std::uint64_t siphash13(std::string_view data);
}
namespace {

using connection::model::Connection;

TEST(PoolKey, SipHashAndFingerprint) {
    // Reference values of SipHash-1-3 with zero keys.
    EXPECT_EQ(detail::siphash13("abc"), 0xc03bc3a0042630f2ULL);
    EXPECT_EQ(detail::siphash13("abcdefgh12345"), 0xd5e575d748e96ec0ULL);
    // Mixed case and stray spaces are put in on purpose: " DB.example " must come out as
    // db.example, Basic as basic and App as app.
    Connection base;
    base.id = "ab";
    base.name = "n";
    base.type = "Basic";
    base.hostname = " DB.example ";
    base.port = "5432";
    base.username = "App";
    base.password = "pw";
    auto k = key(base);
    // id, login, fingerprint, generation
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Runs one step past the last character so that the final part, which has no NUL after it, is
    // stored too. For the first part, the NUL at index 2 gives substr(0, 2), "ab", and start moves
    // to 3.
    for (std::size_t i = 0; i <= k.size(); ++i)
        if (i == k.size() || k[i] == '\0') {
            parts.push_back(k.substr(start, i - start));
            start = i + 1;
        }
    // Stops the test on a wrong count, since parts[8] is read below.
    ASSERT_EQ(parts.size(), 10u);
    EXPECT_EQ(parts, (std::vector<std::string>{"ab", "basic", "db.example", "5432", "", "", "app", "",
                                               fmt::format("{:x}", fingerprint_of(base)),
                                               std::to_string(conn::setup_generation())}));
    EXPECT_EQ(parts[8].find_first_not_of("0123456789abcdef"), std::string::npos);
    // The password may enter the key only through the hash. Neither p nor w is a hex digit, so the
    // fingerprint cannot contain pw by chance.
    EXPECT_EQ(k.find("pw"), std::string::npos);

    // What changes the fingerprint, and what does not.
    struct Case {
        const char* what;
        std::function<void(Connection&)> change;
        bool differs;
    };
    // The login part of the key is lower-cased, so App and app look the same there; the
    // fingerprint has to tell them apart. Host names ignore case, so another spelling of the host
    // must keep the fingerprint.
    const Case cases[] = {
        {"password", [](Connection& c) { c.password = "other"; }, true},
        {"no password", [](Connection& c) { c.password.reset(); }, true},
        {"empty password", [](Connection& c) { c.password = ""; }, true},
        {"ssh", [](Connection& c) { c.ssh = connection::model::SshTunnel{}; }, true},
        {"proxy", [](Connection& c) { c.proxy = connection::model::ProxySettings{}; }, true},
        {"initial SQL", [](Connection& c) { c.init_sql = "set x = 1"; }, true},
        {"password source",
         [](Connection& c) {
             c.password_source = connection::model::PasswordSource{};
             c.password_source->kind = "command";
         },
         true},
        {"name", [](Connection& c) { c.name = "renamed"; }, false},
        {"host case", [](Connection& c) { c.hostname = "db.EXAMPLE"; }, false},
        {"user case", [](Connection& c) { c.username = "app"; }, true},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so that changes do not add up.
        Connection changed = base;
        c.change(changed);
        EXPECT_EQ(fingerprint_of(changed) != fingerprint_of(base), c.differs) << c.what;
    }
    // names PostgreSQL tells apart by case share the login but never a session
    Connection upper = base, lower = base;
    upper.database = "Sales";
    lower.database = "sales";
    // Sales and sales fold to one login, and the keys differ through the fingerprint alone.
    EXPECT_EQ(login_of(upper), login_of(lower));
    EXPECT_NE(key(upper), key(lower));
    Connection other_host = base;
    other_host.hostname = "db2.example";
    EXPECT_NE(key(other_host), key(base));
    // The login starts with basic, five characters, and one separator, which puts the host at
    // index 6.
    EXPECT_EQ(login_of(other_host).find("db2.example"), 6u);
}

TEST(PoolKey, ChangesSession) {
    struct Case {
        const char* sql;
        bool changes;
    };
    // Position decides as much as the word: set counts at the start of a statement, also after a
    // semicolon, but not in alter column c set default or on conflict do update set. Strings,
    // quoted names, comments and dollar-quoted text are passed over. Advisory locks count unless
    // they are the xact kind, which PostgreSQL releases at the end of the transaction.
    const Case cases[] = {
        {"SET search_path TO x", true},
        {"  set local work_mem = '1MB'", true},
        {"reset all", true},
        {"DISCARD ALL", true},
        {"select set_config('a.b', '1', false)", true},
        {"LISTEN c", true},
        {"DECLARE cur CURSOR FOR select 1", true},
        {"PREPARE p AS select 1", true},
        {"select 1; set role x", true},
        {"create temp table t(a int)", true},
        {"CREATE GLOBAL TEMPORARY TABLE t(a int)", true},
        {"create or replace temp view v as select 1", true},
        {"select 1 as a into temp t", true},
        {"create table pg_temp.t(a int)", true},
        {"select pg_advisory_lock(1)", true},
        {"select pg_try_advisory_lock_shared(1, 2)", true},
        {"select pg_advisory_xact_lock(1)", false},
        {"UPDATE t SET a = 1", false},
        {"ALTER TABLE t ALTER COLUMN c SET DEFAULT 0", false},
        {"insert into t values (1) on conflict (a) do update set a = 2", false},
        {"select 'set_config(1)' as x", false},
        {"select \"set\" from t", false},
        {"select 1 -- set x\n", false},
        {"select /* listen /* nested */ prepare */ 1", false},
        {"select $$ listen x $$, $tag$ set y $tag$", false},
        {"select e'it\\'s set_config'", false},
        {"select temp from weather", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(changes_session(c.sql), c.changes) << c.sql;
}

// The backend process of the session a pooled piece of work gets.
int pid_of_work(const Connection& p, bool pooled = true, const std::string& sql = "") {
    // PostgreSQL gives each session its own backend process, so two calls that return the same pid
    // were served by the same session.
    auto r = with_pooled(p, pooled, [&](conn::DbConn& s) -> Result<int> {
        if (!sql.empty()) TAZLO_CHECK(s.batch(sql));
        return s.backend_pid();
    });
    EXPECT_TRUE(r.ok()) << (r ? "" : r.message());
    // No backend has pid -1, and the failure is already recorded above, so a comparison that
    // happens to pass with -1 cannot hide it.
    return r ? *r : -1;
}

TEST(Pool, ReuseByBackendPid) {
    TAZLO_REQUIRE_PG();
    auto p = test::pg_profile("pool");
    int first = pid_of_work(p);
    EXPECT_EQ(pid_of_work(p), first);
    // The session was taken out and given back, not added a second time.
    EXPECT_EQ(idle_count(key(p)), 1u);
    // A changed password, initial SQL or password source is another key.
    auto with_init = p;
    with_init.init_sql = "select 1";
    EXPECT_NE(pid_of_work(with_init), first);
    auto saved = p;
    saved.password_source = connection::model::PasswordSource{};
    saved.password_source->kind = "saved";
    EXPECT_NE(pid_of_work(saved), first);
    // The sessions opened under the two other keys must leave this one in the pool.
    EXPECT_EQ(pid_of_work(p), first);
    // Not pooled: a session of its own, closed afterwards.
    EXPECT_NE(pid_of_work(p, false), first);
    EXPECT_EQ(idle_count(key(p)), 1u);
    // The work's error is answered and does not stop pooling.
    auto failed = with_pooled(p, true, [](conn::DbConn& s) -> Status { return s.batch("select 1/0"); });
    EXPECT_EQ(failed.message(), "ERROR: division by zero\nSQLSTATE: 22012");
    // The same pid shows that the session went back into the pool after the failed statement.
    EXPECT_EQ(pid_of_work(p), first);
    // An open failure is the frame's answer and the work does not run.
    auto bad = p;
    // The wrong password changes the fingerprint and so the key. The idle session of p therefore
    // cannot answer for this profile, and a new login is tried and refused.
    bad.password = "wrong";
    bool ran = false;
    auto r = with_pooled(bad, true, [&](conn::DbConn&) -> Status {
        ran = true;
        return {};
    });
    EXPECT_FALSE(ran);
    // The expected sentence is 35 characters long; whatever detail follows it is left open.
    EXPECT_EQ(r.message().substr(0, 35), "The user name or password is wrong.");
}

TEST(Pool, GenerationBumpRetiresIdleSessions) {
    TAZLO_REQUIRE_PG();
    auto p = test::pg_profile("gen");
    int first = pid_of_work(p);
    auto old_key = key(p);
    ASSERT_EQ(idle_count(old_key), 1u);
    // Storing the session preferences moves the setup generation on, which is the last part of the
    // key. The profile is unchanged, yet its key is new and the old idle session can no longer be
    // found by it.
    ASSERT_TRUE(preferences::session::set({}).ok());
    EXPECT_NE(key(p), old_key);
    EXPECT_EQ(idle_count(old_key), 1u);  // until the next give-back
    // Opens a session under the new key; giving it back is what clears out the one from the
    // earlier generation.
    int second = pid_of_work(p);
    EXPECT_NE(second, first);
    EXPECT_EQ(idle_count(old_key), 0u);
    EXPECT_EQ(idle_count(key(p)), 1u);
    // Counts by connection id across keys, so 1 means that the old session is gone and not merely
    // out of reach.
    EXPECT_EQ(idle_count_of(p.id), 1u);
}

TEST(Pool, ChangedSessionsAreNotPooled) {
    TAZLO_REQUIRE_PG();
    struct Case {
        const char* sql;
        bool pooled;
    };
    // The words decide even when nothing is left behind: the temporary table that is dropped again
    // still keeps its session out of the pool. An open begin or a transaction-level lock does not,
    // because the rollback on giving back removes both.
    const Case cases[] = {
        {"SET search_path TO public", false},
        {"select set_config('tazlo.x', '1', false)", false},
        {"LISTEN tazlo_pool", false},
        {"PREPARE tazlo_p AS select 1", false},
        {"DISCARD ALL", false},
        {"create temp table tazlo_t(a int)", false},
        {"select pg_advisory_lock(4711)", false},
        {"create temp table tazlo_t2 as select 1 as a; drop table tazlo_t2", false},
        {"select 1", true},
        {"begin; create table tazlo_pool_rolled_back(a int)", true},
        {"select pg_advisory_xact_lock(4712)", true},
    };
    for (const auto& c : cases) {
        auto p = test::pg_profile("changed");
        // The verdict comes from the SQL text before it runs, and the caller hands it to
        // with_pooled.
        bool pooled = !changes_session(c.sql);
        auto r = with_pooled(p, pooled, [&](conn::DbConn& s) { return s.batch(c.sql); });
        ASSERT_TRUE(r.ok()) << c.sql << ": " << r.message();
        EXPECT_EQ(idle_count_of(p.id), c.pooled ? 1u : 0u) << c.sql;
    }
    // The rolled-back work left nothing behind.
    EXPECT_EQ(test::psql("select count(*) from pg_class where relname = 'tazlo_pool_rolled_back'"), "0");
}

TEST(Pool, LeftoversFoundOnTheServer) {
    TAZLO_REQUIRE_PG();
    // Work that the words cannot see through: a function takes the lock,
    // creates the temporary table or listens.
    test::psql(R"(create or replace function public.tazlo_hidden(k int) returns void language plpgsql as $$
                 begin
                   if k = 1 then perform pg_advisory_lock(4713);
                   elsif k = 2 then create temp table if not exists tazlo_hidden_t(a int);
                   else execute 'listen tazlo_hidden'; end if;
                 end $$)");
    // k picks the branch of the function: 1 takes a session-level lock, 2 creates a temporary
    // table, 3 listens. Each one outlives the statement, so the session must be dropped.
    for (int k : {1, 2, 3}) {
        auto p = test::pg_profile("hidden");
        const std::string sql = "select public.tazlo_hidden(" + std::to_string(k) + ")";
        // A precondition: if the words gave the call away, the check on the server would not be
        // what is tested here.
        ASSERT_FALSE(changes_session(sql));
        auto r = with_pooled(p, true, [&](conn::DbConn& s) { return s.batch(sql); });
        ASSERT_TRUE(r.ok()) << r.message();
        EXPECT_EQ(idle_count_of(p.id), 0u) << k;
    }
}

TEST(Pool, TransactionsAreRolledBackBeforePooling) {
    TAZLO_REQUIRE_PG();
    auto p = test::pg_profile("tx");
    // Flag set by the runner, and a transaction the runner did not mark.
    for (bool flag : {true, false}) {
        // The batch fails after begin, so the session is given back inside a failed transaction
        // and the error is passed on as the result.
        auto r = with_pooled(p, true, [&](conn::DbConn& s) -> Status {
            TAZLO_CHECK(s.batch("begin; select 1/0"));
            return {};
        });
        EXPECT_FALSE(r.ok());
        auto state = with_pooled(p, true, [&](conn::DbConn& s) -> Result<std::pair<bool, bool>> {
            // Raised while the server has no transaction open, so giving back also meets a flag
            // that disagrees with the server. The session must still end up idle in the pool.
            if (flag) s.transaction_open.store(true);
            return s.protocol_transaction_state();
        });
        ASSERT_TRUE(state.ok());
        // The next user must start outside any transaction, whatever the work before it left open.
        EXPECT_EQ(*state, (std::pair<bool, bool>(false, false))) << flag;
        EXPECT_EQ(idle_count_of(p.id), 1u);
    }
    // Notices do not reach the next user.
    ASSERT_TRUE(with_pooled(p, true, [](conn::DbConn& s) { return s.batch("do $$ begin raise notice 'x'; end $$"); }).ok());
    // The work above did not collect its notice, so the pool has to discard it before the session
    // serves this call.
    auto notices = with_pooled(p, true, [](conn::DbConn& s) -> Result<std::size_t> { return s.take_notices().size(); });
    EXPECT_EQ(*notices, 0u);
}

TEST(Pool, LimitsAndForget) {
    TAZLO_REQUIRE_PG();
    auto p = test::pg_profile("five");
    // Five pieces of work at once each need a session; four stay idle.
    std::function<Status(int)> nest = [&](int depth) -> Status {
        // Each level keeps its session while the next one runs, so nest(5) holds five at depth 1
        // before the first is given back. On the way out four are kept and one is closed.
        if (depth == 0) return {};
        return with_pooled(p, true, [&](conn::DbConn&) { return nest(depth - 1); });
    };
    ASSERT_TRUE(nest(5).ok());
    EXPECT_EQ(idle_count(key(p)), 4u);

    Connection ab = test::pg_profile("x"), abc = test::pg_profile("x");
    // One id is the beginning of the other. Keys start with the id, so forget must compare it
    // whole; a plain prefix test would drop the sessions of tazlo-forget-abc as well.
    ab.id = "tazlo-forget-ab";
    abc.id = "tazlo-forget-abc";
    pid_of_work(ab);
    pid_of_work(abc);
    forget(ab.id);
    EXPECT_EQ(idle_count_of(ab.id), 0u);
    EXPECT_EQ(idle_count_of(abc.id), 1u);
    forget(abc.id);
    forget(p.id);
    EXPECT_EQ(idle_count_of(p.id), 0u);

    // A session that died while idle is passed over.
    auto q = test::pg_profile("dead");
    int pid = pid_of_work(q);
    test::psql("select pg_terminate_backend(" + std::to_string(pid) + ")");
    // pg_terminate_backend just sends a signal, so the backend gets a moment to exit.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The pool has not noticed the death yet: the session is still counted and is found out when
    // it is next taken.
    EXPECT_EQ(idle_count_of(q.id), 1u);
    int next = pid_of_work(q);
    EXPECT_NE(next, pid);
    // Rules out the -1 that pid_of_work returns on failure, which would also differ from pid.
    EXPECT_GT(next, 0);
    // One session, the new one: the dead one was not put back beside it.
    EXPECT_EQ(idle_count_of(q.id), 1u);
}

}  // namespace
}  // namespace tazlo::db::pool
