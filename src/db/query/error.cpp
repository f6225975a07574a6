/*
 * Turns a failed client call into the error shown for a query: a message with the executed SQL and
 * the binds appended, and a position counted in the caller's text rather than in the text sent.
 * Bind values are escaped so that each stays on one line.
 */
#include <fmt/format.h>

#include "db/query/query.h"

namespace tazlo::db::query {

namespace {

std::string quoted_value(std::string_view value) {
    std::string out = "\"";
    for (char c : value) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(static_cast<unsigned char>(c)));
                else
                    out += c;
        }
    }
    out += '"';
    return out;
}

}  // namespace

std::string format_binds(const db::sql::BindMap& binds) {
    if (binds.empty()) return "(none)";
    std::string out;
    for (const auto& [name, value] : binds) {
        if (!out.empty()) out += '\n';
        out += name + " = " + quoted_value(value);
    }
    return out;
}

GridQueryError query_error(const db::conn::ClientError& error, const std::string& sql, const std::string& executed,
                           const db::sql::BindMap& binds, std::size_t shift, bool binds_changed) {
    GridQueryError e;
    e.message = db::conn::describe_error(error);
    if (executed != sql) e.message += "\n\nExecuted SQL:\n" + executed;
    if (!binds.empty()) e.message += "\n\nBinds:\n" + format_binds(binds);
    if (!binds_changed && error.server && error.server->position) {
        const auto p = static_cast<std::size_t>(*error.server->position);
        // The server counts from 1: position 20 with shift 16 gives 3. A position before the
        // caller's text is left out, as the unsigned subtraction would wrap.
        if (*error.server->position > 0 && p >= shift + 1) e.position = static_cast<std::uint32_t>(p - shift - 1);
    }
    e.connection_lost = db::conn::is_connection_lost(error);
    return e;
}

}  // namespace tazlo::db::query
