// Variables of an expression as bound parameters: the values never enter
// the statement's text.
#include "debugger/expression.h"

#include <fmt/format.h>

#include <cctype>

namespace tazlo::debugger {

namespace {

bool ident_start(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool ident_part(unsigned char c) { return ident_start(c) || std::isdigit(c) || c == '$'; }

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::optional<BoundExpression> bind_variables(std::string_view e, const std::vector<Variable>& vars) {
    std::size_t first = e.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return std::nullopt;
    BoundExpression out;
    std::string body;
    std::vector<std::string> bound;  // variable names already given a number
    auto param = [&](const Variable& v) {
        for (std::size_t i = 0; i < bound.size(); ++i)
            if (bound[i] == v.name) return i + 1;
        bound.push_back(v.name);
        out.params.push_back(v.value);
        return bound.size();
    };
    auto find = [&](std::string_view name, bool quoted) -> const Variable* {
        for (const auto& v : vars)
            if (quoted ? v.name == name : lower(v.name) == lower(name)) return &v;
        return nullptr;
    };
    // the last significant character written, to tell a qualified name (t.a) apart
    char before = 0;
    std::size_t i = 0;
    while (i < e.size()) {
        char c = e[i];
        std::size_t start = i;
        if (c == '\'' || ((c == 'e' || c == 'E') && i + 1 < e.size() && e[i + 1] == '\'')) {
            bool escapes = c != '\'';
            i += escapes ? 2 : 1;
            while (i < e.size()) {
                if (escapes && e[i] == '\\' && i + 1 < e.size()) i += 2;
                else if (e[i] == '\'' && i + 1 < e.size() && e[i + 1] == '\'') i += 2;
                else if (e[i++] == '\'') break;
            }
            body.append(e.substr(start, i - start));
            before = '\'';
        } else if (c == '-' && i + 1 < e.size() && e[i + 1] == '-') {
            while (i < e.size() && e[i] != '\n') ++i;
            body += ' ';
        } else if (c == '/' && i + 1 < e.size() && e[i + 1] == '*') {
            auto end = e.find("*/", i + 2);
            i = end == std::string_view::npos ? e.size() : end + 2;
            body += ' ';
        } else if (c == '$' && i + 1 < e.size() && (e[i + 1] == '$' || ident_start(static_cast<unsigned char>(e[i + 1])))) {
            auto close = e.find('$', i + 1);
            if (close == std::string_view::npos) { body.append(e.substr(i)); break; }
            std::string_view tag = e.substr(i, close - i + 1);
            auto end = e.find(tag, close + 1);
            i = end == std::string_view::npos ? e.size() : end + tag.size();
            body.append(e.substr(start, i - start));
            before = '$';
        } else if (c == '"' || ident_start(static_cast<unsigned char>(c))) {
            bool quoted = c == '"';
            std::string name;
            if (quoted) {
                ++i;
                while (i < e.size()) {
                    if (e[i] == '"' && i + 1 < e.size() && e[i + 1] == '"') { name += '"'; i += 2; }
                    else if (e[i] == '"') { ++i; break; }
                    else name += e[i++];
                }
            } else {
                while (i < e.size() && ident_part(static_cast<unsigned char>(e[i]))) ++i;
                name = std::string(e.substr(start, i - start));
            }
            std::size_t next = e.find_first_not_of(" \t\r\n", i);
            char after = next == std::string_view::npos ? 0 : e[next];
            const Variable* v = before == '.' || before == ':' || after == '.' || after == '(' ? nullptr : find(name, quoted);
            if (v) body += fmt::format("(${}::{})", param(*v), v->data_type.empty() ? "text" : v->data_type);
            else body.append(e.substr(start, i - start));
            before = 'a';
        } else {
            body += c;
            if (!std::isspace(static_cast<unsigned char>(c))) before = c;
            ++i;
        }
    }
    out.sql = fmt::format("select ({})::text", body);
    return out;
}

}  // namespace tazlo::debugger
