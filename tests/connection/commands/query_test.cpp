/*
 * Sends SQL scripts as JSON arguments to the registered query commands and checks three things:
 * the JSON answer, the text of a refusal, and what the table holds afterwards as seen by a
 * separate psql call. The fixture creates a table for each test and builds the common arguments; a
 * test then adds keys such as readOnly, page, binds, params or sessionId. Without a sessionId a
 * script leaves no transaction or setting behind, while calls that share one continue on the same
 * session. Tests that open such a session close it themselves at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "connection/protection/protection.h"
#include "app/app.h"
#include "support/commands.h"
#include "db/query/query.h"
#include "support/fixtures.h"

namespace tazlo::connection::commands {
namespace {

using test::call;
using test::must_call;

class QueryCommands : public ::testing::Test {
protected:
    void SetUp() override {
        TAZLO_REQUIRE_PG();
        profile_ = test::pg_profile("query");
        test::set_session_settings(profile_.id, true);
        // Process id plus counter, so q_4242_0 is followed by q_4242_1 and test processes running
        // side by side on one server do not meet in the same table.
        table_ = "q_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++);
        // Dropping first matters when an earlier process with the same id ended without its
        // TearDown; the create would otherwise fail on the leftover table.
        test::psql("drop table if exists " + table_ + "; create table " + table_ + " (id int, v text)");
    }
    void TearDown() override {
        // GoogleTest runs TearDown even when SetUp stopped early, so the server is asked for again
        // before anything is dropped.
        if (test::pg()) test::psql("drop table if exists " + table_);
    }
    // Returns a new object on every call, so keys a test added to an earlier one, readOnly for
    // instance, have to be set again.
    Json args(const std::string& sql) const { return {{"connection", model::to_json(profile_)}, {"sql", sql}}; }

    model::Connection profile_;
    std::string table_;
    // Static because GoogleTest builds a new fixture object for each test; a plain member would
    // start at 0 every time and the table names would repeat.
    static inline int counter_ = 0;
};

TEST(QueryCommandTable, RegisteredInOrderAndAsync) {
    const std::vector<std::string> ours = {"execute_query", "execute_query_page", "execute_worksheet_statement",
                                           "explain_worksheet_statement", "worksheet_session_info",
                                           "set_worksheet_schema", "count_result_rows", "fetch_result_rows"};
    const auto names = tazlo::app::dispatcher().names();
    // Keeps the dispatcher's own order and drops foreign names, so other commands may be
    // registered in between. A missing, swapped or doubled name of ours still breaks the equality.
    std::vector<std::string> seen;
    for (const auto& n : names)
        if (std::find(ours.begin(), ours.end(), n) != ours.end()) seen.push_back(n);
    EXPECT_EQ(seen, ours);
    for (const auto& n : ours) {
        const auto* c = tazlo::app::dispatcher().find(n);
        // ASSERT rather than EXPECT, since the next check dereferences the pointer.
        ASSERT_NE(c, nullptr) << n;
        EXPECT_EQ(c->mode, lib::Mode::Async) << n;
    }
}

TEST_F(QueryCommands, ReadOnlyRunsEachStatementInAReadOnlyTransaction) {
    // The row 'kept' is the witness: the function hides an update behind a plain select, so if any
    // refused call below had run it, the value would read 'changed'.
    test::psql("insert into " + table_ + " values (1, 'kept'); create function " + table_ +
               "_w() returns int language sql as $$ update " + table_ + " set v = 'changed' returning 1 $$");
    Json a = args("select v from " + table_ + "; select count(*) from " + table_);
    a["readOnly"] = true;
    Json answer = must_call("execute_query", a);
    // Two plain selects pass under readOnly, which shows that the refusals below come from the
    // statements and not from the flag alone.
    EXPECT_EQ(answer["results"].size(), 2u);
    a = args("select " + table_ + "_w()");
    a["readOnly"] = true;
    auto hidden = call("execute_query", a);
    ASSERT_FALSE(hidden.ok());
    // the server's reading of it names the function before anything runs
    EXPECT_EQ(hidden.message().rfind(connection::protection::kLockedPrefix, 0), 0u) << hidden.message();
    EXPECT_NE(hidden.message().find(table_ + "_w()"), std::string::npos) << hidden.message();
    a = args("delete from " + table_);
    a["readOnly"] = true;
    auto direct = call("execute_query", a);
    ASSERT_FALSE(direct.ok());
    // A statement that writes openly gets a fixed message, compared whole; the function call above
    // gets a prefix followed by the function's name.
    EXPECT_EQ(direct.message(), db::query::kLockedRefused);
    // a first page runs the query too
    a = args("select " + table_ + "_w()");
    a["page"] = 0;
    a["readOnly"] = true;
    auto paged = call("execute_query_page", a);
    ASSERT_FALSE(paged.ok());
    EXPECT_EQ(paged.message().rfind(connection::protection::kLockedPrefix, 0), 0u) << paged.message();
    EXPECT_NE(paged.message().find(table_ + "_w()"), std::string::npos) << paged.message();
    EXPECT_EQ(test::psql("select v from " + table_), "kept");
    // TearDown drops only the table. The function's body is a string, for which PostgreSQL records
    // no dependency on the table, so dropping the table would leave the function behind.
    test::psql("drop function " + table_ + "_w()");
}

// Compares the keys as a list in iteration order, so a key that moves fails the test just as one
// that goes missing does.
TEST_F(QueryCommands, ResultKeysInOrder) {
    Json answer = must_call("execute_query", args("select 1 as n"));
    std::vector<std::string> batch_keys, keys;
    for (auto it = answer.begin(); it != answer.end(); ++it) batch_keys.push_back(it.key());
    EXPECT_EQ(batch_keys, (std::vector<std::string>{"results", "message", "transactionOpen"}));
    ASSERT_EQ(answer["results"].size(), 1u);
    const Json& r = answer["results"][0];
    for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"statementIndex", "title", "sql", "kind", "columns", "rows", "nulls",
                                              "message", "page", "pageSize", "hasNextPage", "binds", "debugSql",
                                              "debugExecutedSql", "columnMeta", "partial", "iso", "offset", "fetchMs",
                                              "affectedRows"}));
    EXPECT_EQ(r["title"], "Result 1");
    EXPECT_EQ(r["kind"], "query");
    // Cells are text whatever the column type: the integer 1 arrives as the string "1".
    EXPECT_EQ(r["rows"], Json::parse(R"([["1"]])"));
    EXPECT_EQ(answer["message"], "Rows 1-1 fetched (end).");
    EXPECT_EQ(answer["transactionOpen"], false);
    std::vector<std::string> meta_keys;
    for (auto it = r["columnMeta"][0].begin(); it != r["columnMeta"][0].end(); ++it) meta_keys.push_back(it.key());
    EXPECT_EQ(meta_keys, (std::vector<std::string>{"name", "dataType", "baseType", "length", "precision", "scale",
                                                   "nullable"}));
}

TEST_F(QueryCommands, StatementMessagesAndCounts) {
    const std::string t = table_;
    // The update looks for id 9, which no row has, to get a count of zero. The rollback has to
    // come before the vacuum, because PostgreSQL refuses VACUUM inside a transaction block.
    Json answer = must_call(
        "execute_query",
        args("insert into " + t + " values (1, 'a'); update " + t + " set v = 'b' where id = 9; create table " + t +
             "_x (y int); drop table " + t + "_x; insert into " + t + " values (2, 'c'), (3, 'd') returning id; " +
             "begin; savepoint s; rollback to savepoint s; rollback; vacuum " + t));
    // A count of 0 and no count are different answers: the update that matched nothing gives 0,
    // while DDL and transaction statements give null. The insert with returning also gives null,
    // as it is reported as a row result.
    const std::vector<std::pair<std::string, Json>> expected = {
        {"1 row inserted.", 1},  {"0 rows updated.", 0}, {"Created.", nullptr},   {"Dropped.", nullptr},
        {"Rows 1-2 fetched (end).", 2}, {"Transaction started.", nullptr}, {"Savepoint set.", nullptr},
        {"Rolled back to the savepoint.", nullptr}, {"Rollback complete.", nullptr}, {"Vacuum complete.", nullptr},
    };
    ASSERT_EQ(answer["results"].size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(answer["results"][i]["message"], expected[i].first) << i;
        EXPECT_EQ(answer["results"][i]["affectedRows"], expected[i].second) << i;
        EXPECT_EQ(answer["results"][i]["statementIndex"], i);
    }
    EXPECT_EQ(answer["message"], "10 statements executed.");
    EXPECT_EQ(answer["results"][4]["rows"], Json::parse(R"([["2"],["3"]])"));
    // rows of a writing statement carry their types, so an int column aligns as a number
    EXPECT_EQ(answer["results"][4]["columnMeta"][0]["baseType"], "INTEGER");
}

// Statements one and two must each have committed by themselves. Were the script one transaction,
// the failure of the third would take rows 1 and 2 with it and the final select would find
// nothing.
TEST_F(QueryCommands, ThirdOfFiveFails) {
    const std::string t = table_;
    auto r = call("execute_query", args("insert into " + t + " values (1, 'a'); insert into " + t +
                                        " values (2, 'b'); select * from no_such_table_q; insert into " + t +
                                        " values (4, 'd'); insert into " + t + " values (5, 'e')"));
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.message().find("relation \"no_such_table_q\" does not exist"), std::string::npos) << r.message();
    EXPECT_NE(r.message().find("SQLSTATE: 42P01"), std::string::npos);
    // What ran before stays done; what follows never ran.
    EXPECT_EQ(test::psql("select string_agg(id::text, ',' order by id) from " + t), "1,2");
}

TEST_F(QueryCommands, ArgumentsAndLimits) {
    const std::vector<std::pair<std::string, std::string>> refusals = {
        {"  -- nothing\n", "Enter a SQL statement before running."},
    };
    for (const auto& [sql, message] : refusals) {
        auto r = call("execute_query", args(sql));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.message(), message);
    }
    // Pairs of requested maxRows and rows delivered: 0 is raised to 1, 3 stays, and 500000 is cut
    // to 100000. The series has 200000 rows, more than the highest limit, so hasNextPage is true
    // in each case.
    const std::vector<std::pair<Json, std::size_t>> sizes = {{0, 1}, {3, 3}, {500000, 100000}};
    for (const auto& [max_rows, rows] : sizes) {
        Json a = args("select g from generate_series(1, 200000) g");
        a["maxRows"] = max_rows;
        Json answer = must_call("execute_query", a);
        EXPECT_EQ(answer["results"][0]["rows"].size(), rows);
        EXPECT_EQ(answer["results"][0]["pageSize"], rows);
        EXPECT_EQ(answer["results"][0]["hasNextPage"], true);
    }

    const std::vector<std::tuple<std::string, Json, std::string>> pages = {
        {"", 0, "Enter a SQL statement before loading a page."},
        {"insert into " + table_ + " values (1, 'a')", 0, "Only query result sets can be paged."},
    };
    for (const auto& [sql, page, message] : pages) {
        Json a = args(sql);
        a["page"] = page;
        auto r = call("execute_query_page", a);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.message(), message);
    }
    // Pages count from 0: page 2 of size 10 starts at offset 20, and of 25 rows only 21 to 25 are
    // left, hence "(end)". The doubled semicolon must not count as another statement.
    Json a = args("select g from generate_series(1, 25) g;;");
    a["page"] = 2;
    a["pageSize"] = 10;
    Json page = must_call("execute_query_page", a);
    EXPECT_EQ(page["rows"], Json::parse(R"([["21"],["22"],["23"],["24"],["25"]])"));
    EXPECT_EQ(page["page"], 2);
    EXPECT_EQ(page["offset"], 20);
    EXPECT_EQ(page["title"], "Result 1");
    EXPECT_EQ(page["message"], "Rows 21-25 fetched (end).");
}

// Without a sessionId the open transaction is not kept: the insert is undone, and the answer
// already reports it closed.
TEST_F(QueryCommands, PooledScriptLeavesNoTransaction) {
    Json answer = must_call("execute_query", args("begin; insert into " + table_ + " values (1, 'a')"));
    EXPECT_EQ(answer["transactionOpen"], false);
    EXPECT_EQ(test::psql("select count(*) from " + table_), "0");
}

TEST_F(QueryCommands, SessionScriptReportsItsTransaction) {
    Json a = args("begin; insert into " + table_ + " values (1, 'a')");
    // The same sessionId in each call leads back to the same session. The object is reused with
    // only its sql replaced, so the id and the connection carry over.
    a["sessionId"] = profile_.id + ":script";
    Json answer = must_call("execute_query", a);
    EXPECT_EQ(answer["transactionOpen"], true);
    a["sql"] = "select count(*) from " + table_;
    // The session sees its own uncommitted row, while the psql check below, from outside, still
    // counts 0.
    EXPECT_EQ(must_call("execute_query", a)["results"][0]["rows"], Json::parse(R"([["1"]])"));
    EXPECT_EQ(test::psql("select count(*) from " + table_), "0");  // not committed
    a["sql"] = "rollback";
    EXPECT_EQ(must_call("execute_query", a)["transactionOpen"], false);
    // The session outlives the calls that used it, so it is closed here, with nothing to commit.
    ASSERT_TRUE(call("close_worksheet_session", {{"sessionId", profile_.id + ":script"}, {"commit", false}}).ok());
}

TEST_F(QueryCommands, SessionStateStaysOffThePool) {
    // A script that changes the session runs on a session of its own.
    must_call("execute_query", args("set work_mem = '1234kB'"));
    must_call("execute_query", args("select 1"));
    EXPECT_NE(must_call("execute_query", args("show work_mem"))["results"][0]["rows"][0][0], "1234kB");
}

TEST_F(QueryCommands, BindsInErrors) {
    // The misspelt "wher" makes the server answer 42601, its code for a syntax error, after the
    // binds have been written into the text.
    Json a = args("update " + table_ + " set v = :v wher id = :id");
    a["binds"] = {{"v", "it's"}, {"id", ""}};
    auto r = call("execute_query", a);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.message().find("SQLSTATE: 42601"), std::string::npos) << r.message();
    // The two sections show the same values differently: in the executed SQL the quote is doubled
    // and the empty value has become NULL, while the bind list keeps the text as given. There, id
    // comes before v although v was passed first.
    EXPECT_NE(r.message().find("\n\nExecuted SQL:\nupdate " + table_ + " set v = 'it''s' wher id = NULL"),
              std::string::npos)
        << r.message();
    EXPECT_NE(r.message().find("\n\nBinds:\nid = \"\"\nv = \"it's\""), std::string::npos) << r.message();
}

TEST_F(QueryCommands, ParamsAreBoundToTheLastStatement) {
    // the values reach the server as they stand, whatever the session reads backslashes as
    Json a = args("set standard_conforming_strings = off; begin; savepoint p; insert into " + table_ +
                  " values ($1, $2), ($3, $4), ($5, $6)");
    a["sessionId"] = profile_.id + ":bound";
    // Limits returned rows only: the insert still writes three, and the limit first shows in the
    // select further down.
    a["maxRows"] = 1;
    a["params"] = Json::array({"1", "a\\'b", "2", "x'); drop table t; --", "3", nullptr});
    Json answer = must_call("execute_query", a);
    ASSERT_EQ(answer["results"].size(), 4u);
    EXPECT_EQ(answer["results"][2]["message"], "Savepoint set.");
    EXPECT_EQ(answer["results"][3]["message"], "3 rows inserted.");
    EXPECT_EQ(answer["results"][3]["affectedRows"], 3);
    EXPECT_EQ(answer["results"][3]["statementIndex"], 3);
    EXPECT_EQ(answer["transactionOpen"], true);
    // a row result by the same way, cut at maxRows
    a["sql"] = "select v from " + table_ + " where id >= $1 order by id";
    a["params"] = Json::array({"1"});
    answer = must_call("execute_query", a);
    // The doubled backslash is JSON escaping; the cell itself is a\'b, exactly as bound. Three
    // rows match id >= 1, so the cut at one leaves a next page.
    EXPECT_EQ(answer["results"][0]["rows"], Json::parse(R"([["a\\'b"]])"));
    EXPECT_EQ(answer["results"][0]["hasNextPage"], true);
    // a failing value names the server's error, and the savepoint before it still undoes it
    a["sql"] = "insert into " + table_ + " values ($1, $2)";
    a["params"] = Json::array({"not a number", "z"});
    auto failed = call("execute_query", a);
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.message().find("invalid input syntax for type integer: \"not a number\""), std::string::npos)
        << failed.message();
    // The failed insert has aborted the transaction, and PostgreSQL accepts only a rollback from
    // there. The savepoint was set before the first insert, so going back to it also removes those
    // three rows and the count is 0.
    a["sql"] = "rollback to savepoint p; select count(*) from " + table_;
    // The new script has no placeholders, so the values of the previous one have to go.
    a.erase("params");
    EXPECT_EQ(must_call("execute_query", a)["results"][1]["rows"], Json::parse(R"([["0"]])"));
    ASSERT_TRUE(call("close_worksheet_session", {{"sessionId", profile_.id + ":bound"}, {"commit", false}}).ok());

    // Three refusals: a NUL byte inside a string, a number where a string is expected, and 65536
    // values, one over the limit. The explicit length 3 is needed, or the string would end at the
    // NUL.
    const std::vector<std::pair<Json, std::string>> refusals = {
        {Json::array({std::string("a\0b", 3)}), "NUL"},
        {Json::array({1}), "params"},
        {Json(std::vector<std::string>(65536, "1")), "at most 65535 bound values"},
    };
    for (const auto& [params, part] : refusals) {
        Json b = args("select $1::text");
        b["params"] = params;
        auto r = call("execute_query", b);
        ASSERT_FALSE(r.ok()) << part;
        EXPECT_NE(r.message().find(part), std::string::npos) << r.message();
    }
    // Positional params and named binds cannot be combined in one call, even when each has its
    // value.
    Json both = args("select $1::text, :x");
    both["params"] = Json::array({"1"});
    both["binds"] = {{"x", "2"}};
    EXPECT_FALSE(call("execute_query", both).ok());
}

}  // namespace
}  // namespace tazlo::connection::commands
