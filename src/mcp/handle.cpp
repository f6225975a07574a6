// One message of the client, and the session it may open.
#include <fmt/format.h>

#include "lib/utf8.h"
#include "mcp/server.h"

namespace tazlo::mcp {

namespace {

using db::conn::DbConn;

Message success(const Message& id, Message result) {
    return Message{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

Message tool_result(std::string text, bool is_error) {
    // Tool text can hold any bytes, so it is made valid UTF-8 before it enters the message.
    return Message{{"content", Message::array({Message{{"type", "text"}, {"text", lib::utf8_lossy(text)}}})},
                   {"isError", is_error}};
}

// Looks up m[a][b] without throwing: null when a is missing or not an object, or when b is
// missing. The pointer is into m and lives only as long as m does.
const Message* at(const Message& m, const char* a, const char* b) {
    auto p = m.find(a);
    if (p == m.end() || !p->is_object()) return nullptr;
    auto q = p->find(b);
    return q == p->end() ? nullptr : &*q;
}

void replace_all(std::string& text, const std::string& secret) {
    // An empty secret would match at every position and the loop would never end.
    if (secret.empty()) return;
    // The search goes on after the eight asterisks just written, so a secret made of asterisks is
    // not found again in its own mask.
    for (std::size_t p = 0; (p = text.find(secret, p)) != std::string::npos; p += 8) text.replace(p, secret.size(), "********");
}

// The settings hold for the whole session, beneath the transaction that each tool call opens. If
// they cannot be set, the connection is closed and the call fails, so no session without them is
// handed out.
Result<DbConn::Ptr> open_session(const connection::model::Connection& profile) {
    TAZLO_TRY(auto s, DbConn::open(profile));
    if (auto b = s->batch(fmt::format("set default_transaction_read_only = on; set statement_timeout = {}; "
                                      "set idle_in_transaction_session_timeout = 60000",
                                      kStatementMs));
        !b) {
        s->close();
        return fail(b.message());
    }
    return s;
}

Message error(const Message& id, int code, std::string text) {
    return Message{{"jsonrpc", "2.0"}, {"id", id}, {"error", Message{{"code", code}, {"message", std::move(text)}}}};
}

}  // namespace

std::string connect_failure(const connection::model::Connection& profile, std::string_view message) {
    std::string text(message);
    // A password program's command line may carry its own secrets.
    if (auto p = text.find("It ran: "); p != std::string::npos) {
        // Cuts from the line feeds before the marker up to the next blank line, or to the end when
        // there is none: "failed\n\nIt ran: x\n\nhint" becomes "failed\n\nhint".
        auto end = text.find("\n\n", p);
        std::size_t from = p;
        while (from > 0 && text[from - 1] == '\n') --from;
        text.erase(from, end == std::string::npos ? std::string::npos : end - from);
    }
    if (profile.password) replace_all(text, *profile.password);
    if (profile.ssh && profile.ssh->secret) replace_all(text, *profile.ssh->secret);
    if (profile.proxy && profile.proxy->secret) replace_all(text, *profile.proxy->secret);
    return "Could not connect: " + text;
}

Message invalid_request(std::string detail) { return error(nullptr, -32600, "Invalid Request: " + detail); }

// Shape errors are answered first, then messages without an id, then those without a method, and
// last the methods by name. An empty result means that serve writes nothing.
std::optional<Message> handle(const Message& message, DbConn::Ptr& session,
                              const connection::model::Connection& profile, const std::string& name) {
    // A batch would be answered by one array; this server takes one message a line.
    if (message.is_array()) return invalid_request("batches are not accepted, send one message a line");
    if (!message.is_object()) return invalid_request("a message is a JSON object");
    auto m = message.find("method");
    const bool has_method = m != message.end() && m->is_string();
    // Presence decides, not value: a message with "id": null is still answered.
    if (!message.contains("id")) {
        // A notification gets no answer; nor does a response of the client.
        if (has_method || message.contains("result") || message.contains("error")) return std::nullopt;
        return invalid_request("the message has neither a method nor an id");
    }
    const Message& id = message["id"];
    if (!has_method) {
        if (message.contains("result") || message.contains("error")) return std::nullopt;
        // Only an id of a kind JSON-RPC allows is sent back; an object, array or boolean becomes
        // null.
        return error(id.is_string() || id.is_number() || id.is_null() ? id : Message(nullptr), -32600,
                     "Invalid Request: the message has no method");
    }
    std::string method = m->get<std::string>();

    if (method == "ping") return success(id, Message::object());
    if (method == "initialize") {
        // A version given as a string is repeated to the client; a missing one, or one of another
        // type, gets the fixed default.
        const Message* v = at(message, "params", "protocolVersion");
        return success(
            id, Message{{"protocolVersion", v && v->is_string() ? v->get<std::string>() : "2025-06-18"},
                        {"capabilities", Message{{"tools", Message::object()}}},
                        {"serverInfo",
                         Message{{"name", name}, {"title", "Tazlo IDE for PostgreSQL"}, {"version", TAZLO_VERSION}}},
                        {"instructions", "Read-only access to a PostgreSQL database: list its schemas and tables, "
                                         "describe a table, run a read-only query or explain one."}});
    }
    if (method == "tools/list") return success(id, Message{{"tools", tools()}});
    if (method == "tools/call") {
        const Message* n = at(message, "params", "name");
        // A missing name becomes an empty one, which run_tool reports as an unknown tool.
        std::string tool = n && n->is_string() ? n->get<std::string>() : "";
        const Message* a = at(message, "params", "arguments");
        static const Message empty = Message::object();
        // A connection that has ended since the last call is dropped here, so that this call opens
        // a new one instead of failing.
        if (session && session->is_closed()) session.reset();
        if (!session) {
            auto opened = open_session(profile);
            // A failed connect or tool is a successful response with isError set, so its text
            // arrives as the tool's output. JSON-RPC errors are kept for faults in the message
            // itself. The session stays empty and the next call tries again.
            if (!opened) return success(id, tool_result(connect_failure(profile, opened.message()), true));
            session = std::move(opened.value());
        }
        auto r = run_tool(*session, tool, a ? *a : empty);
        return success(id, r ? tool_result(std::move(r.value()), false) : tool_result(r.message(), true));
    }
    return error(id, -32601, "Method not found: " + method);
}

std::string line_of(const Message& message) {
    // The indent of -1 gives no line breaks, which the one-message-a-line framing needs. The
    // default error handler would throw on invalid UTF-8; this one replaces it.
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Hyphens are not merged: "My DB  1" gives "tazlo-my-db--1".
std::string server_name(std::string_view profile_name) {
    std::string out = "tazlo-";
    for (std::size_t i = 0; i < profile_name.size();) {
        unsigned char c = static_cast<unsigned char>(profile_name[i]);
        if (c < 0x80) {
            out += std::isalnum(c) ? char(std::tolower(c)) : '-';
            ++i;
            continue;
        }
        // The lead byte tells the length, so a two-byte letter such as é gives one hyphen and not
        // two. A stray continuation byte counts as one character.
        std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        std::string_view ch = profile_name.substr(i, len);
        // The few characters outside ASCII whose lower case is an ASCII letter.
        if (ch == "\u212A") out += 'k';
        else if (ch == "\u0130") out += "i-";
        else out += '-';
        // On a text cut in mid-character this may pass the end; substr has already shortened ch,
        // and the loop test stops there.
        i += len;
    }
    return out;
}

}  // namespace tazlo::mcp
