/*
 * Pins down the small scanner that looks at SQL text without parsing it: skipping comments in
 * front, collecting the words that lie outside literals, and taking the first few words of a
 * statement. Each test runs a table of texts and prints the failing text. Words come back with
 * ASCII letters in upper case and other letters untouched.
 */
#include <gtest/gtest.h>

#include "db/sql/sql.h"

namespace tazlo::db::sql {
namespace {

using Words = std::vector<std::string>;

TEST(SqlWords, StripLeadingComments) {
    struct Case {
        const char* text;
        const char* want;
    };
    // Block comments nest, and an unterminated one swallows the rest. A line comment ends at CR as
    // well as LF. Unicode blanks are skipped too, but trailing blanks and later comments stay.
    const Case cases[] = {
        {"  \t\n select 1", "select 1"},
        {"-- only a comment", ""},
        {"-- c\n  /* b */ -- d\n\t select 1  ", "select 1  "},
        {"/* a /* nested */ still */select", "select"},
        {"/* unterminated", ""},
        {"\xc2\xa0\xe3\x80\x80select", "select"},
        {"x", "x"},
        {"", ""},
        {"-", "-"},
        {"select -- c", "select -- c"},
        {"- - x", "- - x"},
        {"-- ends at a lone CR\rselect 1", "select 1"},
        {"-- c\r\nselect 1", "select 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_leading_comments(c.text), c.want) << c.text;
}

TEST(SqlWords, WordsOutsideLiterals) {
    struct Case {
        const char* text;
        Words want;
    };
    // Only a prefix of exactly E makes a backslash escape the quote. After `_e` the literal ends
    // at `x\'`, so INTO counts as a word and the next quote opens a literal that runs to the end.
    const Case cases[] = {
        {R"(select "Col Name", 'it''s into' from t -- insert)", {"SELECT", "FROM", "T"}},
        {"select nextval('s')", {"SELECT", "NEXTVAL"}},
        {R"(select E'x\' into' as a)", {"SELECT", "E", "AS", "A"}},
        {R"(select _e'x\' into' as a)", {"SELECT", "_E", "INTO"}},
        {"do $$ begin insert into t; end $$ language plpgsql", {"DO", "LANGUAGE", "PLPGSQL"}},
        {"a$$b$$ c", {"A"}},
        {"x/* y /* z */ w */v", {"X", "V"}},
        {"caf\xc3\xa9 na\xc3\xafve_1 \xe2\x86\x92 x", {"CAF\xc3\xa9", "NA\xc3\xafVE_1", "X"}},
        {"a.b::int4", {"A", "B", "INT4"}},
        {"", {}},
        {"$1 + $2", {"1", "2"}},
    };
    for (const auto& c : cases) EXPECT_EQ(words_outside_literals(c.text), c.want) << c.text;
}

TEST(SqlWords, LeadingWords) {
    struct Case {
        const char* text;
        std::size_t n;
        Words want;
    };
    // Parentheses, semicolons and Unicode blanks separate words here, but a quote does not, hence
    // SELECT'X' as one word. Fewer words than asked for is no error.
    const Case cases[] = {
        {"(select 1)", 1, {"SELECT"}},
        {"create unique index concurrently i on t(a)", 4, {"CREATE", "UNIQUE", "INDEX", "CONCURRENTLY"}},
        {"rollback;commit", 4, {"ROLLBACK", "COMMIT"}},
        {"  begin\tisolation\nlevel serializable", 2, {"BEGIN", "ISOLATION"}},
        {"select'x'", 1, {"SELECT'X'"}},
        {"", 4, {}},
        {"show all", 0, {}},
        {"\xc3\xa9t\xc3\xa9\xe2\x80\x83x", 2, {"\xc3\xa9T\xc3\xa9", "X"}},
    };
    for (const auto& c : cases) EXPECT_EQ(leading_words(c.text, c.n), c.want) << c.text;
}

}  // namespace
}  // namespace tazlo::db::sql
