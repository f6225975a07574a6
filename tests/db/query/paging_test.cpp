/*
 * Runs paged reads and counts against a real PostgreSQL server, partly through the commands and
 * partly by calling query_window_located on a connection opened by the test. The fixture gives
 * each test a fresh table and a profile; calls that name the same worksheet session share its
 * settings and transaction. Tests set up state through that session or through psql, read or
 * count, and then check what was left behind. That last look matters because a page is read by
 * running the user's query again, and a rerun must neither write nor disturb an open transaction.
 */
#include <gtest/gtest.h>

#include "support/commands.h"
#include "support/fixtures.h"
#include "db/query/query.h"

namespace tazlo::db::query {
namespace {

using test::call;
using test::must_call;

class Paging : public ::testing::Test {
protected:
    void SetUp() override {
        TAZLO_REQUIRE_PG();
        profile_ = test::pg_profile("paging");
        test::set_session_settings(profile_.id, true);
        // The process id keeps test runs that overlap apart, and the static counter keeps the
        // tests of one process apart, so no test meets another's table: p_4711_0, then p_4711_1.
        t_ = "p_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++);
        test::psql("drop table if exists " + t_ + "; create table " + t_ + " (id int, v text)");
    }
    void TearDown() override {
        if (!test::pg()) return;
        (void)call("close_worksheet_session", {{"sessionId", session()}, {"commit", false}});
        // The session is closed first and without a commit: an open transaction that has touched
        // the table holds a lock on it, and the drop would wait for that lock. Only some tests
        // create the function or the sequence, hence "if exists".
        test::psql("drop table if exists " + t_ + "; drop function if exists " + t_ + "_w(); drop sequence if exists " +
                   t_ + "_s");
    }
    std::string session() const { return profile_.id + ":grid"; }
    Json fetch_args(const std::string& sql, Json offset, Json count) const {
        return {{"connection", connection::model::to_json(profile_)}, {"sql", sql}, {"offset", offset}, {"count", count}};
    }
    // Runs in the named session, so a begin or a set sent by one call still holds for the next,
    // and for reads and counts that carry the same sessionId.
    Json statement(const std::string& sql) const {
        return must_call("execute_worksheet_statement",
                         {{"connection", connection::model::to_json(profile_)}, {"sessionId", session()}, {"sql", sql}});
    }

    connection::model::Connection profile_;
    std::string t_;
    static inline int counter_ = 0;
};

TEST_F(Paging, WindowsAndTheirMessages) {
    const std::string q = "select g from generate_series(1, 10) g";
    struct Case {
        std::uint64_t offset, count;
        std::size_t rows;
        bool next;
        std::string message;
    };
    // Offsets count from 0 and messages from 1: offset 8 with count 5 finds the two rows left of
    // ten and says 9-10. No rows at an offset above 0 reads "No more rows."; an empty result at
    // offset 0, tested below, reads "0 rows."
    const Case cases[] = {
        {0, 10, 10, false, "Rows 1-10 fetched (end)."},   // exactly the rest
        {0, 9, 9, true, "Rows 1-9 fetched."},             // one more left
        {8, 5, 2, false, "Rows 9-10 fetched (end)."},
        {10, 5, 0, false, "No more rows."},
        {50, 5, 0, false, "No more rows."},
        {0, 0, 1, true, "Rows 1-1 fetched."},             // 0 counts as 1
    };
    for (const auto& c : cases) {
        Json page = must_call("fetch_result_rows", fetch_args(q + " ;; ", c.offset, c.count));
        EXPECT_EQ(page["rows"].size(), c.rows) << c.offset << "/" << c.count;
        EXPECT_EQ(page["hasNextPage"], c.next) << c.offset << "/" << c.count;
        EXPECT_EQ(page["message"], c.message);
        EXPECT_EQ(page["sql"], q);
        EXPECT_EQ(page["title"], "");
        EXPECT_EQ(page["offset"], c.offset);
    }
    Json empty = must_call("fetch_result_rows", fetch_args("select 1 where false", 0, 5));
    EXPECT_EQ(empty["message"], "0 rows.");
    // A count beyond the limit is lowered to kMaxCount without an error, and the page reports the
    // size used.
    Json big = must_call("fetch_result_rows", fetch_args("select 1", 0, 5000000));
    EXPECT_EQ(big["pageSize"], kMaxCount);
    auto blank = call("fetch_result_rows", fetch_args(" ;; ", 0, 5));
    ASSERT_FALSE(blank.ok());
    EXPECT_EQ(blank.message(), "Only query results can be fetched.");
}

TEST_F(Paging, CellsCutNullsDatesAndBytes) {
    // The first two columns sit on either side of the limit of 4000: one is exactly that long, the
    // other one character longer. As é takes two bytes in UTF-8, a cut counted in bytes would show
    // up too.
    const std::string q =
        "select repeat('x', 4000) a, repeat('é', 4001) b, null::text c, ''::text d, date '2024-02-29' e, "
        "timestamptz '2024-01-02 03:04:05+02' f, timestamp '2024-01-02 03:04:05.5' g, '\\x00ff'::bytea h, "
        "'{1,2}'::int[] i";
    Json cut = fetch_args(q, 0, 10);
    cut["lobMode"] = "preview";
    Json page = must_call("fetch_result_rows", cut);
    ASSERT_EQ(page["rows"].size(), 1u);
    const Json& row = page["rows"][0];
    EXPECT_EQ(row[0].get<std::string>().size(), 4000u);  // 4000 characters: whole
    std::string kept;
    for (int i = 0; i < 4000; ++i) kept += "é";
    EXPECT_EQ(row[1].get<std::string>(), kept);  // 4001 two-byte characters: cut to 4000
    // partial and nulls hold one list per row, with column indexes from 0. The null and the empty
    // text both arrive as "", so nulls is what tells column 2 from column 3.
    EXPECT_EQ(page["partial"], Json::parse("[[1]]"));
    EXPECT_EQ(page["nulls"], Json::parse("[[2]]"));
    EXPECT_EQ(row[2], "");
    EXPECT_EQ(row[3], "");
    EXPECT_EQ(row[7], "\\x00ff");
    EXPECT_EQ(row[8], "{1,2}");
    // Date and time columns have an ISO form, the others an empty text. With a time zone the value
    // is moved to UTC, 03:04:05+02 giving 01:04:05+00:00; without one it stays as written and
    // bears no offset.
    EXPECT_EQ(page["iso"], Json::parse(R"([["","","","","2024-02-29","2024-01-02T01:04:05+00:00","2024-01-02T03:04:05.5","",""]])"));
    std::vector<std::string> types;
    for (const auto& m : page["columnMeta"]) types.push_back(m["dataType"]);
    EXPECT_EQ(types, (std::vector<std::string>{"text", "text", "text", "text", "date", "timestamp with time zone",
                                               "timestamp without time zone", "bytea", "integer[]"}));

    Json full = fetch_args(q, 0, 10);
    // A mode of this name cuts nothing: 4001 characters of two bytes are 8002 bytes. The row keeps
    // its list in partial, now empty.
    full["lobMode"] = "anything";
    Json whole = must_call("fetch_result_rows", full);
    EXPECT_EQ(whole["rows"][0][1].get<std::string>().size(), 4001u * 2);
    EXPECT_EQ(whole["partial"], Json::parse("[[]]"));

    Json plain = must_call("fetch_result_rows", fetch_args("select 1 a, 'x' b", 0, 10));
    // Without a date or time column iso is an empty array, not a row of empty texts.
    EXPECT_EQ(plain["iso"], Json::array());
}

TEST_F(Paging, ErrorPositions) {
    struct Case {
        std::string sql;
        Json binds;
        std::optional<std::uint32_t> position;
        std::vector<std::string> contains;
        std::vector<std::string> absent = {"tazlo_page"};
    };
    // Positions count from 0, so 7 means that the seven characters of "select " come first. With
    // binds no position is given; instead the message carries the SQL that ran and the bind
    // values. The second case leaves out its last list and so gets the default one.
    const Case cases[] = {
        // The server reports 24 in the wrapped text: 7 in the user's; the wrapper is never shown.
        {"select nocolumn from " + t_, Json::object(), 7, {"nocolumn"}, {"tazlo_page", "Executed SQL"}},
        {"select nocolumn from " + t_ + " where v = :v", {{"v", "a"}}, std::nullopt,
         {"\n\nExecuted SQL:\nselect nocolumn from " + t_ + " where v = ", "\n\nBinds:\nv = \"a\""}},
    };
    for (const auto& c : cases) {
        db::sql::BindMap binds;
        for (auto it = c.binds.begin(); it != c.binds.end(); ++it) binds[it.key()] = it.value();
        auto conn = db::conn::DbConn::open(profile_);
        ASSERT_TRUE(conn.ok()) << conn.message();
        auto page = query_window_located(**conn, c.sql, 0, 10, binds, LobMode::Full, false);
        ASSERT_FALSE(page.ok());
        EXPECT_EQ(page.error().position, c.position) << c.sql;
        for (const auto& part : c.contains) EXPECT_NE(page.error().message.find(part), std::string::npos) << page.error().message;
        for (const auto& part : c.absent) EXPECT_EQ(page.error().message.find(part), std::string::npos) << page.error().message;
        EXPECT_FALSE(page.error().connection_lost);
    }
}

TEST_F(Paging, SyntaxFallbackRunsOneStatementOnly) {
    auto conn = db::conn::DbConn::open(profile_);
    ASSERT_TRUE(conn.ok()) << conn.message();
    db::conn::DbConn& c = **conn;
    test::psql("create sequence " + t_ + "_s");
    // Two statements that the wrapper cannot hold: never run as they stand,
    // so the second one never runs unseen.
    const std::pair<std::string, bool> cases[] = {
        {"select 1; select nextval('" + t_ + "_s')", false},
        {"select 1; select 2", true},
    };
    for (const auto& [two, rerun] : cases) {
        auto page = query_window_located(c, two, 0, 10, {}, LobMode::Full, rerun);
        ASSERT_FALSE(page.ok()) << two;
        EXPECT_NE(page.error().message.find(kManyStatements), std::string::npos) << page.error().message;
    }
    // is_called turns true with a sequence's first nextval and no rollback sets it back, so "f"
    // proves that the second statement did not run, not merely that its work was undone.
    EXPECT_EQ(test::psql("select is_called from " + t_ + "_s"), "f");
    // A text wrong in itself: the plain run's error, at its own position.
    auto wrong = query_window_located(c, "select 1 +", 0, 10, {}, LobMode::Full, false);
    ASSERT_FALSE(wrong.ok());
    EXPECT_NE(wrong.error().message.find("42601"), std::string::npos);
    // The text is ten characters long and the error is at its end, so the position, counted from
    // 0, is just past the last character.
    EXPECT_EQ(wrong.error().position, 10u);
    // Inside an open transaction: reported at once, shifted by the prefix.
    ASSERT_TRUE(c.batch("begin").ok());
    // Set by hand, so that the read finds the connection marked as inside a transaction. After an
    // error PostgreSQL refuses further statements there, so a second, plain run could not give a
    // better message.
    c.transaction_open.store(true);
    auto inside = query_window_located(c, "select 1 +", 0, 10, {}, LobMode::Full, false);
    ASSERT_FALSE(inside.ok());
    EXPECT_EQ(inside.error().message.find("tazlo_page"), std::string::npos) << inside.error().message;
}

TEST_F(Paging, FurtherPagesNeverRunWritesAgain) {
    // The function hides an insert behind a plain select. The calling text gives no sign of a
    // write, which is why its case below expects kRerunWrote and not kRerunRefused.
    test::psql("create sequence " + t_ + "_s; create function " + t_ + "_w() returns int language sql as "
               "$$ insert into " + t_ + " values (1, 'again') returning 1 $$");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"select nextval('" + t_ + "_s') from generate_series(1, 3)", kRerunRefused},
        {"select " + t_ + "_w()", kRerunWrote},   // the write is only seen by the server
        {"insert into " + t_ + " values (1, 'x') returning id", kRerunRefused},
        {"select * from " + t_ + " for update", kRerunRefused},
    };
    // Offset 0 is refused as well: fetch_result_rows treats even the first window as a rerun. The
    // same holds for a count, which has to run the query too.
    for (const auto& [sql, message] : cases) {
        for (bool on_session : {false, true}) {
            Json a = fetch_args(sql, 0, 10);
            if (on_session) a["sessionId"] = session();
            auto r = call("fetch_result_rows", a);
            ASSERT_FALSE(r.ok()) << sql;
            EXPECT_NE(r.message().find(message), std::string::npos) << r.message();
            Json c = {{"connection", connection::model::to_json(profile_)}, {"sql", sql}};
            if (on_session) c["sessionId"] = session();
            auto counted = call("count_result_rows", c);
            EXPECT_FALSE(counted.ok()) << sql;
        }
    }
    // A later page of the query commands follows the same rule; its first page is the first run.
    Json page = {{"connection", connection::model::to_json(profile_)},
                 {"sql", "select nextval('" + t_ + "_s') from generate_series(1, 3)"}, {"pageSize", 2}, {"page", 1}};
    auto later = call("execute_query_page", page);
    ASSERT_FALSE(later.ok());
    EXPECT_EQ(later.message(), kRerunRefused);
    EXPECT_EQ(test::psql("select count(*) from " + t_), "0");
    // Sequences are not rolled back, so 1/false, the state of a sequence never used, shows that no
    // attempt ran nextval. Joined to text the flag reads false; on its own psql prints f.
    EXPECT_EQ(test::psql("select last_value || '/' || is_called from " + t_ + "_s"), "1/false");
    page["page"] = 0;
    EXPECT_EQ(must_call("execute_query_page", page)["rows"], Json::parse(R"([["1"],["2"]])"));
}

TEST_F(Paging, SystemWorkInsideTheUsersTransaction) {
    Json begun = statement("begin");
    ASSERT_EQ(begun["transactionOpen"], true);
    ASSERT_EQ(statement("insert into " + t_ + " values (1, 'mine')")["error"], nullptr);
    Json counting = {{"connection", connection::model::to_json(profile_)}, {"sessionId", session()}};
    // A count that fails, a page that fails, a count that works.
    counting["sql"] = "select * from " + t_ + " where 1 / (id - id) > 0";
    // The uncommitted row is the only one in the table. That the division fails at all shows that
    // the count ran inside the session's transaction: without a row the condition would not be
    // computed.
    auto failed = call("count_result_rows", counting);
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.message().find("division by zero"), std::string::npos);
    Json bad = fetch_args("select nocolumn from " + t_, 0, 10);
    bad["sessionId"] = session();
    // In PostgreSQL a failed statement makes the whole transaction unusable until a rollback, so
    // this failure and the one before it must be kept away from the user's own work.
    EXPECT_FALSE(call("fetch_result_rows", bad).ok());
    counting["sql"] = "select * from " + t_;
    EXPECT_EQ(must_call("count_result_rows", counting), 1);
    Json good = fetch_args("select v from " + t_, 0, 10);
    good["sessionId"] = session();
    EXPECT_EQ(must_call("fetch_result_rows", good)["rows"], Json::parse(R"([["mine"]])"));

    // The transaction is usable and still writable, and holds the user's row.
    Json more = statement("insert into " + t_ + " values (2, 'more')");
    EXPECT_EQ(more["error"], nullptr) << more.dump();
    EXPECT_EQ(more["transactionOpen"], true);
    EXPECT_EQ(more["transactionFailed"], false);
    ASSERT_EQ(statement("commit")["transactionOpen"], false);
    EXPECT_EQ(test::psql("select string_agg(v, ',' order by id) from " + t_), "mine,more");
}

// A page read by running the query again starts its scans at the table's
// first block, as the first page did, whatever the user set in the session
// (a scan joined to another session's starts midway); the setting is the
// user's again afterwards, in and out of a transaction.
TEST_F(Paging, RerunsReadWithScansOfTheirOwn) {
    // The query reports the setting in force while it runs, so the page itself tells how it was
    // read.
    Json page = fetch_args("select current_setting('synchronize_seqscans')", 0, 10);
    page["sessionId"] = session();
    EXPECT_EQ(statement("show synchronize_seqscans")["result"]["rows"][0][0], "off");  // the first page's too
    for (const bool inside : {false, true}) {
        if (inside) ASSERT_EQ(statement("begin")["transactionOpen"], true);
        ASSERT_EQ(statement("set synchronize_seqscans = on")["error"], nullptr);
        EXPECT_EQ(must_call("fetch_result_rows", page)["rows"][0][0], "off") << inside;
        EXPECT_EQ(statement("show synchronize_seqscans")["result"]["rows"][0][0], "on") << inside;
        if (inside) EXPECT_EQ(statement("rollback")["transactionOpen"], false);
    }
}

TEST_F(Paging, ColumnTypesOfBuiltInAndOwnTypes) {
    test::psql("create type " + t_ + "_mood as enum ('ok')");
    Json page = must_call("fetch_result_rows",
                          fetch_args("select 'ok'::" + t_ + "_mood m, 1::int8 i, 1.5::numeric n, 'a'::varchar v, "
                                     "'{}'::jsonb j, true b, array['x']::text[] a",
                                     0, 10));
    // TearDown does not drop this type, so the test does, and before the checks, so that it is
    // gone whatever they find.
    test::psql("drop type " + t_ + "_mood");
    std::vector<std::pair<std::string, std::string>> types;
    for (const auto& m : page["columnMeta"]) types.emplace_back(m["dataType"], m["baseType"]);
    // dataType is the name PostgreSQL prints, not the one typed: int8 comes back as bigint,
    // varchar as character varying. baseType sorts the types into broad kinds, with OTHER for the
    // enum.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {t_ + "_mood", "OTHER"}, {"bigint", "INTEGER"}, {"numeric", "NUMBER"}, {"character varying", "TEXT"},
        {"jsonb", "JSON"},       {"boolean", "BOOLEAN"}, {"text[]", "ARRAY"}};
    EXPECT_EQ(types, expected);
}

TEST_F(Paging, Counts) {
    Json a = {{"connection", connection::model::to_json(profile_)}};
    const std::vector<std::tuple<std::string, Json, std::string>> cases = {
        {"select g from generate_series(1, 12345) g;", 12345, ""},
        {"values (1), (2)", 2, ""},
        {"select * from " + t_ + " where v = :v", 0, ""},
        {"insert into " + t_ + " values (1)", nullptr, "Only the rows of a query (SELECT, WITH, VALUES, TABLE) can be counted."},
        {"  ", nullptr, "Only query results can be fetched."},
    };
    for (const auto& [sql, n, error] : cases) {
        a["sql"] = sql;
        a["binds"] = {{"v", "x"}};
        auto r = call("count_result_rows", a);
        if (error.empty()) {
            ASSERT_TRUE(r.ok()) << r.message();
            EXPECT_EQ(*r, n) << sql;
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.message(), error);
        }
    }
    // The last text is 2^64, one more than an unsigned 64-bit number can hold.
    const std::vector<std::pair<std::string, std::string>> parse = {
        {"", "cannot parse integer from empty string"},
        {"12a", "invalid digit found in string"},
        {"18446744073709551616", "number too large to fit in target type"},
    };
    for (const auto& [text, message] : parse) EXPECT_EQ(parse_count(text).message(), message);
    EXPECT_EQ(*parse_count("+42"), 42u);
}

}  // namespace
}  // namespace tazlo::db::query
