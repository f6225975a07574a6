#include <locale.h>
#include <wctype.h>

#include <algorithm>

#include "db/sql/sql.h"
#include "db/sql/text.h"

namespace tazlo::db::sql {

namespace {

// Character classes beyond ASCII come from the C library's UTF-8 tables,
// independent of the process locale.
locale_t utf8_ctype() {
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (!l) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
        return l;
    }();
    return loc;
}

}  // namespace

bool detail::is_word_char_beyond_ascii(char32_t c) {
    if (c == 0xFFFD || c > 0x10FFFF || is_white_space(c)) return false;
    if (locale_t loc = utf8_ctype()) return iswalnum_l(static_cast<wint_t>(c), loc) != 0;
    // Without the tables, count every other character from U+00AA on as a
    // letter, as the server's own lexer does with non-ASCII bytes.
    return c >= 0xAA;
}

bool detail::is_white_space_beyond_ascii(char32_t c) {
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

std::u32string to_chars(std::string_view utf8) {
    // Decoded into a small buffer and appended a block at a time: no growth
    // check per character, and the large result is written once (not first
    // zeroed), ASCII runs widening without decoding.
    std::u32string out;
    out.reserve(utf8.size());
    constexpr std::size_t kBlock = 512;
    char32_t block[kBlock];
    std::size_t used = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    for (std::size_t i = 0; i < n;) {
        if (used == kBlock) {
            out.append(block, used);
            used = 0;
        }
        const std::size_t stop = std::min(n, i + (kBlock - used));
        while (i < stop && p[i] < 0x80) block[used++] = p[i++];
        if (i == stop) continue;
        auto [cp, len] = detail::decode_utf8(utf8, i);
        block[used++] = cp;
        i += len;
    }
    out.append(block, used);
    return out;
}

namespace {

char32_t encodable(char32_t c) { return c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? 0xFFFD : c; }

std::size_t utf8_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

}  // namespace

std::string to_utf8(std::u32string_view chars) {
    // The ASCII lead narrows in one loop; only the rest is measured and encoded.
    std::size_t ascii = 0;
    while (ascii < chars.size() && chars[ascii] < 0x80) ++ascii;
    std::size_t bytes = ascii;
    for (std::size_t i = ascii; i < chars.size(); ++i) bytes += utf8_length(encodable(chars[i]));
    std::string out(bytes, '\0');
    char* w = out.data();
    for (std::size_t i = 0; i < ascii; ++i) *w++ = static_cast<char>(chars[i]);
    for (char32_t c : chars.substr(ascii)) {
        if (c < 0x80) {
            *w++ = static_cast<char>(c);
            continue;
        }
        c = encodable(c);
        if (c < 0x800) {
            *w++ = static_cast<char>(0xC0 | (c >> 6));
            *w++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *w++ = static_cast<char>(0xE0 | (c >> 12));
            *w++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *w++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *w++ = static_cast<char>(0xF0 | (c >> 18));
            *w++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *w++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *w++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace tazlo::db::sql
