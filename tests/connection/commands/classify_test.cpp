#include <gtest/gtest.h>

#include "connection/commands/query.h"
#include "support/commands.h"

namespace tazlo::connection::commands {
namespace {

using test::call;
using test::must_call;

// "WORD@depth" per word, for compact expectations.
std::vector<std::string> shown(const Json& words) {
    std::vector<std::string> out;
    for (const auto& w : words) out.push_back(w["text"].get<std::string>() + "@" + std::to_string(w["depth"].get<int>()));
    return out;
}

TEST(ClassifyStatements, OneEntryPerStatementWithEffectAndWords) {
    Json answer = must_call("classify_statements", {{"sql", "select 1; -- delete\n with d as (delete from t) select 2;;"}});
    ASSERT_EQ(answer.size(), 2u);
    std::vector<std::string> keys;
    for (auto it = answer[0].begin(); it != answer[0].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"sql", "effect", "words"}));
    EXPECT_EQ(answer[0]["sql"], "select 1");
    EXPECT_EQ(answer[0]["effect"], "ReadOnly");
    EXPECT_EQ(answer[1]["effect"], "Other");
    EXPECT_EQ(shown(answer[1]["words"]),
              (std::vector<std::string>{"WITH@0", "D@0", "AS@0", "DELETE@1", "FROM@1", "T@1", "SELECT@0", "2@0"}));
    EXPECT_EQ(must_call("classify_statements", {{"sql", "  -- only a comment\n/* and another */ "}}), Json::array());
    EXPECT_FALSE(call("classify_statements", Json::object()).ok());
}

TEST(ClassifyStatements, WordsWithDepthSkipSpans) {
    struct Case {
        const char* sql;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"select 'delete', \"delete\", $b$delete$b$, E'\\' delete' /* delete */ from t",
         {"SELECT@0", "E@0", "FROM@0", "T@0"}},
        {"explain (analyze, buffers) delete from t", {"EXPLAIN@0", "ANALYZE@1", "BUFFERS@1", "DELETE@0", "FROM@0", "T@0"}},
        // a stray closing parenthesis never goes below the top
        {"select 1) where (x", {"SELECT@0", "1@0", "WHERE@0", "X@1"}},
        {"a(b;c)d", {"A@0", "B@1", ";@1", "C@1", "D@0"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const auto& w : db::sql::words_with_depth(c.sql)) got.push_back(w.text + "@" + std::to_string(w.depth));
        EXPECT_EQ(got, c.want) << c.sql;
    }
}

TEST(ClassifyStatements, HostileText) {
    // NUL inside, bytes that are not UTF-8, an unterminated literal and
    // very deep nesting are described as far as they go.
    const std::string nul = std::string("select 1\0; drop table t", 23);
    Json a = must_call("classify_statements", {{"sql", nul}});
    ASSERT_FALSE(a.empty());
    const std::string invalid = "select \xff\xfe 1; delete from t";
    auto facts = statement_facts(invalid);
    ASSERT_EQ(facts.size(), 2u);
    EXPECT_EQ(facts[1].words.front().text, "DELETE");
    EXPECT_EQ(statement_facts("select 'never closed; delete from t").size(), 1u);
    std::string deep = "select " + std::string(100000, '(') + "1" + std::string(100000, ')') + "; delete from t";
    facts = statement_facts(deep);
    ASSERT_EQ(facts.size(), 2u);
    EXPECT_EQ(facts[0].words.back().depth, 100000u);
    EXPECT_EQ(facts[1].words.front().depth, 0u);
    // With standard strings on (what every session of ours sets), a backslash
    // ends nothing: the DELETE after this literal is a statement of its own.
    facts = statement_facts("select 'x\\'; delete from t; --'");
    ASSERT_EQ(facts.size(), 2u);
    EXPECT_EQ(facts[1].words.front().text, "DELETE");
}

}  // namespace
}  // namespace tazlo::connection::commands
