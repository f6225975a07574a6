/*
 * Turns failures into one client error form and that form into text for the user, and prepares
 * names and values for SQL text. The detail functions read libpq's results and connections;
 * describe_error writes their outcome out in full, and explain_connect_error puts advice in front
 * of that text. A server error fills the server part, and later checks prefer its SQLSTATE to any
 * wording. The identifier and literal helpers at the end stand apart and share nothing with the
 * error path.
 */
#include <fmt/format.h>

#include "db/sql/sql.h"
#include "db/conn/conn.h"
#include "db/conn/libpq_detail.h"
#include "lib/utf8.h"

namespace tazlo::db::conn {

namespace detail {

std::string trimmed(const char* text) {
    // A null text counts as empty, so callers may pass on whatever libpq hands them.
    std::string s = lib::utf8_lossy(text ? text : "");
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
    return s;
}

namespace {
std::optional<std::string> field(const PGresult* res, int code) {
    const char* v = PQresultErrorField(res, code);
    if (!v) return std::nullopt;
    return lib::utf8_lossy(v);
}
}  // namespace

// Needs both a SQLSTATE and a primary message to call it a server error; results that libpq makes
// up itself, as when the connection breaks, carry no SQLSTATE and take the text path below. The
// connection may be null, as the notice receiver passes it: then neither its text nor its status
// is looked at.
ClientError error_of_result(const PGresult* res, const PGconn* conn) {
    ClientError e;
    auto state = field(res, PG_DIAG_SQLSTATE);
    auto message = field(res, PG_DIAG_MESSAGE_PRIMARY);
    if (state && message) {
        ServerError s;
        s.severity = field(res, PG_DIAG_SEVERITY).value_or("ERROR");
        s.message = *message;
        s.sqlstate = *state;
        s.detail = field(res, PG_DIAG_MESSAGE_DETAIL);
        s.hint = field(res, PG_DIAG_MESSAGE_HINT);
        s.context = field(res, PG_DIAG_CONTEXT);
        if (auto p = field(res, PG_DIAG_STATEMENT_POSITION)) {
            // The position arrives as decimal text. One that does not parse leaves the field unset
            // instead of losing the whole error.
            try {
                s.position = std::stoi(*p);
            } catch (...) {
            }
        }
        e.kind = ClientError::Kind::Server;
        e.text = s.message;
        e.server = std::move(s);
        return e;
    }
    e.text = trimmed(PQresultErrorMessage(res));
    // The result's own text comes first, since the connection's text covers the last operation as
    // a whole. The kind is settled before the fallback text is picked, because that text depends
    // on it.
    if (e.text.empty() && conn) e.text = trimmed(PQerrorMessage(conn));
    if (conn && PQstatus(conn) == CONNECTION_BAD) e.kind = ClientError::Kind::Closed;
    if (e.text.empty()) e.text = e.kind == ClientError::Kind::Closed ? "connection closed" : "unknown error";
    return e;
}

ClientError error_of_conn(const PGconn* conn) {
    ClientError e;
    e.text = conn ? trimmed(PQerrorMessage(conn)) : std::string();
    // A null connection counts as closed, which lets callers pass a session's client without
    // checking it first.
    if (!conn || PQstatus(conn) == CONNECTION_BAD) e.kind = ClientError::Kind::Closed;
    if (e.text.empty()) e.text = e.kind == ClientError::Kind::Closed ? "connection closed" : "unknown error";
    return e;
}

}  // namespace detail

std::string describe_error(const ClientError& error) {
    if (error.server) {
        const ServerError& s = *error.server;
        std::string out = s.severity + ": " + s.message;
        if (s.detail) out += "\nDETAIL: " + *s.detail;
        if (s.hint) out += "\nHINT: " + *s.hint;
        if (s.context) out += "\nCONTEXT: " + *s.context;
        out += "\nSQLSTATE: " + s.sqlstate;
        return out;
    }
    std::string out = error.text;
    // A cause already contained in the text is skipped: "open failed: timed out" with the cause
    // "timed out" stays as it is.
    for (const auto& cause : error.causes)
        if (out.find(cause) == std::string::npos) out += ": " + cause;
    return out;
}

bool is_connection_lost(const ClientError& error) {
    if (error.kind == ClientError::Kind::Closed) return true;
    if (!error.server) return false;
    const std::string& code = error.server->sqlstate;
    // Class 08 holds the connection exceptions. 57P01 and 57P02 end the session by shutdown or
    // crash, and 57P03 says the server cannot take connections now. Other server errors, such as
    // 42601 for a syntax error, leave the session usable.
    return code.rfind("08", 0) == 0 || code == "57P01" || code == "57P02" || code == "57P03";
}

// libpq takes statements and text parameters as C strings, so a NUL byte would silently cut them
// short. The statement is checked first and its message wins when both it and a parameter hold
// one.
std::optional<ClientError> nul_refusal(std::string_view sql, const std::vector<std::optional<std::string>>& params) {
    const char* text = nullptr;
    if (sql.find('\0') != std::string_view::npos) text = kNulInSql;
    for (const auto& p : params)
        if (!text && p && p->find('\0') != std::string::npos) text = kNulInValue;
    if (!text) return std::nullopt;
    ClientError e;
    e.text = text;
    return e;
}

namespace {

// Lower-cases ASCII and the two-byte Latin letters; other bytes stay.
std::string lower(std::string_view s) {
    std::string out(s);
    for (std::size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c + 32);
        else if (c == 0xC3 && i + 1 < out.size()) {
            unsigned char d = static_cast<unsigned char>(out[i + 1]);
            // In UTF-8 the capitals from 0xC3 0x80 to 0xC3 0x9E have their small letters 0x20
            // higher: 0xC3 0x89 (É) becomes 0xC3 0xA9 (é). 0x97 is the multiplication sign, not a
            // letter, and must stay.
            if (d >= 0x80 && d <= 0x9E && d != 0x97) out[i + 1] = static_cast<char>(d + 0x20);
            ++i;
        }
    }
    return out;
}

bool has(const std::string& l, std::string_view needle) { return l.find(needle) != std::string::npos; }

}  // namespace

std::string explain_connect_error(const ClientError& error, const Target& target) {
    std::string details = describe_error(error);
    std::string code = error.server ? error.server->sqlstate : std::string();
    std::string l = lower(details);
    bool verify = target.ssl_mode == tls::SslMode::VerifyCa || target.ssl_mode == tls::SslMode::VerifyFull;
    // The first match wins, so the order of the tests matters. A pg_hba.conf refusal can mention
    // SSL itself and has to be caught before the broad certificate, tls and ssl tests; among
    // those, the verifying modes come first because their advice differs.
    const char* hint = nullptr;
    // libpq reports connect failures as text only (no SQLSTATE), so its
    // wording is matched next to the codes.
    if (code == "28P01" || has(l, "password authentication failed"))
        hint = "The user name or password is wrong.";
    else if (has(l, "password missing") || has(l, "no password supplied") || has(l, "password is required"))
        hint = "The server asks for a password: enter it (or add the login to your .pgpass file).";
    else if (code == "3D000" || (has(l, "database \"") && has(l, "\" does not exist")))
        hint = "That database does not exist on the server: check its name (Database).";
    else if (has(l, "no pg_hba.conf entry"))
        hint =
            "The server does not accept this login from this computer: its administrator adds a line for it to "
            "pg_hba.conf (or choose an SSL mode the line accepts).";
    else if (has(l, "connection refused") || has(l, "10061"))
        hint =
            "Nothing answers on that host and port: check them, that the server runs and listens there "
            "(listen_addresses), and that no firewall is in the way.";
    else if (has(l, "timed out") || has(l, "timeout"))
        hint = "The server did not answer in time: check the host name, the port and the network (VPN, firewall).";
    else if ((has(l, "certificate") || has(l, "tls") || has(l, "ssl")) && verify)
        hint =
            "The server's certificate could not be verified: choose the root certificate file of its certificate "
            "authority, or use the SSL mode require (encrypted, not verified).";
    else if (has(l, "certificate") || has(l, "tls") || has(l, "ssl"))
        hint = "The secure connection failed: check the SSL mode the server expects.";
    else if (has(l, "failed to lookup address") || has(l, "no such host") || has(l, "11001") ||
             has(l, "could not translate host name"))
        hint = "The host name is unknown: check it (and your DNS or VPN).";
    // Without a match the details go out alone. With one, they still follow the hint in their
    // original case; the lower-cased copy serves only for matching.
    if (!hint) return details;
    return fmt::format("{}\n\nDetails: {}", hint, details);
}

std::string identifier_of(std::string_view name) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!name.empty() && blank(name.front())) name.remove_prefix(1);
    while (!name.empty() && blank(name.back())) name.remove_suffix(1);
    // Already quoted: kept only when every inner quote is doubled, so the
    // text is one whole identifier and nothing can follow it.
    if (name.size() > 2 && name.front() == '"' && name.back() == '"') {
        std::string_view inner = name.substr(1, name.size() - 2);
        bool sound = true;
        // Walks the quotes in pairs. For "a""b" the two inner quotes form one pair and the name is
        // kept; for "a"b" the inner quote stands alone, so the whole text is quoted again below as
        // """a""b""".
        for (std::size_t i = 0; i < inner.size(); ++i) {
            if (inner[i] != '"') continue;
            if (i + 1 < inner.size() && inner[i + 1] == '"') {
                ++i;
                continue;
            }
            sound = false;
            break;
        }
        if (sound) return std::string(name);
    }
    // Only names that PostgreSQL's folding to lower case leaves unchanged may go without quotes:
    // orders_2 passes, while Orders or 2nd needs them to keep its meaning.
    auto lower_start = [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; };
    auto lower_rest = [&](char c) { return lower_start(c) || (c >= '0' && c <= '9') || c == '$'; };
    if (!name.empty() && lower_start(name.front())) {
        bool plain = true;
        for (char c : name) plain = plain && lower_rest(c);
        if (plain) return std::string(name);
    }
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string literal_of(std::string_view value) {
    std::string out = sql::string_literal(value);
    // An escape string starts with the letter E, which would merge with a word written directly
    // before it. The space keeps the two apart.
    if (out.front() == 'E') out.insert(out.begin(), ' ');
    return out;
}

}  // namespace tazlo::db::conn
