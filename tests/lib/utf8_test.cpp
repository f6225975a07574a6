#include "lib/utf8.h"

#include <gtest/gtest.h>

namespace tazlo::lib {
namespace {

TEST(Utf8Lossy, InvalidSequencesBecomeReplacementCharacters) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x90\x98", "caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x90\x98"},
        {"a\xFF" "b", "a" + r + "b"},
        {"\xC0\xAF", r + r},          // overlong "/"
        {"\xED\xA0\x80", r + r + r},  // a surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
        {"cut \xE2\x86", "cut " + r + r},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_lossy(c.in), c.want) << c.in;
        // Valid exactly when nothing was replaced (the inputs hold no U+FFFD).
        EXPECT_EQ(is_utf8(c.in), c.in == c.want) << c.in;
    }
    // NUL is a character; a bad byte past a long ASCII run is still seen.
    EXPECT_TRUE(is_utf8(std::string("a\0b", 3)));
    EXPECT_FALSE(is_utf8(std::string(17, 'x') + "\x80"));
    EXPECT_TRUE(is_utf8(std::string(17, 'x') + "\xC3\xA9"));
}

}  // namespace
}  // namespace tazlo::lib
