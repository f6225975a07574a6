#include "lib/secret_keys.h"

#include <array>
#include <optional>
#include <utility>
#include <vector>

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
// quote or a backslash-escaped quote stays inside. Backslashes escape in
// single quotes too (conninfo, E'' strings): at worst more is hidden.
std::size_t quoted_end(std::string_view s, std::size_t open) {
    char q = s[open];
    std::size_t i = open + 1;
    while (i < s.size()) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] != '\n') {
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

bool scheme_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

// At "://" after a scheme: the end of a userinfo's password ("user:pw@")
// and where it begins, as a URI reader takes it (up to "@", never past
// "/" or a blank). Nothing when there is none.
std::optional<std::pair<std::size_t, std::size_t>> uri_password(std::string_view s, std::size_t at) {
    if (at == 0 || !scheme_char(s[at - 1]) || s.substr(at, 3) != "://") return std::nullopt;
    std::size_t colon = std::string_view::npos;
    for (std::size_t j = at + 3; j < s.size(); ++j) {
        char c = s[j];
        if (c == '@') {
            if (colon == std::string_view::npos || colon + 1 == j) return std::nullopt;
            return std::pair{colon + 1, j};
        }
        if (c == '/' || blank(c) || c == '\n' || c == '\r') return std::nullopt;
        if (c == ':' && colon == std::string_view::npos) colon = j;
    }
    return std::nullopt;
}

// A dollar-quote tag ("$$", "$tag$") starting at `k`: its length, or 0.
std::size_t dollar_tag(std::string_view s, std::size_t k) {
    if (k >= s.size() || s[k] != '$') return 0;
    std::size_t j = k + 1;
    while (j < s.size() && ((s[j] >= 'a' && s[j] <= 'z') || (s[j] >= 'A' && s[j] <= 'Z') ||
                            (s[j] >= '0' && s[j] <= '9') || s[j] == '_'))
        ++j;
    if (j < s.size() && s[j] == '$' && !(j > k + 1 && s[k + 1] >= '0' && s[k + 1] <= '9')) return j - k + 1;
    return 0;
}

}  // namespace

std::string redact_secrets(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == ':') {
            if (auto pw = uri_password(s, i)) {
                out.append(s.substr(i, pw->first - i));
                out.append(kRedacted);
                i = pw->second;
                continue;
            }
        }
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
        // PASSWORD 'x', E'x' or $$x$$ in SQL.
        bool literal = !pair && k > j && k < s.size() && iequals(word, "password") &&
                       (s[k] == '\'' || dollar_tag(s, k) ||
                        ((s[k] == 'E' || s[k] == 'e') && k + 1 < s.size() && s[k + 1] == '\''));
        if (!pair && !literal) continue;
        if (literal && s[k] == '$') {
            const std::size_t tag = dollar_tag(s, k);
            auto close = s.find(s.substr(k, tag), k + tag);
            out.append(s.substr(i, k + tag - i));
            out.append(kRedacted);
            if (close == std::string_view::npos) return out;  // unclosed: the rest is the literal
            out.append(s.substr(close, tag));
            i = close + tag;
            continue;
        }
        if (literal && s[k] != '\'') {
            out.append(s.substr(i, k + 1 - i));  // the E
            i = ++k;
        }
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

bool redact_json_strings(nlohmann::ordered_json& value) {
    // An explicit stack: the depth of a document is the writer's choice.
    bool changed = false;
    std::vector<nlohmann::ordered_json*> todo{&value};
    while (!todo.empty()) {
        nlohmann::ordered_json* v = todo.back();
        todo.pop_back();
        if (v->is_string()) {
            auto& text = v->get_ref<std::string&>();
            std::string clean = redact_secrets(text);
            if (clean != text) {
                text = std::move(clean);
                changed = true;
            }
        } else if (v->is_structured()) {
            for (auto& child : *v) todo.push_back(&child);
        }
    }
    return changed;
}

}  // namespace tazlo::lib
