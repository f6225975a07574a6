// Windows-1252 both ways, and the UTF-8 steps of reading and saving.
#include <fmt/format.h>

#include <array>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "worksheet/files/source.h"

namespace tazlo::worksheet::files {

namespace {

// Bytes 0x80-0x9F; the five the code page leaves unassigned map to the C1
// controls of the same value.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Writes one code point as one to four bytes, the lead byte holding the top bits and each later
// byte six more. 0x20AC gives E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Below 0x80 and from 0xA0 to 0xFF the code point is the byte. The rest must be in kHigh, where
// the index gives the byte: 0x0192 sits at 3, so it becomes 0x83. U+0080 is in neither range nor
// table and yields nothing.
std::optional<std::uint8_t> byte_of(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return std::uint8_t(c);
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == c) return std::uint8_t(0x80 + i);
    return std::nullopt;
}

}  // namespace

// Cannot reject input, as each of the 256 bytes has a form. The first pass adds up the sizes so
// that the second can write into a buffer of the exact length.
std::string decode_windows1252(std::string_view bytes) {
    // The UTF-8 form of every byte, worked out once.
    struct Form {
        char text[4];
        std::uint8_t size;
    };
    static const std::array<Form, 256> forms = [] {
        std::array<Form, 256> t{};
        for (int b = 0; b < 256; ++b) {
            std::string u;
            append_utf8(u, b < 0x80 ? char32_t(b) : b < 0xA0 ? kHigh[b - 0x80] : char32_t(b));
            t[b].size = static_cast<std::uint8_t>(u.size());
            std::copy(u.begin(), u.end(), t[b].text);
        }
        return t;
    }();
    std::size_t size = 0;
    // The cast matters where char is signed: byte 0x80 would otherwise be a negative index.
    for (char ch : bytes) size += forms[std::uint8_t(ch)].size;
    std::string out(size, '\0');
    char* w = out.data();
    for (char ch : bytes) {
        const Form& f = forms[std::uint8_t(ch)];
        if (f.size == 1) {
            *w++ = f.text[0];
        } else {
            std::memcpy(w, f.text, f.size);
            w += f.size;
        }
    }
    return out;
}

// Stops at the first character with no byte in the code page and returns nothing of the text
// before it. The output is never longer than the input, so one reserve is enough: E2 82 AC becomes
// 0x20AC, then 0x80.
Result<std::string> encode_windows1252(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        auto b = std::uint8_t(s[i]);
        if (b < 0x80) {
            out += char(b);
            ++i;
            continue;
        }
        // The text came through JSON, so it is valid UTF-8.
        std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        // Keeps the reads below inside the text when its last sequence is cut short.
        if (i + len > s.size()) len = s.size() - i;
        char32_t c = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
        for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (std::uint8_t(s[i + k]) & 0x3F);
        auto mapped = byte_of(c);
        if (!mapped)
            return fail(fmt::format("The character '{}' cannot be saved as ANSI (Windows-1252). Save the file as "
                                    "UTF-8 instead.",
                                    s.substr(i, len)));
        out += char(*mapped);
        i += len;
    }
    return out;
}

// Splits at the last dot: a.tar.gz gives a.tar and gz. A name whose only dot comes first, such as
// .profile, has no extension, while "a." has an empty one.
NameParts split_name(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {std::string(name), std::nullopt};
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

}  // namespace tazlo::worksheet::files
