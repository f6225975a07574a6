// Optimizer facts on the fixture cluster.
#include <gtest/gtest.h>

#include "ai/facts/facts.h"
#include "lib/json_shape.h"
#include "support/commands.h"
#include "support/pg_profile.h"

namespace tazlo::test {
namespace {

class AiFacts : public ::testing::Test {
protected:
    void SetUp() override {
        TAZLO_REQUIRE_PG();
        // The process id in the name keeps test programs that run at the same time out of each
        // other's tables.
        schema = "facts_" + std::to_string(::getpid());
        // The level `warning` silences the notice about a missing schema, so any output means an
        // error. Table `t` is made for its statistics: `a` is unique, `b` has ten values, `c` is
        // all null. `fresh` is never analysed.
        std::string out = psql("set client_min_messages = warning; drop schema if exists " + schema + " cascade; create schema " + schema + ";" +
             "set search_path = " + schema + ";" +
             "create table t (a int not null, b text, c int);"
             "create index t_ab on t (a, b); create unique index t_lower on t ((a * 2));"
             "insert into t select g, 'v' || (g % 10), null from generate_series(1, 1000) g; analyze t;"
             "create table fresh (x int);"
             "create table \"o'brien\" (q int);"
             "create table \"back\\slash\" (z int);"
             "create table parts (k int) partition by range (k);"
             "do $$ begin for i in 1..25 loop execute format('create table many_%s (i int)', i); end loop; end $$;");
        ASSERT_EQ(out, "");
        profile = pg_profile("facts");
        // Lets the tests use names without a schema, which are then looked up in this one first.
        profile.init_sql = "set search_path = " + schema + ", public";
    }
    void TearDown() override {
        // This also runs when `SetUp` ended early, so it asks for the server again before using
        // it.
        if (pg()) psql("drop schema if exists " + schema + " cascade");
    }
    // The profile is turned to JSON at each call, so a test may change it beforehand.
    Result<Json> facts(const std::vector<std::string>& objects) {
        return call("ai_optimizer_facts", {{"connection", lib::to_json(profile)}, {"objects", objects}});
    }
    std::string schema;
    connection::model::Connection profile;
};

TEST_F(AiFacts, VersionAndNoObjects) {
    auto r = facts({});
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ((*r)["tables"], Json::array());
    // The server gives its version as one number: 150004 is major 15 and minor 4.
    auto num = std::stoi(psql("select current_setting('server_version_num')"));
    EXPECT_EQ((*r)["version"]["major"], num / 10000);
    EXPECT_EQ((*r)["version"]["minor"], num % 10000);
    EXPECT_EQ((*r)["version"]["update"], 0);
    EXPECT_TRUE((*r)["version"]["banner"].get<std::string>().starts_with("PostgreSQL 15"));
    EXPECT_TRUE((*r)["version"]["full"].get<std::string>().starts_with("15."));
}

TEST_F(AiFacts, OneTableFromSeveralNames) {
    // The qualified name, the plain name and the table's index all lead to `t`, which is listed
    // once. Unknown and empty names are left out without an error.
    auto r = facts({" " + schema + ".t", "t", "t_ab", "no_such_table", "", "public.nothing"});
    ASSERT_TRUE(r.ok()) << r.message();
    ASSERT_EQ((*r)["tables"].size(), 1u) << r->dump();
    const Json& t = (*r)["tables"][0];
    EXPECT_EQ(t["owner"], schema);
    EXPECT_EQ(t["name"], "t");
    EXPECT_EQ(t["numRows"], 1000);
    EXPECT_TRUE(t["blocks"].is_number());
    // Ten characters are a date such as 2024-01-31 with no time of day.
    EXPECT_EQ(t["lastAnalyzed"].get<std::string>().size(), 10u);
    EXPECT_EQ(t["partitioned"], false);
    ASSERT_EQ(t["columns"].size(), 3u);
    // PostgreSQL stores the distinct count of a unique column as a share of the rows, -1, so it
    // has to be turned into 1000 here.
    EXPECT_EQ(t["columns"][0], (Json{{"name", "a"}, {"dataType", "integer"}, {"nullable", false}, {"numDistinct", 1000},
                                     {"numNulls", 0}, {"histogram", "histogram"}}));
    EXPECT_EQ(t["columns"][1]["numDistinct"], 10);
    // All ten values fit the list of common values, so the server keeps no histogram for this
    // column. The all-null column has neither.
    EXPECT_EQ(t["columns"][1]["histogram"], "most common values");
    EXPECT_EQ(t["columns"][2]["numNulls"], 1000);
    EXPECT_EQ(t["columns"][2]["histogram"], "");
    ASSERT_EQ(t["indexes"].size(), 2u);
    EXPECT_EQ(t["indexes"][0], (Json{{"name", "t_ab"}, {"indexType", "btree"}, {"unique", false}, {"status", "VALID"},
                                     {"visible", true}, {"distinctKeys", nullptr}, {"clusteringFactor", nullptr},
                                     {"columns", {"a", "b"}}}));
    // An index on an expression has no column name, so the expression's text stands in its place.
    EXPECT_EQ(t["indexes"][1]["columns"], Json::array({"(a * 2)"}));
    EXPECT_EQ(t["indexes"][1]["unique"], true);
}

TEST_F(AiFacts, NeverAnalysedQuotedAndPartitioned) {
    // The start-up SQL leaves backslashes as escapes in plain literals.
    profile.init_sql = "set search_path = " + schema + ", public; set standard_conforming_strings = off";
    // Six names give four tables: the two spellings of `o'brien` are one table, and the last name
    // matches nothing. With the setting above, `\s` in a plain literal would lose its backslash
    // and that table would not be found.
    auto r = facts({"fresh", "\"o'brien\"", "o'brien", "\"back\\slash\"", "parts", "x'); drop table t; --"});
    ASSERT_TRUE(r.ok()) << r.message();
    ASSERT_EQ((*r)["tables"].size(), 4u) << r->dump();
    const Json& fresh = (*r)["tables"][0];
    // Without statistics the count is null, not 0, so that unknown is not taken for empty.
    EXPECT_TRUE(fresh["numRows"].is_null());
    EXPECT_EQ(fresh["lastAnalyzed"], "");
    EXPECT_TRUE(fresh["columns"][0]["numDistinct"].is_null());
    EXPECT_TRUE(fresh["columns"][0]["numNulls"].is_null());
    EXPECT_EQ(fresh["columns"][0]["histogram"], "");
    EXPECT_EQ((*r)["tables"][1]["name"], "o'brien");
    EXPECT_EQ((*r)["tables"][2]["name"], "back\\slash");
    EXPECT_EQ((*r)["tables"][3]["partitioned"], true);
    // All rows are still there, so the last name was looked up as a name and not run as SQL.
    EXPECT_EQ(psql("select count(*) from " + schema + ".t"), "1000");
}

TEST_F(AiFacts, AtMostTwentyRelations) {
    std::vector<std::string> names;
    for (int i = 1; i <= 25; ++i) names.push_back("many_" + std::to_string(i));
    // An unknown name near the front must not use up one of the twenty places; if it did, the list
    // would end at `many_19`.
    names.insert(names.begin() + 3, "nothing_here");
    auto r = facts(names);
    ASSERT_TRUE(r.ok()) << r.message();
    ASSERT_EQ((*r)["tables"].size(), 20u);
    EXPECT_EQ((*r)["tables"][19]["name"], "many_20");
}

// A refused login must come back as an error with a text, not as an empty list of tables.
TEST_F(AiFacts, SessionFailure) {
    profile.password = "wrong";
    auto r = facts({"t"});
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.message().empty());
}

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. Values beyond 64 bits stop at the
// nearest limit, and text that is no number gives no value.
TEST(AiFactsNumber, Rounding) {
    using db::conn::Row;
    struct Case {
        std::optional<std::string> text;
        std::optional<std::int64_t> value;
    } cases[] = {{std::nullopt, std::nullopt}, {"12", 12}, {"2.5", 3}, {"-2.5", -3}, {"1e3", 1000},
                 {"abc", std::nullopt}, {"", std::nullopt}, {"1e30", INT64_MAX}, {"-1e30", INT64_MIN}};
    for (const auto& c : cases) EXPECT_EQ(ai::facts::number(Row{c.text}, 0), c.value) << c.text.value_or("NULL");
    // A column index past the end of the row gives no value either.
    EXPECT_EQ(ai::facts::number(Row{}, 3), std::nullopt);
}

}  // namespace
}  // namespace tazlo::test
