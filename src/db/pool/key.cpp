/*
 * Builds the text that decides which sessions may stand in for each other: profiles with equal
 * keys share a list in the pool. The login part ignores case and outer blanks, so the fingerprint
 * hashes database and user again exactly as written. The id must stay first and the generation
 * last, because the idle registry matches keys by prefix and suffix.
 */
#include <fmt/format.h>

#include "db/pool/pool.h"
#include "db/conn/setup.h"

namespace tazlo::db::pool {

namespace detail {
std::uint64_t siphash13(std::string_view data);
}

namespace {

// Folds ASCII letters only, whatever the locale; other UTF-8 bytes pass unchanged.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string trimmed_lower(const std::optional<std::string>& v) {
    if (!v) return std::string();
    std::string_view s = *v;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return lower(s);
}

void put_u64(std::string& buf, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) buf += static_cast<char>((v >> (8 * i)) & 0xff);
}

// UTF-8 text cannot hold the byte 0xff, so `ab`, `c` and `a`, `bc` give different input to the
// hash.
void put_text(std::string& buf, std::string_view s) {
    buf.append(s);
    buf += static_cast<char>(0xff);
}

// The flag keeps an absent value apart from an empty one: eight zero bytes against a 1 and the end
// mark.
void put_optional(std::string& buf, const std::optional<std::string>& v) {
    put_u64(buf, v ? 1 : 0);
    if (v) put_text(buf, *v);
}

}  // namespace

std::string login_of(const connection::model::Connection& p) {
    std::string out = lower(p.type);
    for (const auto* field : {&p.hostname, &p.port, &p.database, &p.uri, &p.username, &p.ssl_mode}) {
        out += '\0';
        out += trimmed_lower(*field);
    }
    return out;
}

std::uint64_t fingerprint_of(const connection::model::Connection& p) {
    std::string buf;
    // the login folds case, PostgreSQL does not: "Sales" and "sales" are two
    // databases (and two roles), whose sessions must never be shared
    put_optional(buf, p.database);
    put_optional(buf, p.username);
    put_optional(buf, p.password);
    put_text(buf, connection::model::to_compact(p.ssh));
    put_text(buf, connection::model::to_compact(p.proxy));
    put_optional(buf, p.init_sql);
    put_text(buf, connection::model::to_compact(p.password_source));
    return detail::siphash13(buf);
}

std::string key(const connection::model::Connection& p) {
    std::string k = p.id;
    k += '\0';
    k += login_of(p);
    k += '\0';
    k += fmt::format("{:x}", fingerprint_of(p));
    k += '\0';
    k += std::to_string(conn::setup_generation());
    return k;
}

}  // namespace tazlo::db::pool
