/*
 * Checks the text functions around running a query, none of which needs a server here: splitting a
 * script into statements, trimming, telling whether a statement changes rows, settling the page
 * size and listing bind values. The checks compare inputs with expected results held in the code,
 * except for the shared corpus, which is read from a JSON file and compared after code_of has
 * reduced each statement.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "connection/commands/query.h"
#include "db/sql/sql.h"
#include "db/query/query.h"

namespace tazlo::db::query {
namespace {

using Strings = std::vector<std::string>;

TEST(SplitStatements, Cases) {
    struct Case {
        const char* script;
        Strings statements;
    };
    // A semicolon splits only outside quotes, dollar quotes, comments, parentheses and BEGIN
    // ATOMIC blocks. Comments before a statement stay with it, but comments alone give no
    // statement. In the first atomic block the END of the CASE must not be taken for the block's
    // own, or the split would come too early.
    const Case cases[] = {
        {"select 1; -- done", {"select 1"}},
        {"-- only a comment", {}},
        {"  /* a */ ; ;  ", {}},
        {"select ';' , \"a;b\", $$x;y$$, $t$;$t$ /* ; */ -- ;\n; select 2", {"select ';' , \"a;b\", $$x;y$$, $t$;$t$ /* ; */ --", "select 2"}},
        {"select 1;;  \n", {"select 1"}},
        {"-- lead\nselect 1; /* c */ select 2", {"-- lead\nselect 1", "/* c */ select 2"}},
        {"create function f(x int) returns int language sql begin atomic select 1; select case when x > 0 then 1 "
         "else 0 end; end; select f(1)",
         {"create function f(x int) returns int language sql begin atomic select 1; select case when x > 0 then 1 "
          "else 0 end; end",
          "select f(1)"}},
        {"select 'é;'; select 2 as \"ü\"", {"select 'é;'", "select 2 as \"ü\""}},
        {"begin; commit", {"begin", "commit"}},  // a plain BEGIN is no block
        // White space beyond ASCII is trimmed whole, at both ends and before the ";".
        {"\u3000\u00a0select 1\u2003;\u205f select 2\u3000", {"select 1", "select 2"}},
        // Words beyond ASCII are words: "ünd" is no END of the atomic block.
        {"create function g() returns int language sql begin atomic select 1 as ünd; end; select 3",
         {"create function g() returns int language sql begin atomic select 1 as ünd; end", "select 3"}},
        {"create rule r as on insert to t do also (insert into a values (1); insert into b values (2)); select 4",
         {"create rule r as on insert to t do also (insert into a values (1); insert into b values (2))", "select 4"}},
        // Broken UTF-8 comes back repaired, as it always did.
        {"select '\xff'; select 5 \xe2\x80", {"select '\xef\xbf\xbd'", "select 5 \xef\xbf\xbd\xef\xbf\xbd"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_sql_statements(c.script), c.statements) << c.script;
}

// The code of a statement: leading and trailing comments, white space and the final ";" left aside.
std::string code_of(std::string_view statement) {
    std::string_view s = db::sql::strip_leading_comments(statement);
    // Marks the end of the last piece of code. Comments and blanks do not move it, so they fall
    // off at the tail but stay between two pieces of code: for "select 1 -- x" it remains at 8.
    std::size_t code_end = 0;
    for (std::size_t i = 0; i < s.size();) {
        if (auto end = db::sql::skip_span(s, i)) {
            // The first character tells a comment from other spans, such as quoted text, which
            // count as code up to their end.
            const bool comment = s[i] == '-' || s[i] == '/';
            i = *end;
            if (!comment) code_end = i;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') code_end = i + 1;
        ++i;
    }
    std::string out(s.substr(0, code_end));
    if (!out.empty() && out.back() == ';') out.pop_back();
    while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
    return out;
}

// The corpus the interface's splitter reads too: both must find the same statements.
TEST(SplitStatements, SharedCorpus) {
    std::ifstream in(std::string(TAZLO_SOURCE_DIR) + "/tests/corpus/sql_statements.json");
    ASSERT_TRUE(in) << "corpus file missing";
    const auto corpus = nlohmann::json::parse(in);
    // A corpus that is nearly empty would otherwise let the test pass while comparing next to
    // nothing.
    ASSERT_GT(corpus.size(), 10u);
    for (const auto& c : corpus) {
        Strings got;
        // The splitter keeps leading comments while the corpus lists bare code, so each result is
        // reduced before the comparison.
        for (const auto& s : split_sql_statements(c.at("script").get<std::string>())) got.push_back(code_of(s));
        EXPECT_EQ(got, c.at("statements").get<Strings>()) << c.at("name").get<std::string>();
    }
}

TEST(SplitStatements, FinalizeChangesRowsAndPageSizes) {
    EXPECT_EQ(finalize_statement("select 1 ;; \n "), "select 1");
    EXPECT_EQ(trim("\u00a0 select 1\t"), "select 1");

    // The first word alone does not decide: a delete inside WITH counts, the word insert inside a
    // quoted text does not, and create table is false.
    const std::pair<const char*, bool> changing[] = {
        {"insert into t values (1)", true}, {"-- c\n update t set x = 1", true}, {"delete from t", true},
        {"merge into t using u on true when matched then delete", true}, {"copy t from '/x'", true},
        {"with a as (delete from t returning *) select * from a", true}, {"with a as (select 1) select 'insert'", false},
        {"select 1", false}, {"", false}, {"create table t(x int)", false},
    };
    for (const auto& [sql, expected] : changing) EXPECT_EQ(changes_rows(sql), expected) << sql;

    // Without a wish the size is 100; a wish is held between 1 and 100000, so 0 becomes 1 and
    // 500000 becomes 100000.
    const std::pair<std::optional<std::uint64_t>, std::uint64_t> sizes[] = {
        {std::nullopt, 100}, {0, 1}, {7, 7}, {100000, 100000}, {500000, 100000}};
    for (const auto& [asked, size] : sizes) EXPECT_EQ(page_size_of(asked), size);
}

TEST(SplitStatements, BindListing) {
    EXPECT_EQ(format_binds({}), "(none)");
    // b goes in first but a is listed first, so the order is by name. Quotes, backslashes and line
    // breaks are escaped, which keeps each bind on one line.
    EXPECT_EQ(format_binds({{"b", "x\"y\\z\n"}, {"a", "1"}}), "a = \"1\"\nb = \"x\\\"y\\\\z\\n\"");
}

}  // namespace
}  // namespace tazlo::db::query
