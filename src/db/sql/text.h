#pragma once
// Internal: one span scanner for two text forms. U8 walks UTF-8 bytes (the
// quoting characters are all ASCII, so they never occur inside a multi-byte
// character); U32 walks code points. Both give the code point at an index,
// its length in units, and the code point that ends before an index.
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "db/sql/sql.h"

namespace tazlo::db::sql::detail {

// Decodes one UTF-8 character at s[i] (i < s.size()): (code point, bytes).
// Invalid bytes give (U+FFFD, 1).
inline std::pair<char32_t, std::size_t> decode_utf8(std::string_view s, std::size_t i) {
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1};
    std::size_t len;
    char32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; cp = b0 & 0x1F; }
    else if (b0 >= 0xE0 && b0 <= 0xEF) { len = 3; cp = b0 & 0x0F; }
    else if (b0 >= 0xF0 && b0 <= 0xF4) { len = 4; cp = b0 & 0x07; }
    else return {0xFFFD, 1};
    if (i + len > s.size()) return {0xFFFD, 1};
    for (std::size_t k = 1; k < len; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are invalid.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return {0xFFFD, 1};
    return {cp, len};
}

struct U8 {
    std::string_view s;
    std::size_t size() const { return s.size(); }
    char32_t unit(std::size_t i) const { return static_cast<unsigned char>(s[i]); }
    std::pair<char32_t, std::size_t> at(std::size_t i) const { return decode_utf8(s, i); }
    // The character that ends just before i (i > 0).
    char32_t before(std::size_t i) const {
        std::size_t start = i - 1;
        std::size_t steps = 0;
        while (start > 0 && steps < 3 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
            --start;
            ++steps;
        }
        auto [cp, len] = decode_utf8(s, start);
        if (start + len == i) return cp;
        return 0xFFFD;  // a stray continuation byte
    }
};

struct U32 {
    std::u32string_view s;
    std::size_t size() const { return s.size(); }
    char32_t unit(std::size_t i) const { return s[i]; }
    std::pair<char32_t, std::size_t> at(std::size_t i) const { return {s[i], 1}; }
    char32_t before(std::size_t i) const { return s[i - 1]; }
};

template <class T>
std::optional<std::size_t> span_end(const T& t, std::size_t pos) {
    const std::size_t n = t.size();
    if (pos >= n) return std::nullopt;
    const char32_t c = t.unit(pos);
    switch (c) {
    case U'"': {
        std::size_t i = pos + 1;
        while (i < n) {
            if (t.unit(i) == U'"') {
                if (i + 1 < n && t.unit(i + 1) == U'"') {
                    i += 2;
                    continue;
                }
                return i + 1;
            }
            ++i;
        }
        return n;
    }
    case U'\'': {
        // An escape string only when the E stands alone: not after a letter,
        // digit or underscore (`_e'x'` is an identifier and a plain string).
        bool escape = false;
        if (pos > 0) {
            char32_t e = t.unit(pos - 1);
            if (e == U'e' || e == U'E') escape = pos - 1 == 0 || !is_word_char(t.before(pos - 1));
        }
        std::size_t i = pos + 1;
        while (i < n) {
            char32_t u = t.unit(i);
            if (escape && u == U'\\') {
                i += 2;
                continue;
            }
            if (u == U'\'') {
                if (i + 1 < n && t.unit(i + 1) == U'\'') {
                    i += 2;
                    continue;
                }
                return i + 1;
            }
            ++i;
        }
        return n;
    }
    case U'$': {
        if (pos > 0 && is_word_char(t.before(pos))) return std::nullopt;
        std::size_t i = pos + 1;
        bool first = true;
        while (i < n) {
            auto [cp, len] = t.at(i);
            if (cp == U'$') break;
            if (!is_word_char(cp)) return std::nullopt;
            if (first && cp >= U'0' && cp <= U'9') return std::nullopt;
            first = false;
            i += len;
        }
        if (i >= n) return std::nullopt;
        const std::size_t body = i + 1;
        const auto close = t.s.find(t.s.substr(pos, body - pos), body);
        if (close == decltype(t.s)::npos) return n;
        return close + (body - pos);
    }
    case U'-': {
        if (pos + 1 >= n || t.unit(pos + 1) != U'-') return std::nullopt;
        // The server ends a line comment at CR as well as at LF.
        for (std::size_t i = pos + 2; i < n; ++i)
            if (t.unit(i) == U'\n' || t.unit(i) == U'\r') return i;
        return n;
    }
    case U'/': {
        if (pos + 1 >= n || t.unit(pos + 1) != U'*') return std::nullopt;
        std::size_t depth = 1;
        std::size_t i = pos + 2;
        while (i < n) {
            char32_t u = t.unit(i);
            if (u == U'*' && i + 1 < n && t.unit(i + 1) == U'/') {
                i += 2;
                if (--depth == 0) return i;
            } else if (u == U'/' && i + 1 < n && t.unit(i + 1) == U'*') {
                i += 2;
                ++depth;
            } else {
                ++i;
            }
        }
        return n;
    }
    default:
        return std::nullopt;
    }
}

inline char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace tazlo::db::sql::detail
