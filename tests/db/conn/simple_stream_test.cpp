/*
 * Sends texts of one or more statements through simple_stream and compares what arrives at the
 * sink. sink_of turns each callback into one line of text in a Seen, so a whole reply can be
 * checked as a list, order included. One test checks the replies of successful statements and the
 * returned row count; the other makes statements fail and then uses the same session again. A test
 * shares one session between its cases, while each case gets a fresh Seen.
 */
#include <gtest/gtest.h>

#include "db/conn/conn.h"
#include "support/fixtures.h"
#include "support/pg_profile.h"

namespace tazlo::db::conn {
namespace {

struct Seen {
    std::vector<std::string> events;  // "columns a,b", "row x|y", "done TAG n"
};

// The callbacks keep a reference to seen, so it has to outlive the returned sink.
ReplySink sink_of(Seen& seen) {
    ReplySink sink;
    sink.columns = [&](const std::vector<Column>& cols) {
        std::string e = "columns ";
        for (std::size_t i = 0; i < cols.size(); ++i) {
            if (i) e += ',';
            e += cols[i].name;
        }
        seen.events.push_back(e);
    };
    sink.row = [&](Row&& row) {
        std::string e = "row ";
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i) e += '|';
            e += row[i].value_or("NULL");
        }
        seen.events.push_back(e);
    };
    sink.complete = [&](const std::string& tag, std::optional<std::uint64_t> n) {
        // A missing count is written as 0, as in "done CREATE TABLE 0". In "done INSERT 0 2 2" the
        // tag is "INSERT 0 2" and the last 2 is the count.
        seen.events.push_back("done " + tag + " " + std::to_string(n.value_or(0)));
    };
    return sink;
}

TEST(SimpleStream, RepliesInOrder) {
    TAZLO_REQUIRE_PG();
    auto conn = DbConn::open(test::pg_profile("stream"));
    ASSERT_TRUE(conn.ok()) << conn.message();
    struct Case {
        std::string sql;
        std::vector<std::string> events;
        // Counts rows handed to the sink: in the second case the two inserted rows add nothing,
        // and the result is 2.
        std::uint64_t rows;
    };
    const Case cases[] = {
        {"select 1 a, null::text b union all select 2, 'x'",
         {"columns a,b", "row 1|NULL", "row 2|x", "done SELECT 2 2"}, 2},
        {"create temp table s(x int); insert into s values (1), (2); select x from s where false; select x from s",
         {"done CREATE TABLE 0", "done INSERT 0 2 2", "columns x", "done SELECT 0 0", "columns x", "row 1", "row 2",
          "done SELECT 2 2"},
         2},
    };
    for (const auto& c : cases) {
        Seen seen;
        auto n = (*conn)->simple_stream(c.sql, sink_of(seen));
        ASSERT_TRUE(n.ok()) << describe_error(n.error());
        EXPECT_EQ(n.value(), c.rows);
        EXPECT_EQ(seen.events, c.events) << c.sql;
    }
}

TEST(SimpleStream, FailuresLeaveTheSessionReady) {
    TAZLO_REQUIRE_PG();
    auto conn = DbConn::open(test::pg_profile("stream"));
    ASSERT_TRUE(conn.ok()) << conn.message();
    const std::pair<std::string, std::string> cases[] = {
        {"select 1/0", "division by zero"},
        {"copy (select 1) to stdout", kCopyRefused},
        {"create temp table c(x int); copy c from stdin", kCopyRefused},
    };
    for (const auto& [sql, text] : cases) {
        Seen seen;
        auto r = (*conn)->simple_stream(sql, sink_of(seen));
        ASSERT_FALSE(r.ok()) << sql;
        EXPECT_NE(describe_error(r.error()).find(text), std::string::npos) << describe_error(r.error());
        EXPECT_FALSE(is_connection_lost(r.error()));
        // A refused COPY must not leave the session in the copy protocol, where an ordinary query
        // could not run.
        auto next = (*conn)->scalar("select 'ready'");
        ASSERT_TRUE(next.ok()) << next.message();
        EXPECT_EQ(**next, "ready");
    }
}

}  // namespace
}  // namespace tazlo::db::conn
