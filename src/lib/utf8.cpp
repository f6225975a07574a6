/*
 * Checks and repairs UTF-8 by decoding each sequence into a code point. utf8_lossy and make_utf8
 * ask is_utf8 first, so valid text skips the repair loop. Both loops apply the same acceptance
 * rules, so a change to one belongs in the other too.
 */
#include "lib/utf8.h"

#include <cstdint>
#include <cstring>

namespace tazlo::lib {

std::string utf8_lossy(std::string_view in) {
    // Most text is valid already: one fast check and one copy.
    if (is_utf8(in)) return std::string(in);
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    while (i < in.size()) {
        unsigned char c = s[i];
        // The lead byte's top bits give the length: 0xE2 >> 4 is 14, so 3 bytes. A stray
        // continuation byte such as 0x82 gives 0.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = len > 0 && i + len <= in.size();
        if (ok && len > 1) {
            for (std::size_t k = 1; k < len; ++k)
                if ((s[i + k] & 0xC0) != 0x80) ok = false;
            if (ok) {
                std::uint32_t cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
                for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
                // Overlong forms fail here: C0 AF decodes to 0x2F, below the two-byte minimum
                // 0x80.
                if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
                    cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                    ok = false;
            }
        }
        if (ok) {
            out.append(in.substr(i, len));
            i += len;
        } else {
            out.append("\xEF\xBF\xBD");
            // Stepping one byte keeps a valid character after a broken one: E2 82 41 becomes two
            // U+FFFD, then A.
            ++i;
        }
    }
    return out;
}

bool is_utf8(std::string_view in) {
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t n = in.size();
    std::size_t i = 0;
    while (i < n) {
        // Runs of ASCII eight bytes at a time.
        if (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, s + i, 8);
            // Tests the top bit of all eight bytes at once, so byte order does not matter.
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // A sequence cut off by the end of the text fails before its missing bytes are read.
        if (len == 0 || i + len > n) return false;
        std::uint32_t cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

void make_utf8(std::string& text) {
    if (!is_utf8(text)) text = utf8_lossy(text);
}

}  // namespace tazlo::lib
