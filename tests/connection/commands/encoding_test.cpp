// Sessions speak UTF-8 to databases of any encoding, and bytes that are not
// UTF-8 (a SQL_ASCII database stores what it is given) reach every answer
// repaired instead of ending the process.
#include <gtest/gtest.h>

#include <functional>

#include "lib/utf8.h"
#include "support/commands.h"
#include "support/fixtures.h"

namespace tazlo::connection::commands {
namespace {

using test::call;
using test::must_call;

const std::string kBad = "\xe9\xff" "A";                                // as stored
const std::string kRepaired = "\xEF\xBF\xBD\xEF\xBF\xBD" "A";          // as answered

class Encodings : public ::testing::Test {
protected:
    static std::string db(const char* stem) { return std::string("enc_") + stem + "_" + std::to_string(::getpid()); }

    static void SetUpTestSuite() {
        if (!test::pg()) return;
        for (auto [stem, encoding] : {std::pair{"latin1", "LATIN1"}, {"utf8", "UTF8"}, {"ascii", "SQL_ASCII"}}) {
            test::psql("drop database if exists " + db(stem) + " with (force)");
            test::psql("create database " + db(stem) + " encoding '" + encoding +
                       "' lc_collate 'C' lc_ctype 'C' template template0");
        }
        for (const char* stem : {"latin1", "utf8"}) test::psql("create table t (id int, x text)", db(stem));
        // The bytes go in as they stand: psql speaks SQL_ASCII here, and the
        // column name is written raw into the script.
        test::psql("set client_encoding to 'SQL_ASCII';"
                   "create table t (x text); insert into t values (E'\\xe9\\xffA');"
                   "create table u (\"\xe9\xff\" int); insert into u values (7);",
                   db("ascii"));
    }
    static void TearDownTestSuite() {
        if (!test::pg()) return;
        for (const char* stem : {"latin1", "utf8", "ascii"})
            test::psql("drop database if exists " + db(stem) + " with (force)");
    }
    void SetUp() override { TAZLO_REQUIRE_PG(); }
    void TearDown() override {
        if (test::pg()) (void)call("close_worksheet_session", {{"sessionId", session()}, {"commit", false}});
    }

    Json on(const std::string& database, const std::string& sql) {
        auto p = test::pg_profile("enc");
        p.database = database;
        id_ = p.id;
        return {{"connection", model::to_json(p)}, {"sql", sql}};
    }
    std::string session() const { return id_ + ":w"; }

    std::string id_ = "none";
};

TEST_F(Encodings, TextRoundTripsAndWhatTheDatabaseCannotHoldFails) {
    struct Case {
        const char* stem;
        int id;
        std::string text;
        int length;  // characters, as the server counts them
        bool fits;
    };
    const Case cases[] = {
        {"latin1", 1, "caf\xc3\xa9", 4, true},
        {"latin1", 2, "Stra\xc3\x9f" "e", 6, true},
        {"latin1", 3, "\xe2\x82\xac", 1, false},
        {"utf8", 1, "caf\xc3\xa9", 4, true},
        {"utf8", 2, "\xe2\x82\xac", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stem) + " " + c.text);
        const std::string name = db(c.stem);
        auto written = call("execute_query",
                            on(name, "insert into t values (" + std::to_string(c.id) + ", '" + c.text + "')"));
        if (!c.fits) {
            ASSERT_FALSE(written.ok());
            EXPECT_NE(written.message().find("has no equivalent in encoding \"LATIN1\""), std::string::npos)
                << written.message();
            continue;
        }
        ASSERT_TRUE(written.ok()) << written.message();
        const std::string where = " from t where id = " + std::to_string(c.id);
        EXPECT_EQ(test::psql("set client_encoding to 'UTF8'; select x" + where, name), c.text);
        Json fetch = on(name, "select x, length(x)::text" + where);
        fetch["offset"] = 0;
        fetch["count"] = 10;
        Json page = must_call("fetch_result_rows", fetch);
        ASSERT_EQ(page["rows"].size(), 1u);
        EXPECT_EQ(page["rows"][0][0], c.text);
        EXPECT_EQ(page["rows"][0][1], std::to_string(c.length));
    }
}

TEST_F(Encodings, RefusedCharacterLeavesTheSessionUsable) {
    Json a = on(db("latin1"), "insert into t values (9, 'price \xe2\x82\xac')");
    a["sessionId"] = session();
    Json refused = must_call("execute_worksheet_statement", a);
    ASSERT_TRUE(refused["error"].is_object()) << refused.dump();
    EXPECT_NE(refused["error"]["message"].get<std::string>().find("has no equivalent in encoding \"LATIN1\""),
              std::string::npos);
    a["sql"] = "select 'caf\xc3\xa9'::text, current_setting('client_encoding')";
    Json after = must_call("execute_worksheet_statement", a);
    ASSERT_TRUE(after["error"].is_null()) << after.dump();
    EXPECT_EQ(after["result"]["rows"][0], Json::array({"caf\xc3\xa9", "UTF8"}));

    a.erase("sql");
    EXPECT_EQ(must_call("worksheet_session_info", a)["serverEncoding"], "LATIN1");
}

// Each row-returning command, and where its answer holds the first cell.
TEST_F(Encodings, BytesThatAreNotUtf8AnswerRepairedEverywhere) {
    struct Case {
        const char* command;
        Json extra;
        std::function<Json(const Json&)> cell;
    };
    const Case cases[] = {
        {"execute_query", Json::object(), [](const Json& j) { return j["results"][0]["rows"][0][0]; }},
        {"execute_query_page", {{"page", 0}}, [](const Json& j) { return j["rows"][0][0]; }},
        {"execute_worksheet_statement", {{"sessionId", ""}}, [](const Json& j) { return j["result"]["rows"][0][0]; }},
        {"fetch_result_rows", {{"offset", 0}, {"count", 5}}, [](const Json& j) { return j["rows"][0][0]; }},
        {"fetch_result_rows", {{"offset", 0}, {"count", 5}, {"sessionId", ""}},
         [](const Json& j) { return j["rows"][0][0]; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + c.extra.dump());
        Json a = on(db("ascii"), "select x from t");
        a.update(c.extra);
        if (a.contains("sessionId")) a["sessionId"] = session();
        Json answer = must_call(c.command, a);
        // A strict writer takes the answer: every text in it is UTF-8.
        EXPECT_NO_THROW((void)answer.dump());
        EXPECT_EQ(c.cell(answer), kRepaired) << answer.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

TEST_F(Encodings, NamesNoticesAndErrorsWithSuchBytes) {
    Json names = must_call("execute_query", on(db("ascii"), "select * from u"));
    EXPECT_NO_THROW((void)names.dump());
    EXPECT_EQ(names["results"][0]["columns"][0], "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(names["results"][0]["columnMeta"][0]["name"], "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(names["results"][0]["rows"][0][0], "7");

    Json a = on(db("ascii"), "do $$ begin raise notice '%', (select x from t); end $$");
    a["sessionId"] = session();
    a["options"] = {{"dbmsOutput", true}};
    Json notice = must_call("execute_worksheet_statement", a);
    EXPECT_NO_THROW((void)notice.dump());
    EXPECT_EQ(notice["dbmsOutput"], Json::array({"NOTICE: " + kRepaired}));

    a.erase("options");
    a["sql"] = "select x::int from t";
    Json error = must_call("execute_worksheet_statement", a);
    EXPECT_NO_THROW((void)error.dump());
    EXPECT_NE(error["error"]["message"].get<std::string>().find(kRepaired), std::string::npos) << error.dump();

    auto failed = call("execute_query", on(db("ascii"), "select x::int from t"));
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(lib::is_utf8(failed.message()));
    EXPECT_NE(failed.message().find(kRepaired), std::string::npos) << failed.message();

    a.erase("sql");
    EXPECT_EQ(must_call("worksheet_session_info", a)["serverEncoding"], "SQL_ASCII");
}

}  // namespace
}  // namespace tazlo::connection::commands
