// COPY data streams on a session: what a start that is not the asked-for
// COPY, a writer left unfinished and a reader left early do to the session.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "db/conn/conn.h"
#include "support/fixtures.h"
#include "support/pg_profile.h"

namespace tazlo::db::conn {
namespace {

DbConn::Ptr open_session() {
    auto conn = DbConn::open(test::pg_profile("copy-stream"));
    EXPECT_TRUE(conn.ok()) << (conn.ok() ? "" : conn.message());
    return conn.ok() ? *conn : nullptr;
}

TEST(CopyStream, StartsThatAreNoCopyLeaveTheSessionUsable) {
    TAZLO_REQUIRE_PG();
    auto s = open_session();
    ASSERT_TRUE(s);
    struct Case {
        const char* sql;
        bool out;
        const char* want;  // in the failure text
    };
    const Case cases[] = {
        {"select 1", true, "not a COPY of the expected direction"},
        {"copy (select 1) to stdout", false, "not a COPY of the expected direction"},
        {"create temp table x (a int); copy x from stdin", true, "COPY from stdin failed"},
        {"copy no_such_table to stdout", true, "no_such_table"},
        {"copy (select 1/0) to stdout", true, "division by zero"},
    };
    for (const auto& c : cases) {
        std::string text = lib::runtime::block_in_place([&] {
            if (c.out) {
                auto r = s->copy_out(c.sql);
                return r.ok() ? std::string("started") : describe_error(r.error());
            }
            auto w = s->copy_in(c.sql);
            return w.ok() ? std::string("started") : describe_error(w.error());
        });
        EXPECT_NE(text.find(c.want), std::string::npos) << c.sql << ": " << text;
        auto one = s->scalar("select 1");
        ASSERT_TRUE(one.ok()) << c.sql << ": " << one.message();
        EXPECT_EQ(**one, "1");
    }
}

TEST(CopyStream, ReadsInPiecesWriterCountsAndDroppedWriterFailsTheTransaction) {
    TAZLO_REQUIRE_PG();
    auto s = open_session();
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->batch("create temp table t (a int, b text)").ok());
    // Finished: the rows the server counted.
    lib::runtime::block_in_place([&] {
        auto w = s->copy_in("copy t from stdin");
        ASSERT_TRUE(w.ok());
        const std::string data = "1\tx\n2\ty\n3\tz\n";
        ASSERT_TRUE(w.value()->write(data.data(), 5).ok());
        ASSERT_TRUE(w.value()->write(data.data() + 5, data.size() - 5).ok());
        auto rows = w.value()->finish();
        ASSERT_TRUE(rows.ok());
        EXPECT_EQ(rows.value(), std::optional<std::uint64_t>(3));
    });
    // Read through a buffer smaller than a row: the pieces join to the data.
    std::string got = lib::runtime::block_in_place([&] {
        auto r = s->copy_out("copy t to stdout");
        EXPECT_TRUE(r.ok());
        std::string all;
        char buf[3];
        for (;;) {
            auto n = r.value()->read(buf, sizeof buf);
            EXPECT_TRUE(n.ok());
            if (!n.ok() || !n.value() || *n.value() == 0) break;
            all.append(buf, *n.value());
        }
        return all;
    });
    EXPECT_EQ(got, "1\tx\n2\ty\n3\tz\n");
    EXPECT_FALSE(s->is_closed());

    // Left unfinished inside a transaction: the COPY fails and so does the transaction.
    ASSERT_TRUE(s->batch("begin").ok());
    lib::runtime::block_in_place([&] {
        auto w = s->copy_in("copy t from stdin");
        ASSERT_TRUE(w.ok());
        ASSERT_TRUE(w.value()->write("4\tw\n", 4).ok());
    });
    auto after = s->scalar("select count(*) from t");
    ASSERT_FALSE(after.ok());
    EXPECT_NE(after.message().find("current transaction is aborted"), std::string::npos) << after.message();
    ASSERT_TRUE(s->batch("rollback").ok());
    EXPECT_EQ(**s->scalar("select count(*) from t"), "3");
}

TEST(CopyStream, StopIsSeenBeforeTheServerBegins) {
    TAZLO_REQUIRE_PG();
    // A lock held elsewhere keeps each COPY from beginning.
    auto holder = open_session();
    ASSERT_TRUE(holder);
    auto ddl = holder->batch("create table copy_stream_locked (a int)");
    ASSERT_TRUE(ddl.ok()) << ddl.message();
    ASSERT_TRUE(holder->batch("begin").ok());
    auto locked = holder->batch("lock copy_stream_locked");
    ASSERT_TRUE(locked.ok()) << locked.message();
    for (bool out : {true, false}) {
        SCOPED_TRACE(out ? "to stdout" : "from stdin");
        auto s = open_session();
        ASSERT_TRUE(s);
        std::atomic<bool> stop{false};
        std::thread setter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            stop = true;
        });
        bool none = lib::runtime::block_in_place([&] {
            if (out) {
                auto r = s->copy_out("copy copy_stream_locked to stdout", &stop);
                EXPECT_TRUE(r.ok()) << (r.ok() ? "" : describe_error(r.error()));
                return r.ok() && !r.value();
            }
            auto w = s->copy_in("copy copy_stream_locked from stdin", &stop);
            EXPECT_TRUE(w.ok()) << (w.ok() ? "" : describe_error(w.error()));
            return w.ok() && !w.value();
        });
        setter.join();
        EXPECT_TRUE(none);
        EXPECT_TRUE(s->is_closed());
    }
    ASSERT_TRUE(holder->batch("rollback; drop table copy_stream_locked").ok());
}

// A writer left while the server still works through rows it holds (a slow
// trigger): the server stops at once rather than after every row, and the
// session answers again.
TEST(CopyStream, DroppedWriterStopsTheServersWork) {
    TAZLO_REQUIRE_PG();
    auto s = open_session();
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->batch("create temp table slow (a int);"
                         "create function pg_temp.slow_row() returns trigger language plpgsql as "
                         "$$ begin perform pg_sleep(0.01); return new; end $$;"
                         "create trigger slow before insert on slow for each row execute function pg_temp.slow_row()")
                    .ok());
    // 3,000 rows: half a minute of trigger work, far past the writer's wait
    std::string rows;
    for (int i = 0; i < 3000; ++i) rows += std::to_string(i) + "\n";
    lib::runtime::block_in_place([&] {
        auto w = s->copy_in("copy slow from stdin");
        ASSERT_TRUE(w.ok());
        ASSERT_TRUE(w.value()->write(rows.data(), rows.size()).ok());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    ASSERT_FALSE(s->is_closed()) << "the copy's end was not answered: the server went on with the rows";
    auto none = s->scalar("select count(*) from slow");
    ASSERT_TRUE(none.ok()) << none.message();
    EXPECT_EQ(**none, "0");
}

// A reader left before the end of the data gives the session up.
TEST(CopyStream, ReaderLeftEarlyClosesTheSession) {
    TAZLO_REQUIRE_PG();
    auto s = open_session();
    ASSERT_TRUE(s);
    lib::runtime::block_in_place([&] {
        auto r = s->copy_out("copy (select g from generate_series(1, 100000) g) to stdout");
        ASSERT_TRUE(r.ok());
        char buf[64];
        auto n = r.value()->read(buf, sizeof buf);
        ASSERT_TRUE(n.ok());
        EXPECT_EQ(n.value(), std::optional<std::size_t>(64));
    });
    EXPECT_TRUE(s->is_closed());
}

}  // namespace
}  // namespace tazlo::db::conn
