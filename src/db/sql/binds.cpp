#include <unordered_map>

#include "db/sql/sql.h"
#include "db/sql/text.h"

namespace tazlo::db::sql {

namespace {

std::string normal_name(std::string_view name) {
    std::size_t k = 0;
    while (k < name.size() && name[k] == ':') ++k;
    std::string out(name.substr(k));
    for (char& c : out) c = detail::ascii_lower(c);
    return out;
}

}  // namespace

std::string replace_binds(std::string_view text, const BindMap& binds) {
    if (binds.empty() || text.find(':') == std::string_view::npos) return std::string(text);

    std::unordered_map<std::string, std::string_view> map;
    map.reserve(binds.size());
    for (const auto& [name, value] : binds) map.emplace(normal_name(name), value);

    const detail::U8 t{text};
    const std::size_t n = text.size();
    std::string out;
    out.reserve(n);
    std::string name;
    std::size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (detail::may_open_span(static_cast<unsigned char>(c))) {
            if (auto end = detail::span_end(t, i)) {
                out.append(text.substr(i, *end - i));
                i = *end;
                continue;
            }
        }
        if (c != ':') {
            out.push_back(c);
            ++i;
            continue;
        }
        // Casts (x::int) and a colon at the very end are copied.
        if (i + 1 >= n || text[i + 1] == ':' || (i > 0 && text[i - 1] == ':')) {
            out.push_back(c);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < n) {
            auto [cp, len] = t.at(j);
            if (!is_word_char(cp)) break;
            j += len;
        }
        if (j > i + 1 && !(text[i + 1] >= '0' && text[i + 1] <= '9')) {
            name.assign(text.substr(i + 1, j - i - 1));
            for (char& ch : name) ch = detail::ascii_lower(ch);
            if (auto it = map.find(name); it != map.end()) {
                out.append(it->second);
                i = j;
                continue;
            }
        }
        // Not a bind: the colon and then the name as ordinary text.
        out.push_back(c);
        ++i;
    }
    return out;
}

std::string string_literal(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 3);
    // With standard_conforming_strings off a backslash in a plain literal
    // escapes the next character (a quote, so the value could end the
    // literal early); the E form reads the same under either setting.
    const bool backslash = value.find('\\') != std::string_view::npos;
    if (backslash) out.push_back('E');
    out.push_back('\'');
    for (char c : value) {
        if (c == '\'' || (backslash && c == '\\')) out.push_back(c);
        out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

std::string literal_of(std::string_view value) {
    if (value.empty()) return "NULL";
    return string_literal(value);
}

std::string substitute_binds(std::string_view text, const BindMap& binds) {
    if (binds.empty() || text.find(':') == std::string_view::npos) return std::string(text);
    BindMap literals;
    for (const auto& [name, value] : binds) literals.emplace(name, literal_of(value));
    return replace_binds(text, literals);
}

}  // namespace tazlo::db::sql
