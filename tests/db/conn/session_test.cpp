// The operations of an open session against the fixture cluster.
#include <gtest/gtest.h>

#include <thread>

#include "db/conn/conn.h"
#include "lib/runtime.h"
#include "support/pg_profile.h"

namespace tazlo::db::conn {
namespace {

// A failed open is recorded with EXPECT, since ASSERT cannot be used in a function that returns a
// value. The result is then null, so a caller has to check the pointer before using it.
DbConn::Ptr open_session() {
    auto s = DbConn::open(test::pg_profile());
    EXPECT_TRUE(s.ok()) << (s ? "" : s.message());
    return s ? *s : nullptr;
}

TEST(Session, RowsScalarsAndReplies) {
    TAZLO_REQUIRE_PG();
    auto s = open_session();
    ASSERT_TRUE(s);
    struct Case {
        const char* sql;
        std::vector<std::string> columns;
        std::vector<Row> rows;
        std::optional<std::uint64_t> affected;
    };
    using O = std::optional<std::string>;
    // The cases share one session and depend on their order: the fourth creates and fills tazlo_r,
    // the fifth reads it, and so does the update further down. The affected count is that of the
    // last statement: "select 1 as a; select 2 as z" gives two rows but a count of 1. An empty
    // text has no count at all, which differs from 0.
    const Case cases[] = {
        {"select 1 as a, null::text as b union all select 2, 'x'", {"a", "b"}, {{O("1"), O()}, {O("2"), O("x")}}, 2},
        // Same width: both statements' rows under the first one's names.
        {"select 1 as a; select 2 as z", {"a"}, {{O("1")}, {O("2")}}, 1},
        // Different widths: only the first statement's rows.
        {"select 1 as a; select 2, 3", {"a"}, {{O("1")}}, 1},
        {"create temp table tazlo_r(a int); insert into tazlo_r values (1),(2),(3)", {}, {}, 3},
        {"select * from tazlo_r where false", {"a"}, {}, 0},
        {"", {}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = s->rows(c.sql);
        ASSERT_TRUE(r.ok()) << c.sql << ": " << r.message();
        EXPECT_EQ(r->columns, c.columns) << c.sql;
        EXPECT_EQ(r->rows, c.rows) << c.sql;
        EXPECT_EQ(r->affected, c.affected) << c.sql;
    }
    EXPECT_EQ(*s->scalar("select 'v'"), O("v"));
    // No row and a NULL value both come back as an empty optional, so scalar cannot tell them
    // apart.
    EXPECT_EQ(*s->scalar("select 1 where false"), O());
    EXPECT_EQ(*s->scalar("select null"), O());
    auto err = s->scalar("select 1/0");
    ASSERT_FALSE(err.ok());
    EXPECT_EQ(err.message(), "ERROR: division by zero\nSQLSTATE: 22012");
    // Unlike rows, simple keeps one set per statement. The division error before it left no open
    // transaction behind, so the temp table still has its three rows to update.
    auto reply = s->simple("select 1; update tazlo_r set a = a");
    ASSERT_TRUE(reply.ok());
    ASSERT_EQ(reply->sets.size(), 2u);
    EXPECT_EQ(reply->sets[1].command_tag, "UPDATE 3");
    auto bad = s->simple("selec 1");
    ASSERT_FALSE(bad.ok());
    // The server counts positions from 1, so an error at the first word gives 1.
    EXPECT_EQ(bad.error().server->position, std::optional<int>(1));
    EXPECT_FALSE(is_connection_lost(bad.error()));
}

TEST(Session, DescribeBoundParametersAndStreaming) {
    TAZLO_REQUIRE_PG();
    auto s = open_session();
    ASSERT_TRUE(s);
    // Types come back under their internal names: numeric[] is "_numeric", with the underscore
    // PostgreSQL puts before the names of array types.
    auto d = s->describe("select 1::int4 as a, 'x'::text as b, now() as c, null::numeric[] as d");
    ASSERT_TRUE(d.ok()) << d.message();
    EXPECT_EQ(*d, (std::vector<std::pair<std::string, std::string>>{
                      {"a", "int4"}, {"b", "text"}, {"c", "timestamptz"}, {"d", "_numeric"}}));
    // Describing does not run the statement. A statement without a result gives an empty list, and
    // to_regclass, which returns null for an unknown table, shows that none was created.
    EXPECT_TRUE(s->describe("create temp table tazlo_never(a int)")->empty());
    EXPECT_TRUE(s->scalar("select to_regclass('pg_temp.tazlo_never') is null")->value() == "t");
    EXPECT_EQ(s->describe("select nope").message().substr(0, 6), "ERROR:");

    // Bound values are not parsed as SQL, so the quote and the backslash come back unchanged.
    // nullopt is bound as NULL, which coalesce turns into the word null.
    auto q = s->query("select $1::text || '|' || coalesce($2, 'null')", {"a'b\\c", std::nullopt});
    ASSERT_TRUE(q.ok());
    EXPECT_EQ(q->rows.at(0).at(0), std::optional<std::string>("a'b\\c|null"));

    std::vector<Column> cols;
    std::vector<std::string> got;
    // The sink writes into cols and got by reference. The row callback returns false to stop: with
    // the tenth row got.size() is 10, 10 < 10 is false, and exactly ten rows are kept.
    RowSink sink{[&](const std::vector<Column>& c) { cols = c; },
                 [&](Row&& r) {
                     got.push_back(*r.at(0));
                     return got.size() < 10;
                 }};
    // 100000 rows put the end far behind the tenth row, so stopped can come from the callback
    // alone.
    auto st = s->stream("select g::text as n from generate_series(1, $1::int) g", {"100000"}, sink);
    ASSERT_TRUE(st.ok());
    EXPECT_TRUE(st->stopped);
    EXPECT_EQ(got.size(), 10u);
    EXPECT_EQ(got.back(), "10");
    ASSERT_EQ(cols.size(), 1u);
    EXPECT_EQ(cols[0].name, "n");
    // The session is ready for more after a stopped stream.
    EXPECT_EQ(*s->scalar("select 42"), std::optional<std::string>("42"));
    // A null columns callback is allowed when the caller wants the rows alone.
    auto all = s->stream("select g from generate_series(1, 5) g", {}, RowSink{nullptr, [](Row&&) { return true; }});
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(all->rows_delivered, 5u);
    EXPECT_EQ(all->affected, std::optional<std::uint64_t>(5));
    auto failed = s->stream("select 1/0", {}, sink);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(describe_error(failed.error()), "ERROR: division by zero\nSQLSTATE: 22012");
}

TEST(Session, LiteralsIgnoreTheStringSetting) {
    TAZLO_REQUIRE_PG();
    auto s = open_session();
    ASSERT_TRUE(s);
    // Doubling the quotes is not enough when the setting is off. The value would become
    // 'a\b''c\''; select 1 --' and there the last backslash escapes one quote, the next quote ends
    // the literal, and "; select 1 --" is read as SQL.
    const std::string value = "a\\b'c\\'; select 1 --";
    for (const char* setting : {"on", "off"}) {
        ASSERT_TRUE(s->batch(std::string("set standard_conforming_strings = ") + setting).ok());
        EXPECT_EQ(*s->scalar("select " + literal_of(value)), std::optional<std::string>(value)) << setting;
        // escape_literal needs a session, literal_of does not; both must give the value back under
        // either setting.
        auto escaped = s->escape_literal(value);
        ASSERT_TRUE(escaped.ok());
        EXPECT_EQ(*s->scalar("select " + *escaped), std::optional<std::string>(value)) << setting;
    }
}

TEST(Session, CancelFromAnotherThread) {
    TAZLO_REQUIRE_PG();
    auto s = open_session();
    ASSERT_TRUE(s);
    // The statement blocks this session, so a second thread has to send the cancel.
    std::thread canceller([&] {
        // Wait until the statement runs on the server.
        for (int i = 0; i < 200; ++i) {
            // Asked through psql, because the session itself is busy. A cancel sent before the
            // statement starts would have nothing to stop, and the batch would sleep its full 30
            // seconds.
            auto state = test::psql("select count(*) from pg_stat_activity where pid = " +
                                    std::to_string(s->backend_pid()) + " and query like 'select pg_sleep%' and "
                                    "state = 'active'");
            if (state == "1") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(s->cancel().ok());
    });
    auto r = s->batch("select pg_sleep(30)");
    // Joined before the first ASSERT: returning from the test with a joinable std::thread would
    // end the whole program.
    canceller.join();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "ERROR: canceling statement due to user request\nSQLSTATE: 57014");
    // The cancel ends the statement, not the session.
    EXPECT_TRUE(s->is_alive().ok());
}

TEST(Session, NoticeLimit) {
    TAZLO_REQUIRE_PG();
    auto s = open_session();
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->batch("set client_min_messages = notice").ok());
    // One notice more than the limit. The earliest are kept and the surplus is dropped, so the
    // list ends at n200000.
    ASSERT_TRUE(s->batch("do $$ begin for i in 1..200001 loop raise notice 'n%', i; end loop; end $$").ok());
    auto n = s->take_notices();
    ASSERT_EQ(n.size(), NOTICE_LIMIT);
    EXPECT_EQ(n.front(), "NOTICE: n1");
    EXPECT_EQ(n.back(), "NOTICE: n200000");
    // Taking the notices empties the list, so a second call finds nothing.
    EXPECT_TRUE(s->take_notices().empty());
    ASSERT_TRUE(s->batch("do $$ begin raise warning 'w1'; raise notice 'second %', 2; end $$").ok());
    // This removes just the matching notice; the warning raised before it stays for the next
    // take_notices.
    EXPECT_EQ(s->take_notice_containing("second"), std::optional<std::string>("NOTICE: second 2"));
    EXPECT_EQ(s->take_notice_containing("second"), std::nullopt);
    EXPECT_EQ(s->take_notices(), std::vector<std::string>{"WARNING: w1"});
}

TEST(Session, TransactionStateFromTheProtocol) {
    TAZLO_REQUIRE_PG();
    auto s = open_session();
    ASSERT_TRUE(s);
    using State = std::pair<bool, bool>;
    // The first value says that a transaction is open, the second that it has failed.
    EXPECT_EQ(s->transaction_state(), State(false, false));
    ASSERT_TRUE(s->batch("begin").ok());
    // The flag is clear: nothing is asked.
    EXPECT_EQ(s->transaction_state(), State(false, false));
    // This call does not look at the flag, so it sees the begin that transaction_state just passed
    // over.
    EXPECT_EQ(s->protocol_transaction_state(), State(true, false));
    s->transaction_open.store(true);
    // Read only so far: still an open transaction.
    ASSERT_TRUE(s->batch("select 1").ok());
    EXPECT_EQ(s->transaction_state(), State(true, false));
    EXPECT_FALSE(s->batch("select 1/0").ok());
    EXPECT_EQ(s->transaction_state(), State(true, true));
    // After an error in a transaction the server refuses further statements with 25P02 until the
    // rollback.
    auto aborted = s->batch("select 1");
    EXPECT_NE(aborted.message().find("25P02"), std::string::npos);
    ASSERT_TRUE(s->batch("rollback").ok());
    // The flag is still set here, so the answer comes from the session's real state and not from
    // the flag.
    EXPECT_EQ(s->transaction_state(), State(false, false));
    EXPECT_TRUE(s->transaction_open.load());  // the flag is the runners' to clear
}

TEST(Session, Notifications) {
    TAZLO_REQUIRE_PG();
    auto s = open_session();
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->batch("listen tazlo_chan").ok());
    // A wait that runs out of time is a success with an empty list, not a failure.
    auto none = s->wait_notifications(std::chrono::milliseconds(100));
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
    // One transaction makes the server deliver all three together at the commit, in order, so a
    // single wait can collect them. Their payloads differ because PostgreSQL may fold equal
    // notifications of one transaction into one.
    test::psql("begin; notify tazlo_chan, 'one'; notify tazlo_chan, 'two'; notify tazlo_chan; commit;");
    auto got = s->wait_notifications(std::chrono::seconds(5));
    ASSERT_TRUE(got.ok()) << got.message();
    ASSERT_EQ(got->size(), 3u);
    EXPECT_EQ((*got)[0].channel, "tazlo_chan");
    EXPECT_EQ((*got)[0].payload, "one");
    EXPECT_EQ((*got)[1].payload, "two");
    EXPECT_EQ((*got)[2].payload, "");
    EXPECT_GT((*got)[0].pid, 0);
    // The pid is that of the sending session, here the one psql used.
    EXPECT_NE((*got)[0].pid, s->backend_pid());
}

TEST(Session, LostSessions) {
    TAZLO_REQUIRE_PG();
    auto s = open_session();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->is_alive().ok());
    EXPECT_FALSE(s->is_closed());
    test::psql("select pg_terminate_backend(" + std::to_string(s->backend_pid()) + ")");
    // Gives the server time to end the session before the next call uses it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto r = s->simple("select 1");
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(is_connection_lost(r.error())) << describe_error(r.error());
    // Once a call has met the lost connection the session counts as closed, and the later calls
    // fail at once with an error instead of waiting.
    EXPECT_TRUE(s->is_closed());
    EXPECT_EQ(s->is_alive().message(), "The connection to the server was closed.");
    auto w = s->wait_notifications(std::chrono::milliseconds(10));
    EXPECT_FALSE(w.ok());
    EXPECT_FALSE(s->batch("select 1").ok());
}

TEST(Session, BlockingCallsLeaveTheRuntimeServing) {
    TAZLO_REQUIRE_PG();
    auto s = open_session();
    ASSERT_TRUE(s);
    // Fill every worker with a blocking query; a further task still runs.
    unsigned n = std::max(1u, std::thread::hardware_concurrency());
    std::vector<DbConn::Ptr> sessions;
    for (unsigned i = 0; i < n; ++i) sessions.push_back(open_session());
    // The tasks hold these counters by reference, so the test may not return before done reaches
    // n. Each task has its own copy of the session pointer, which keeps that session alive while
    // it runs.
    std::atomic<unsigned> started{0}, done{0};
    for (auto& one : sessions)
        lib::runtime::spawn([&, one] {
            ++started;
            EXPECT_TRUE(one->batch("select pg_sleep(1.5)").ok());
            ++done;
        });
    while (started < n) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::atomic<bool> quick{false};
    lib::runtime::spawn([&] { quick = true; });
    // Waits at most about 100 times 10 ms, one second, which is less than the 1.5 seconds the
    // queries sleep.
    for (int i = 0; i < 100 && !quick; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(quick.load());
    // At least one query must still be asleep; otherwise the quick task could simply have run on a
    // worker that had become free.
    EXPECT_LT(done.load(), n);
    while (done < n) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace
}  // namespace tazlo::db::conn
