// What psql would take as its own commands in an SQL stream: a restore lets
// only a few through. The scan goes line by line, so a script of any size
// is never held whole.
#include <fstream>

#include <fmt/format.h>

#include "pgtools/pgtools.h"

namespace tazlo::pgtools {

namespace {

bool word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The words of a statement outside literals, upper-cased.
std::vector<std::string> words(std::string_view s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && !word_char(s[i])) ++i;
        std::size_t b = i;
        while (i < s.size() && word_char(s[i])) ++i;
        if (i > b) out.push_back(upper(s.substr(b, i - b)));
    }
    return out;
}

bool is_copy_from_stdin(std::string_view statement) {
    auto w = words(statement);
    if (w.empty() || w[0] != "COPY") return false;
    for (std::size_t i = 1; i + 1 < w.size(); ++i)
        if (w[i] == "FROM" && w[i + 1] == "STDIN") return true;
    return false;
}

bool is_csv(std::string_view statement) {
    for (const auto& w : words(statement))
        if (w == "CSV") return true;
    return false;
}

// Text-format COPY data only holds the escapes \b \f \n \r \t \v \N,
// \x.., octal digits and a doubled backslash. Should the server refuse
// the COPY, psql reads these lines as SQL and commands: any other backslash
// would be one.
std::optional<std::string> command_in_copy_data(std::string_view line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\') continue;
        char next = i + 1 < line.size() ? line[i + 1] : '\n';
        if (std::string_view("bfnrtvNx01234567\\").find(next) == std::string_view::npos) {
            std::size_t j = i + 1;
            while (j < line.size() && ((line[j] >= 'a' && line[j] <= 'z') || (line[j] >= 'A' && line[j] <= 'Z'))) ++j;
            if (j == i + 1 && j < line.size()) ++j;
            return std::string(line.substr(i, j - i));
        }
        ++i;
    }
    return std::nullopt;
}

// Splits psql's arguments of a meta-command line (quotes kept whole).
std::vector<std::string_view> arguments(std::string_view rest) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t' || rest[i] == '\r' || rest[i] == '\n')) ++i;
        if (i >= rest.size()) break;
        std::size_t b = i;
        while (i < rest.size() && rest[i] != ' ' && rest[i] != '\t' && rest[i] != '\r' && rest[i] != '\n') {
            if (rest[i] == '"' || rest[i] == '\'') {
                char q = rest[i++];
                while (i < rest.size() && rest[i] != q) ++i;
            }
            if (i < rest.size()) ++i;
        }
        out.push_back(rest.substr(b, i - b));
    }
    return out;
}

// \connect to another database of the same server: one plain name, or the
// form "-reuse-previous=on" "dbname='...'" that dumps write.
bool database_only(std::string_view rest) {
    auto a = arguments(rest);
    if (a.size() == 1) return !a[0].starts_with("-") && a[0].find('=') == std::string_view::npos;
    if (a.size() == 2 && a[0] == "-reuse-previous=on") {
        std::string_view v = a[1];
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        if (!v.starts_with("dbname='") || !v.ends_with("'")) return false;
        // Nothing after the one value.
        std::string_view inner = v.substr(8, v.size() - 9);
        for (std::size_t i = 0; i < inner.size(); ++i) {
            if (inner[i] == '\\') ++i;
            else if (inner[i] == '\'') return false;
        }
        return true;
    }
    return false;
}

}  // namespace

// With standard_conforming_strings off a backslash escapes a quote in every
// literal: psql then reads literals so, and the scan must too. Only a plain
// "SET standard_conforming_strings = on" turns it back.
void ScriptScanner::note_string_setting(const std::string& statement) {
    auto w = words(statement);
    bool names = false;
    for (const auto& x : w) names = names || x == "STANDARD_CONFORMING_STRINGS";
    if (!names) return;
    std::size_t i = 0;
    bool plain_on = i < w.size() && w[i++] == "SET";
    if (plain_on && i < w.size() && (w[i] == "SESSION" || w[i] == "LOCAL")) ++i;
    plain_on = plain_on && i < w.size() && w[i++] == "STANDARD_CONFORMING_STRINGS";
    if (plain_on && i < w.size() && w[i] == "TO") ++i;
    plain_on = plain_on && i + 1 == w.size() && w[i] == "ON";
    backslash_quotes_ = !plain_on;
}

ScriptScanner::Verdict ScriptScanner::feed(std::string_view line) {
    ++line_no_;
    refused_.clear();
    std::string_view body = line;
    if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
    if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
    if (in_copy_) {
        if (body == "\\.") {
            in_copy_ = false;
        } else if (!copy_csv_) {
            if (auto cmd = command_in_copy_data(body)) {
                refused_ = *cmd;
                return Verdict::Refuse;
            }
        }
        return Verdict::Pass;
    }
    if (state_ == State::Normal && at_start_ && body.size() > 22 && body.starts_with("SET transaction_timeout"))
        return Verdict::Drop;
    bool copy_after = false;
    std::size_t i = 0;
    const std::size_t n = body.size();
    while (i < n) {
        char c = body[i];
        switch (state_) {
            case State::Quote:
                if ((escapes_ || backslash_quotes_) && c == '\\') i += 2;
                else if (c == '\'' && i + 1 < n && body[i + 1] == '\'') i += 2;
                else {
                    if (c == '\'') state_ = State::Normal;
                    ++i;
                }
                continue;
            case State::Ident:
                if (c == '"') state_ = State::Normal;
                ++i;
                continue;
            case State::Dollar:
                if (c == '$' && body.substr(i).starts_with(tag_)) {
                    i += tag_.size();
                    state_ = State::Normal;
                } else {
                    ++i;
                }
                continue;
            case State::Block:
                if (c == '/' && i + 1 < n && body[i + 1] == '*') {
                    ++depth_;
                    i += 2;
                } else if (c == '*' && i + 1 < n && body[i + 1] == '/') {
                    i += 2;
                    if (--depth_ == 0) state_ = State::Normal;
                } else {
                    ++i;
                }
                continue;
            case State::Normal: break;
        }
        if (c == '-' && i + 1 < n && body[i + 1] == '-') break;  // the rest is a comment
        if (c == '/' && i + 1 < n && body[i + 1] == '*') {
            state_ = State::Block;
            depth_ = 1;
            i += 2;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f') {
            if (statement_.size() < 4096) statement_ += ' ';
            ++i;
            continue;
        }
        if (c == '\'') {
            escapes_ = i > 0 && (body[i - 1] == 'E' || body[i - 1] == 'e') && (i < 2 || !word_char(body[i - 2]));
            state_ = State::Quote;
            at_start_ = false;
            if (statement_.size() < 4096) statement_ += ' ';
            ++i;
            continue;
        }
        if (c == '"') {
            state_ = State::Ident;
            at_start_ = false;
            ++i;
            continue;
        }
        if (c == '$' && (i == 0 || !word_char(body[i - 1]))) {
            std::size_t j = i + 1;
            if (j < n && !(body[j] >= '0' && body[j] <= '9')) {
                while (j < n && word_char(body[j])) ++j;
                if (j < n && body[j] == '$') {
                    tag_ = std::string(body.substr(i, j - i + 1));
                    state_ = State::Dollar;
                    at_start_ = false;
                    i = j + 1;
                    continue;
                }
            }
        }
        if (c == '\\') {
            // psql's command name: letters, or one other character.
            std::size_t j = i + 1;
            while (j < n && ((body[j] >= 'a' && body[j] <= 'z') || (body[j] >= 'A' && body[j] <= 'Z'))) ++j;
            if (j == i + 1 && j < n) ++j;
            std::string name(body.substr(i, j - i));
            std::string_view rest = body.substr(j);
            bool allowed = name == "\\restrict" || name == "\\unrestrict" || name == "\\." ||
                           ((name == "\\connect" || name == "\\c") && database_only(rest));
            if (!allowed) {
                refused_ = name;
                return Verdict::Refuse;
            }
            break;  // its arguments take the rest of the line
        }
        if (c == ';') {
            if (is_copy_from_stdin(statement_)) {
                copy_after = true;
                copy_csv_ = is_csv(statement_);
            }
            note_string_setting(statement_);
            statement_.clear();
            at_start_ = true;
            ++i;
            continue;
        }
        at_start_ = false;
        // Enough of the statement to know a COPY from its first words.
        if (statement_.size() < 4096) statement_ += c;
        ++i;
    }
    if (state_ == State::Normal && statement_.size() < 4096) statement_ += ' ';
    if (copy_after) in_copy_ = true;
    return Verdict::Pass;
}

std::optional<std::string> refused_meta_command(const std::filesystem::path& script) {
    std::ifstream in(script, std::ios::binary);
    if (!in) return std::nullopt;  // psql reports what it cannot read
    ScriptScanner scanner;
    std::string line;
    while (std::getline(in, line)) {
        if (scanner.feed(line) == ScriptScanner::Verdict::Refuse)
            return fmt::format("{}:{}: psql command {} refused.", script.string(), scanner.line(), scanner.refused());
    }
    return std::nullopt;
}

}  // namespace tazlo::pgtools
