// Words of SQL text outside quoted names, string literals, dollar quotes and
// comments. Bytes of multi-byte characters count as word characters.
#include <optional>

#include "db/pool/pool.h"

namespace tazlo::db::pool {

namespace {

bool word_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}
bool alnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80;
}

// End of the span that starts at i, or none.
std::optional<std::size_t> skip_span(std::string_view s, std::size_t i) {
    const std::size_t n = s.size();
    char c = s[i];
    if (c == '"') {
        std::size_t j = i + 1;
        while (j < n) {
            if (s[j] == '"') {
                if (j + 1 < n && s[j + 1] == '"') { j += 2; continue; }
                return j + 1;
            }
            ++j;
        }
        return n;
    }
    if (c == '\'') {
        bool escape = i > 0 && (s[i - 1] == 'e' || s[i - 1] == 'E') &&
                      (i == 1 || !alnum(static_cast<unsigned char>(s[i - 2])));
        std::size_t j = i + 1;
        while (j < n) {
            if (escape && s[j] == '\\') { j += 2; continue; }
            if (s[j] == '\'') {
                if (j + 1 < n && s[j + 1] == '\'') { j += 2; continue; }
                return j + 1;
            }
            ++j;
        }
        return n;
    }
    if (c == '$') {
        if (i > 0 && word_char(static_cast<unsigned char>(s[i - 1]))) return std::nullopt;
        std::size_t j = i + 1;
        while (j < n && word_char(static_cast<unsigned char>(s[j])) && s[j] != '$') ++j;
        if (j >= n || s[j] != '$') return std::nullopt;
        if (j > i + 1 && s[i + 1] >= '0' && s[i + 1] <= '9') return std::nullopt;
        std::string_view tag = s.substr(i, j - i + 1);
        std::size_t close = s.find(tag, j + 1);
        return close == std::string_view::npos ? n : close + tag.size();
    }
    if (c == '-' && i + 1 < n && s[i + 1] == '-') {
        std::size_t nl = s.find('\n', i);
        return nl == std::string_view::npos ? n : nl;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '*') {
        int depth = 1;
        std::size_t j = i + 2;
        while (j < n && depth > 0) {
            if (s[j] == '*' && j + 1 < n && s[j + 1] == '/') { --depth; j += 2; }
            else if (s[j] == '/' && j + 1 < n && s[j + 1] == '*') { ++depth; j += 2; }
            else ++j;
        }
        return j;
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> words_outside_literals(std::string_view s) {
    std::vector<std::string> out;
    std::string word;
    auto end_word = [&] {
        if (word.empty()) return;
        for (char& ch : word)
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        out.push_back(std::move(word));
        word.clear();
    };
    std::size_t i = 0;
    while (i < s.size()) {
        if (auto end = skip_span(s, i)) {
            end_word();
            i = *end;
            continue;
        }
        if (word_char(static_cast<unsigned char>(s[i]))) word += s[i];
        else end_word();
        ++i;
    }
    end_word();
    return out;
}

bool changes_session(std::string_view sql) {
    auto words = words_outside_literals(sql);
    if (words.empty()) return false;
    const std::string& first = words.front();
    if (first == "SET" || first == "RESET" || first == "DISCARD") return true;
    bool guard = false;       // ON, DO, ALTER or UPDATE seen
    bool creating = false;    // CREATE or INTO seen
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (i > 0 && w == "SET" && !guard) return true;
        if (w == "LISTEN" || w == "PREPARE" || w == "DECLARE" || w == "SET_CONFIG") return true;
        // Temporary objects and session-level advisory locks outlive the work.
        if (creating && (w == "TEMP" || w == "TEMPORARY" || w == "PG_TEMP")) return true;
        if (w.rfind("PG_ADVISORY_LOCK", 0) == 0 || w.rfind("PG_TRY_ADVISORY_LOCK", 0) == 0) return true;
        if (w == "ON" || w == "DO" || w == "ALTER" || w == "UPDATE") guard = true;
        if (w == "CREATE" || w == "INTO") creating = true;
    }
    return false;
}

}  // namespace tazlo::db::pool
