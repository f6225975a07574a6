#include <gtest/gtest.h>

#include "db/sql/sql.h"

namespace tazlo::db::sql {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Positions and ends count characters: each case is checked on the code
// points and, translated to bytes, on the UTF-8 form.
struct SpanCase {
    const char* name;
    const char* text;
    std::size_t pos;
    std::size_t end;  // kNone: no span
};

const SpanCase kSpans[] = {
    {"quoted identifier", R"("a b" x)", 0, 5},
    {"doubled double quote stays inside", R"("a""b" x)", 0, 6},
    {"unterminated identifier", R"("abc)", 0, 4},
    {"standard literal with doubled quote", "'it''s' x", 0, 7},
    {"standard literal: backslash has no meaning", R"('a\' x)", 0, 4},
    {"escape string: backslash keeps it open", R"(E'a\'b' x)", 1, 7},
    {"escape string in lower case", R"(e'a\'b' x)", 1, 7},
    {"escape string after a blank", R"(x E'a\'b')", 3, 9},
    {"escape string after a parenthesis", R"((E'\'') x)", 2, 6},
    {"escape string doubled quote", R"(E'a''b' x)", 1, 7},
    {"E after a letter is an identifier", R"(xE'a\' x)", 2, 6},
    {"E after a digit", R"(1E'a\' x)", 2, 6},
    {"E after an underscore is an identifier", R"(_e'a\' x)", 2, 6},
    {"E after a non-ASCII letter", "\xc3\xa9" R"(E'a\' x)", 2, 6},
    {"E after a non-ASCII symbol stands alone", "\xe2\x86\x92" R"(E'a\'b')", 2, 8},
    {"backslash at the very end of an escape string", R"(E'\)", 1, 3},
    {"unterminated literal", "'abc", 0, 4},
    {"empty dollar tag", "$$a'b$$ x", 0, 7},
    {"named dollar tag", "$fn$ a $$ b $fn$;", 0, 16},
    {"dollar tag is case-sensitive", "$a$ x $A$ y $a$", 0, 15},
    {"dollar tag with non-ASCII letters", "$\xc3\xa9$ x $\xc3\xa9$!", 0, 9},
    {"unterminated dollar quote", "$q$ abc", 0, 7},
    {"dollar and digit: parameter", "$1 + $2", 0, kNone},
    {"dollar tag starting with a digit", "$1a$ x $1a$", 0, kNone},
    {"dollar directly after a letter", "a$$ x $$", 1, kNone},
    {"dollar directly after an underscore", "_$$ x $$", 1, kNone},
    {"dollar after a blank", "a $$ x $$", 2, 9},
    {"dollar without a closing dollar", "$abc", 0, kNone},
    {"dollar with a blank in the tag", "$a b$", 0, kNone},
    {"line comment stops before the line feed", "-- c\nx", 0, 4},
    {"line comment to the end", "-- c", 0, 4},
    {"single minus", "- 1", 0, kNone},
    {"minus at the end", "-", 0, kNone},
    {"block comment", "/* c */ x", 0, 7},
    {"nested block comment ends with the outer one", "/* a /* b */ c */ x", 0, 17},
    {"unterminated nested block comment", "/* a /* b */ c", 0, 14},
    {"comment opener then closer overlap", "/*/ x */", 0, 8},
    {"single slash", "/ 2", 0, kNone},
    {"ordinary character", "select", 0, kNone},
    {"position past the end", "ab", 2, kNone},
    {"non-ASCII before a literal", "\xc3\xa9'x'", 1, 4},
};

std::size_t byte_pos(const std::u32string& chars, std::size_t pos) {
    return to_utf8(std::u32string_view(chars).substr(0, std::min(pos, chars.size()))).size();
}

TEST(SqlSpan, Cases) {
    for (const auto& c : kSpans) {
        SCOPED_TRACE(c.name);
        const std::u32string chars = to_chars(c.text);
        auto got = skip_span(std::u32string_view(chars), c.pos);
        if (c.end == kNone) {
            EXPECT_FALSE(got.has_value()) << *got;
        } else {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, c.end);
        }
        // The byte form agrees, translated.
        auto bytes = skip_span(std::string_view(c.text), byte_pos(chars, c.pos));
        if (c.end == kNone) {
            EXPECT_FALSE(bytes.has_value());
        } else {
            ASSERT_TRUE(bytes.has_value());
            EXPECT_EQ(*bytes, byte_pos(chars, c.end));
        }
    }
}

TEST(SqlSpan, CodePointsRoundTrip) {
    const std::string texts[] = {"", "plain", "\xc3\xa9t\xc3\xa9", "\xf0\x9f\x98\x80 x", "\xe2\x82\xac"};
    for (const auto& t : texts) EXPECT_EQ(to_utf8(to_chars(t)), t);
    // Invalid bytes become U+FFFD one by one.
    EXPECT_EQ(to_chars("a\xff" "b"), std::u32string(U"a\uFFFDb"));
    EXPECT_EQ(to_chars("\xc3"), std::u32string(U"\uFFFD"));
    EXPECT_EQ(to_chars("\xe0\x80\x80"), std::u32string(U"\uFFFD\uFFFD\uFFFD"));
}

// Long texts are converted in blocks: characters of several bytes, and bad
// bytes, falling on either side of a block's end come out whole.
TEST(SqlSpan, CodePointsAcrossBlocks) {
    for (std::size_t lead = 500; lead <= 1030; ++lead) {
        const std::string text = std::string(lead, 'a') + "\xc3\xa9\xff\xe6\xbc\xa2\xf0\x9f\x98\x80" + std::string(lead, 'b');
        const std::u32string chars = std::u32string(lead, U'a') + U"\u00e9\uFFFD\u6f22\U0001F600" + std::u32string(lead, U'b');
        ASSERT_EQ(to_chars(text), chars) << lead;
        ASSERT_EQ(to_utf8(chars), std::string(lead, 'a') + "\xc3\xa9\xef\xbf\xbd\xe6\xbc\xa2\xf0\x9f\x98\x80" + std::string(lead, 'b'))
            << lead;
    }
    // Code points that UTF-8 cannot hold, after a long ASCII lead, become U+FFFD.
    std::u32string odd = std::u32string(600, U'x');
    odd += {char32_t{0xD800}, char32_t{0x110000}, U'y'};
    EXPECT_EQ(to_utf8(odd), std::string(600, 'x') + "\xef\xbf\xbd\xef\xbf\xbd" + "y");
}

TEST(SqlSpan, CharacterClasses) {
    struct Case {
        char32_t c;
        bool word, space;
    };
    const Case cases[] = {
        {U'a', true, false},     {U'Z', true, false},    {U'7', true, false},     {U'_', true, false},
        {U'$', false, false},    {U' ', false, true},    {U'\t', false, true},    {U'\v', false, true},
        {0x00E9, true, false},   {0x0416, true, false},  {0x4E2D, true, false},   {0x0663, true, false},
        {0x00A0, false, true},   {0x2003, false, true},  {0x3000, false, true},   {0x2028, false, true},
        {0x2192, false, false},  {0x00B7, false, false}, {0xFFFD, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_word_char(c.c), c.word) << std::hex << static_cast<unsigned>(c.c);
        EXPECT_EQ(is_white_space(c.c), c.space) << std::hex << static_cast<unsigned>(c.c);
    }
}

}  // namespace
}  // namespace tazlo::db::sql
