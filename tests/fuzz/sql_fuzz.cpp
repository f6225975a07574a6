// Fuzzes the SQL lexer: spans on both text forms must agree and always move
// forward; bind replacement and classification must take any input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql/sql.h"
#include "db/sql/text.h"

using namespace tazlo::db::sql;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::u32string chars = to_chars(text);

    // Byte position of each character, decoded as the lexer decodes.
    std::vector<std::size_t> byte_of;
    std::size_t b = 0;
    while (b < size) {
        byte_of.push_back(b);
        b += tazlo::db::sql::detail::decode_utf8(text, b).second;
    }
    check(byte_of.size() == chars.size());
    byte_of.push_back(size);
    for (std::size_t c = 0; c < chars.size(); ++c) {
        auto a = skip_span(std::u32string_view(chars), c);
        auto u = skip_span(text, byte_of[c]);
        check(a.has_value() == u.has_value());
        if (a) {
            check(*a > c && *a <= chars.size());
            check(byte_of[*a] == *u);
        }
    }
    check(!skip_span(std::u32string_view(chars), chars.size()));

    const std::string_view rest = strip_leading_comments(text);
    check(rest.data() + rest.size() == text.data() + text.size());
    // The depth words are the same words, with each `;` outside spans among them.
    const auto words = words_outside_literals(text);
    std::vector<std::string> plain;
    for (const auto& w : words_with_depth(text))
        if (w.text != ";") plain.push_back(w.text);
    check(plain == words);

    static const BindMap binds = {{"a", "1"}, {"::B", "::x"}, {"\xc3\xa9", "$$"}, {"e", "'"}};
    const std::string replaced = replace_binds(text, binds);
    if (text.find(':') == std::string_view::npos) check(replaced == text);
    check(replace_binds(text, {}) == text);
    (void)substitute_binds(text, binds);

    const int effect = static_cast<int>(transaction_effect(text));
    check(effect >= 0 && effect <= 6);
    (void)is_pageable_query(text);
    return 0;
}
