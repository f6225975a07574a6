// The paused program's stack, variables and values.
#include <fmt/format.h>

#include "db/pool/pool.h"

#include "debugger/debugger.h"
#include "debugger/expression.h"
#include "debugger/internal.h"
#include "debugger/literal.h"

namespace tazlo::debugger {

namespace {

std::string trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

// Strips all double quotes at both ends and leaves inner ones alone: "Total" in quotes becomes
// Total, and a text of nothing but quotes becomes empty.
std::string unquote(std::string s) {
    std::size_t a = 0, b = s.size();
    while (a < b && s[a] == '"') ++a;
    while (b > a && s[b - 1] == '"') --b;
    return s.substr(a, b - a);
}

bool same_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Only builds the statement; the caller has to send it and later switch back to frame 0.
std::string frame_switch(const Session& s, std::uint64_t frame) {
    return fmt::format("select 1 from {}", s.call("pldbg_select_frame", fmt::format(", {}", frame)));
}

// More than one name: an expression to evaluate rather than a variable to look up.
bool is_expression(std::string_view key) {
    // Bytes from 0x80 up count as letters, so names in UTF-8 pass as plain names, as does $1. A
    // dot, blank or operator makes an expression. An empty key gives false and is thus reported as
    // not in scope.
    return std::any_of(key.begin(), key.end(), [](char c) {
        return !(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80);
    });
}

// The frame's variables go in as bound values; a read-only transaction keeps
// the expression from changing anything the program will see. It runs on a
// session of its own, not on the proxy: a failing expression then leaves the
// debugger's channel to the target untouched and costs no wait for it.
VariableValue evaluate(Session& s, const std::string& shown, const std::vector<Variable>& vars) {
    VariableValue out{shown, std::nullopt, std::nullopt, std::nullopt};
    // Binding rewrites the expression into a query with parameters; if that cannot be done,
    // nothing is sent to the server.
    auto bound = bind_variables(shown, vars);
    if (!bound) {
        out.error = kNotInScope;
        return out;
    }
    auto answer = db::pool::with_pooled(s.connection, true, [&](db::conn::DbConn& c) -> Result<db::conn::ResultSet> {
        TAZLO_CHECK(c.batch("begin transaction read only"));
        // The result is checked only after the rollback, so a failing expression does not leave
        // its transaction open on the pooled connection.
        auto r = c.query(bound->sql, bound->params);
        (void)c.batch("rollback");
        if (!r) return fail(db::conn::describe_error(r.error()));
        return std::move(r).value();
    });
    // Three endings are kept apart: a failure gives its message, an answer without a cell counts
    // as not in scope, and an SQL NULL leaves both value and error unset.
    if (!answer) out.error = answer.message();
    else if (answer->rows.empty() || answer->rows[0].empty()) out.error = kNotInScope;
    else out.value = answer->rows[0][0];
    return out;
}

}  // namespace

// Reads the frames in level order and turns each routine and line into a source position. Rows
// with a missing column are skipped, but a position that cannot be resolved fails the whole call.
Result<std::vector<StackFrame>> Session::stack() {
    TAZLO_TRY(auto answer, ask(fmt::format("select level::text, func::text, linenumber::text from {} order by level",
                                           call("pldbg_get_stack"))));
    std::vector<StackFrame> frames;
    if (!answer.rows()) return frames;
    for (const auto& row : answer.text_rows().rows) {
        if (row.size() < 3 || !row[0] || !row[1] || !row[2]) continue;
        // The stack names the statement's own line, unlike a stop (one more).
        std::int64_t line = parse_int(*row[2]).value_or(0);
        TAZLO_TRY(auto where, location(*row[1], line));
        auto level = parse_int(*row[0]);
        frames.push_back(StackFrame{level && *level >= 0 ? static_cast<std::uint64_t>(*level) : 0, where.owner,
                                    where.name, where.unit_type, where.line, where.signature});
    }
    return frames;
}

// Frame 0 and no frame at all both read the current selection without switching. For another frame
// the proxy is moved there for one query and then moved back.
Result<std::vector<Variable>> Session::variables(std::optional<std::uint64_t> frame) {
    bool switched = frame && *frame != 0;
    if (switched) TAZLO_CHECK(ask(frame_switch(*this, *frame)));
    auto answer = ask(fmt::format("select name, varclass::text, format_type(dtype, null), value from {}",
                                  call("pldbg_get_variables")));
    // Switching back comes before the answer's error is passed on; otherwise a failed query would
    // leave later calls looking at the wrong frame.
    if (switched) (void)ask(frame_switch(*this, 0));
    TAZLO_TRY(auto a, std::move(answer));
    std::vector<Variable> out;
    if (!a.rows()) return out;
    for (const auto& row : a.text_rows().rows) {
        // A short row reads as NULL in its missing columns instead of running past the end.
        auto col = [&](std::size_t i) { return i < row.size() ? row[i] : std::nullopt; };
        out.push_back(Variable{col(0).value_or(""), col(1) == std::optional<std::string>("A") ? "parameter" : "local",
                               col(3), col(2).value_or("")});
    }
    return out;
}

Result<std::vector<StackFrame>> debug_backtrace(const std::string& session_id) {
    TAZLO_TRY(auto s, session(session_id));
    return s->stack();
}

Result<std::vector<Variable>> debug_variables(const std::string& session_id, std::optional<std::uint64_t> frame) {
    TAZLO_TRY(auto s, session(session_id));
    return s->variables(frame);
}

// Reads the frame's variables once and answers the names in the order given. A name that matches a
// variable takes its value, another plain name is out of scope, and the rest is evaluated as an
// expression. One bad entry carries its own error and does not stop the others.
Result<std::vector<VariableValue>> debug_values(const std::string& session_id, const std::vector<std::string>& names,
                                                std::optional<std::uint64_t> frame) {
    TAZLO_TRY(auto s, session(session_id));
    TAZLO_TRY(auto vars, s->variables(frame));
    std::vector<VariableValue> out;
    for (const auto& name : names) {
        // Only the lookup uses the cleaned key; the result keeps the name as the caller wrote it.
        std::string key = unquote(trim(name));
        // Case is ignored, and where several variables share a name the first one listed wins.
        auto it = std::find_if(vars.begin(), vars.end(), [&](const Variable& v) { return same_ascii_case(v.name, key); });
        if (it != vars.end())
            out.push_back(VariableValue{name, it->value, std::nullopt, std::nullopt});
        else if (!is_expression(key))
            out.push_back(VariableValue{name, std::nullopt, kNotInScope, std::nullopt});
        else
            out.push_back(evaluate(*s, name, vars));
    }
    return out;
}

// Splits the assignment, unwraps a quoted value and deposits it in the chosen frame. For example,
// total := 'it''s'; sets total to it's.
Status debug_set_value(const std::string& session_id, const std::string& assignment,
                       std::optional<std::uint64_t> frame) {
    TAZLO_TRY(auto s, session(session_id));
    std::string statement = trim(assignment);
    while (!statement.empty() && statement.back() == ';') statement.pop_back();
    // The first := is the divider, so a later one inside the value stays part of it.
    auto at = statement.find(":=");
    if (at == std::string::npos) return fail("Write the new value as name := value.");
    std::string value_text = trim(std::string_view(statement).substr(at + 2));
    // Only the bare word is refused, in any case; the quoted text 'null' still has its quotes at
    // this point and goes through as a string.
    if (same_ascii_case(value_text, "null")) return fail("pldebugger cannot set a variable to NULL.");
    std::string value = value_text;
    if (value_text.size() >= 2 && value_text.front() == '\'' && value_text.back() == '\'') {
        value.clear();
        // Copies what lies between the outer quotes and folds each doubled quote into one: 'a''b'
        // becomes a'b. The test on i + 2 keeps the closing quote from being taken as the second
        // half of a pair.
        for (std::size_t i = 1; i + 1 < value_text.size(); ++i) {
            value += value_text[i];
            if (value_text[i] == '\'' && i + 2 < value_text.size() && value_text[i + 1] == '\'') ++i;
        }
    }
    std::string shown_name = trim(std::string_view(statement).substr(0, at));
    std::string name = unquote(shown_name);
    bool switched = frame && *frame != 0;
    if (switched) TAZLO_CHECK(s->ask(frame_switch(*s, *frame)));
    // Name and value travel as parameters, so neither needs escaping in the statement.
    auto deposit = [&](const std::string& v) {
        return s->ask(fmt::format("select {}", s->call("pldbg_deposit_value", ", $1, -1, $2")), {name, v});
    };
    // The deposit answers with a boolean as text, and "f" in the first column means it was not
    // accepted. An answer without rows is not a refusal; it is told apart further down.
    auto refused = [](const Answer& a) {
        if (!a.rows()) return false;
        for (const auto& row : a.text_rows().rows)
            if (!row.empty() && row[0] == std::optional<std::string>("f")) return true;
        return false;
    };
    auto answer = deposit(value);
    // The extension reads a value with a quote in it only as an expression:
    // the same text written as a literal.
    if (answer && refused(*answer) && value.find('\'') != std::string::npos) answer = deposit(literal(value));
    // Done after the possible second try, which needs the same frame, and before any error
    // returns.
    if (switched) (void)s->ask(frame_switch(*s, 0));
    TAZLO_TRY(auto a, std::move(answer));
    if (a.ended() || a.lost()) return fail(kEndedNotSet);
    if (refused(a)) return fail(fmt::format("pldebugger did not accept {} for {}.", value, shown_name));
    return Status{};
}

}  // namespace tazlo::debugger
