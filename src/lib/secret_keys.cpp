#include "lib/secret_keys.h"

#include <array>

namespace tazlo::lib {

bool is_secret_key(std::string_view key) {
    std::string lower(key);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    static constexpr std::array<std::string_view, 8> kWords = {
        "password", "passwd", "pwd", "secret", "token", "apikey", "api_key", "privatekey"};
    for (auto w : kWords)
        if (lower.find(w) != std::string::npos) return true;
    return false;
}

namespace {

constexpr std::string_view kRedacted = "[redacted]";

bool word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

bool blank(char c) { return c == ' ' || c == '\t'; }

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// End of a quoted value starting at `open` (the quote); a doubled single
// quote or a backslash-escaped double quote stays inside.
std::size_t quoted_end(std::string_view s, std::size_t open) {
    char q = s[open];
    std::size_t i = open + 1;
    while (i < s.size()) {
        if (q == '"' && s[i] == '\\' && i + 1 < s.size()) {
            i += 2;
            continue;
        }
        if (s[i] == q) {
            if (q == '\'' && i + 1 < s.size() && s[i + 1] == '\'') {
                i += 2;
                continue;
            }
            return i;
        }
        if (s[i] == '\n') return i;  // unclosed: stop at the line's end
        ++i;
    }
    return s.size();
}

}  // namespace

std::string redact_secrets(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        if (!word_char(s[i]) || (i > 0 && word_char(s[i - 1]))) {
            out += s[i++];
            continue;
        }
        std::size_t end = i;
        while (end < s.size() && word_char(s[end])) ++end;
        std::string_view word = s.substr(i, end - i);
        out.append(word);
        i = end;
        if (!is_secret_key(word)) continue;
        std::size_t j = i;
        if (j < s.size() && (s[j] == '"' || s[j] == '\'') && i > word.size() &&
            s[i - word.size() - 1] == s[j])
            ++j;  // closing quote of a quoted key
        std::size_t k = j;
        while (k < s.size() && blank(s[k])) ++k;
        bool pair = k < s.size() && (s[k] == '=' || s[k] == ':');
        bool literal = !pair && k > j && k < s.size() && s[k] == '\'' && iequals(word, "password");
        if (!pair && !literal) continue;
        if (pair) {
            ++k;
            while (k < s.size() && blank(s[k])) ++k;
        }
        if (k >= s.size()) continue;
        out.append(s.substr(i, k - i));
        if (s[k] == '"' || s[k] == '\'') {
            std::size_t close = quoted_end(s, k);
            out += s[k];
            out.append(kRedacted);
            if (close < s.size() && s[close] == s[k]) {
                out += s[k];
                i = close + 1;
            } else {
                i = close;
            }
        } else if (s[k] == '{' || s[k] == '[' || s[k] == '\n' || s[k] == '\r') {
            i = k;  // a nested object or nothing on this line: its own members are looked at
        } else {
            std::size_t v = k;
            while (v < s.size() && !blank(s[v]) && s[v] != '\n' && s[v] != '\r' && s[v] != ',' && s[v] != ';' &&
                   s[v] != '&' && s[v] != '}' && s[v] != ']' && s[v] != ')')
                ++v;
            out.append(kRedacted);
            i = v;
        }
    }
    return out;
}

}  // namespace tazlo::lib
