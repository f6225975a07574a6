// Delimited text lines, quoted as the interface's writers quote them.
#include <cstdint>

#include "copy/copy.h"

namespace tazlo::copy {

namespace {

// The same set that JavaScript's trim() removes: U+FEFF is in it, U+0085 is not.
bool is_space_code(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// The code point of the UTF-8 sequence at `s`, or a value that is no space
// for a broken one (the bytes are written as they are either way).
std::uint32_t decode_at(std::string_view s, std::size_t i, std::size_t len) {
    // The caller makes sure that i + len stays within `s`. The bytes E3 80 80 give 0x3 << 12,
    // which is U+3000.
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    if (len == 1) return b(0);
    if (len == 2) return ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
    if (len == 3) return ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    // No space in is_space_code takes four bytes, so longer sequences need no decoding.
    return 0x110000;
}

// A stray continuation byte (0x80 to 0xBF) also gets 4, which decode_at turns into no space.
std::size_t lead_length(unsigned char c) {
    return c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
}

// `v` must not be empty here and in ends_with_space; needs_quotes returns before either call when
// it is.
bool begins_with_space(std::string_view v) {
    const std::size_t n = lead_length(static_cast<unsigned char>(v[0]));
    return n <= v.size() && is_space_code(decode_at(v, 0, n));
}

bool ends_with_space(std::string_view v) {
    // Steps back over at most three continuation bytes to the lead byte. For 78 E3 80 80 it stops
    // at index 1, leaving n = 3, which matches the lead byte E3.
    std::size_t i = v.size() - 1;
    while (i > 0 && v.size() - i < 4 && (static_cast<unsigned char>(v[i]) & 0xC0) == 0x80) --i;
    const std::size_t n = v.size() - i;
    return lead_length(static_cast<unsigned char>(v[i])) == n && is_space_code(decode_at(v, i, n));
}

}  // namespace

bool DelimitedText::needs_quotes(std::string_view v) const {
    // With no delimiter nothing else would mark where a field ends.
    if (f_.delimiter.empty()) return true;
    if (v.empty()) return false;
    if (begins_with_space(v) || ends_with_space(v)) return true;
    // The usual one-byte delimiter and quote are checked in a single pass together with the line
    // breaks.
    if (f_.delimiter.size() == 1 && f_.quote.size() == 1) {
        const char d = f_.delimiter[0], q = f_.quote[0];
        for (char c : v)
            if (c == d || c == q || c == '\n' || c == '\r') return true;
        return false;
    }
    for (char c : v)
        if (c == '\n' || c == '\r') return true;
    return v.find(f_.delimiter) != std::string_view::npos ||
           (!f_.quote.empty() && v.find(f_.quote) != std::string_view::npos);
}

// Quotes inside a quoted value are doubled, or get a backslash in front: say "hi" becomes "say
// ""hi""" by doubling. An empty quote setting writes the value bare, even when `force` is set.
void DelimitedText::field(std::string& out, std::string_view v, bool force) const {
    if (f_.quote.empty() || !(force || f_.quote_all || needs_quotes(v))) {
        out.append(v);
        return;
    }
    out.append(f_.quote);
    std::size_t pos = 0;
    for (;;) {
        const std::size_t at = v.find(f_.quote, pos);
        if (at == std::string_view::npos) break;
        out.append(v.substr(pos, at - pos));
        out.append(f_.escape == "backslash" ? "\\" : f_.quote);
        out.append(f_.quote);
        pos = at + f_.quote.size();
    }
    out.append(v.substr(pos));
    out.append(f_.quote);
}

void DelimitedText::header(std::string& out, const std::vector<std::string>& names) const {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out.append(f_.delimiter);
        field(out, names[i], false);
    }
    out.append(f_.line_terminator);
}

// `columns` holds indexes into `cells` in output order, and each must be in range. With keep_empty
// an empty string is forced into quotes, which keeps it apart from a null whose null_text is
// empty.
void DelimitedText::row(std::string& out, const std::vector<std::optional<std::string>>& cells,
                        const std::vector<std::size_t>& columns) const {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) out.append(f_.delimiter);
        const auto& cell = cells[columns[i]];
        if (!cell) {
            field(out, f_.null_text, false);
            continue;
        }
        field(out, *cell, f_.keep_empty && cell->empty());
    }
    out.append(f_.line_terminator);
}

// The same rules for borrowed cells: `nulls` runs parallel to `cells`, and a nonzero entry means
// null whatever the view holds.
void DelimitedText::row(std::string& out, const std::vector<std::string_view>& cells, const std::vector<char>& nulls,
                        const std::vector<std::size_t>& columns) const {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) out.append(f_.delimiter);
        const std::size_t c = columns[i];
        if (nulls[c]) {
            field(out, f_.null_text, false);
            continue;
        }
        field(out, cells[c], f_.keep_empty && cells[c].empty());
    }
    out.append(f_.line_terminator);
}

}  // namespace tazlo::copy
