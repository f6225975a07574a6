/*
 * Turns a saved connection profile into the settings libpq connects with, and derives from them
 * the tunnel endpoint, the overall deadline and the configuration for a routed connection. The
 * Basic and URI types fill the same configuration; for a URI the TLS parameters are taken out
 * first and the rest is read by libpq. Profile fields are then laid over what the text gave, and
 * the user is settled before the database and the password file lookup, which depend on it. The
 * other public functions work on the finished target or its configuration.
 */
#include <fmt/format.h>
#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <limits>

#include "db/conn/conn.h"
#include "db/conn/credentials.h"
#include "lib/runtime.h"
#include "db/conn/setup.h"

namespace tazlo::db::conn {

namespace {

// A fixed ASCII set, so trimming and splitting do not change with the process locale.
bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim_view(std::string_view s) {
    while (!s.empty() && is_space(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && is_space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// libpq reads a host starting with "/" as a socket directory and one starting with "@" as an
// abstract socket; neither has a network name.
bool is_socket_dir(std::string_view host) { return !host.empty() && (host.front() == '/' || host.front() == '@'); }

bool is_ssl_name(std::string_view name) {
    return name == "sslmode" || name == "sslrootcert" || name == "sslcert" || name == "sslkey";
}

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A "%" without two hex digits after it stays as written: "a%20b%2" becomes "a b%2". A "+" is not
// turned into a space.
std::string percent_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Empty items are kept, because libpq pairs hosts, addresses and ports by position: "a,,c" gives
// three entries with the middle one empty. A null or empty value gives an empty list.
std::vector<std::string> split_list(const char* value) {
    std::vector<std::string> out;
    if (!value || !*value) return out;
    std::string_view v = value;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = v.find(',', start);
        out.emplace_back(v.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

// At least 1, so a configuration that names no host still counts as one attempt in the deadline.
std::size_t host_count(const ClientConfig& c) { return std::max<std::size_t>(1, std::max(c.hosts.size(), c.hostaddrs.size())); }

// In seconds. Bounds both a keepalives_idle written in the connection text and the idle time from
// the preferences.
constexpr long kLargestKeepIdle = 32767;

// Expects text that is already trimmed. One leading "+" is allowed, so "+5432" gives 5432, while
// "0", "70000" and "54a" are refused. The limit of six digits keeps an overlong number from
// wrapping around 32 bits into the valid range; its digits are still summed, but the result is no
// longer used.
Result<std::uint16_t> parse_port(std::string_view trimmed) {
    std::string_view digits = trimmed;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    bool ok = !digits.empty() && digits.size() <= 6;
    std::uint32_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            ok = false;
            break;
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (!ok || value == 0 || value > 65535)
        return fail(fmt::format("The port must be a number from 1 to 65535, not {}.", trimmed));
    return static_cast<std::uint16_t>(value);
}

// The password pieces of a connection text as written (URI user info,
// password= parameters and keywords), raw and decoded, for masking.
std::vector<std::string> written_passwords(std::string_view t) {
    std::vector<std::string> out;
    auto add = [&](std::string_view raw) {
        // An empty piece must not become a secret: masked() would find it at every position and
        // fill the message with stars.
        if (raw.empty()) return;
        out.emplace_back(raw);
        std::string decoded;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
            if (raw[i] == '%' && i + 2 < raw.size() && hex(raw[i + 1]) && hex(raw[i + 2])) {
                decoded.push_back(static_cast<char>(std::stoi(std::string(raw.substr(i + 1, 2)), nullptr, 16)));
                i += 2;
            } else {
                decoded.push_back(raw[i]);
            }
        }
        if (decoded != raw && !decoded.empty()) out.push_back(std::move(decoded));
    };
    if (std::size_t scheme = t.find("://"); scheme != std::string_view::npos) {
        std::size_t start = scheme + 3;
        std::size_t end = t.find_first_of("/?#", start);
        std::string_view authority = t.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // The last "@" ends the user info and the first ":" in it starts the password, so
        // "u:p@s:s@host" yields "p@s:s" whole.
        if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
            std::string_view userinfo = authority.substr(0, at);
            if (std::size_t colon = userinfo.find(':'); colon != std::string_view::npos) add(userinfo.substr(colon + 1));
        } else if (std::size_t at2 = t.find('@', start); at2 != std::string_view::npos) {
            // A broken authority ("[" left open): whatever stands before the @.
            std::string_view userinfo = t.substr(start, at2 - start);
            if (std::size_t colon = userinfo.find(':'); colon != std::string_view::npos) add(userinfo.substr(colon + 1));
        }
    }
    for (std::size_t i = t.find("password="); i != std::string_view::npos; i = t.find("password=", i + 1)) {
        std::size_t from = i + 9;
        std::string_view v;
        if (from < t.size() && t[from] == '\'') {
            std::size_t close = t.find('\'', from + 1);
            v = t.substr(from + 1, close == std::string_view::npos ? std::string_view::npos : close - from - 1);
        } else {
            std::size_t to = t.find_first_of("& \t#", from);
            v = t.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from);
        }
        add(v);
    }
    // Longest first: if "abc" were masked before "abcdef", the message would keep "****def" and
    // show the rest of the longer password.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    return out;
}

// The reader's complaint with every written password replaced by ****.
std::string masked(std::string why, std::string_view text) {
    for (const auto& secret : written_passwords(text)) {
        // The search resumes after the four stars just written, so a password made of stars cannot
        // match its own mask and loop forever.
        for (std::size_t at = why.find(secret); at != std::string::npos; at = why.find(secret, at + 4))
            why.replace(at, secret.size(), "****");
    }
    return why;
}

// Reads a connection text with libpq's own reader into the configuration.
Status read_connection_text(const std::string& prepared, ClientConfig& config) {
    char* err = nullptr;
    PQconninfoOption* opts = PQconninfoParse(prepared.c_str(), &err);
    if (!opts) {
        std::string why = err ? err : "out of memory";
        if (err) PQfreemem(err);
        while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
        return fail(fmt::format("The connection URI is not valid: {}", masked(std::move(why), prepared)));
    }
    // libpq returns an entry for each keyword it knows, with a null value where the text gave
    // none; those are skipped so that the configuration keeps its own defaults. The array ends at
    // a null keyword.
    for (PQconninfoOption* o = opts; o->keyword; ++o) {
        if (!o->val) continue;
        std::string_view k = o->keyword;
        std::string v = o->val;
        if (k == "host") config.hosts = split_list(o->val);
        else if (k == "hostaddr") config.hostaddrs = split_list(o->val);
        else if (k == "port") config.ports = split_list(o->val);
        else if (k == "user") config.user = v;
        else if (k == "password") config.password = v;
        else if (k == "dbname") config.dbname = v;
        else if (k == "options") config.options = v;
        else if (k == "application_name" || k == "fallback_application_name" || k == "connect_timeout" ||
                 is_ssl_name(k)) {
            // set over by the program
        } else if (k == "keepalives") {
            config.keepalives = v != "0";
        } else if (k == "keepalives_idle") {
            // A number is held between 0 and the largest idle time. One that cannot be read, or
            // does not fit a long, is passed on as written with the other options instead of
            // failing here.
            try {
                config.keepalives_idle = std::chrono::seconds(std::clamp<long>(std::stol(v), 0, kLargestKeepIdle));
            } catch (...) {
                config.other.emplace_back(std::string(k), v);
            }
        } else {
            config.other.emplace_back(std::string(k), v);
        }
    }
    PQconninfoFree(opts);
    return {};
}

}  // namespace

// Blank counts as not given, so a field holding only spaces never overrides a value from the
// connection text.
std::optional<std::string> text(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    std::string_view t = trim_view(*value);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

// A route that is enabled but has a blank host counts as none.
bool needs_route(const connection::model::Connection& p) {
    bool ssh = p.ssh && p.ssh->enabled && !trim_view(p.ssh->host).empty();
    bool proxy = p.proxy && p.proxy->enabled && !trim_view(p.proxy->host).empty();
    return ssh || proxy;
}

std::pair<std::string, std::vector<std::pair<std::string, std::string>>> take_ssl_parameters(std::string_view t) {
    std::vector<std::pair<std::string, std::string>> taken;
    if (t.rfind("postgres://", 0) == 0 || t.rfind("postgresql://", 0) == 0) {
        std::size_t q = t.find('?');
        if (q == std::string_view::npos) return {std::string(t), taken};
        std::string_view query = t.substr(q + 1);
        std::vector<std::string_view> kept;
        std::size_t start = 0;
        for (;;) {
            std::size_t amp = query.find('&', start);
            std::string_view piece =
                query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
            if (!piece.empty()) {
                std::size_t eq = piece.find('=');
                std::string_view name = piece.substr(0, eq);
                std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
                if (is_ssl_name(name)) taken.emplace_back(std::string(name), percent_decode(value));
                else kept.push_back(piece);
            }
            if (amp == std::string_view::npos) break;
            start = amp + 1;
        }
        std::string out(t.substr(0, q));
        // The kept pieces are not decoded, because libpq decodes them itself and a second decoding
        // would change the value. When none is left, the "?" goes too.
        if (!kept.empty()) {
            out += '?';
            for (std::size_t i = 0; i < kept.size(); ++i) {
                if (i) out += '&';
                out += kept[i];
            }
        }
        return {out, taken};
    }
    // keyword/value entries
    std::vector<std::string> kept;
    std::size_t i = 0, n = t.size();
    while (i < n) {
        while (i < n && is_space(static_cast<unsigned char>(t[i]))) ++i;
        if (i >= n) break;
        std::size_t name_start = i;
        while (i < n && t[i] != '=' && !is_space(static_cast<unsigned char>(t[i]))) ++i;
        std::string name(t.substr(name_start, i - name_start));
        while (i < n && is_space(static_cast<unsigned char>(t[i]))) ++i;
        if (i >= n || t[i] != '=') {
            // Not an entry: keep the word as written and let the reader judge it.
            kept.push_back(name);
            continue;
        }
        ++i;
        while (i < n && is_space(static_cast<unsigned char>(t[i]))) ++i;
        std::size_t value_start = i;
        std::string value;
        if (i < n && t[i] == '\'') {
            ++i;
            while (i < n && t[i] != '\'') {
                if (t[i] == '\\' && i + 1 < n) ++i;
                value += t[i];
                ++i;
            }
            if (i < n) ++i;  // closing quote
        } else {
            while (i < n && !is_space(static_cast<unsigned char>(t[i]))) value += t[i++];
        }
        // A kept entry goes back with its quotes and backslashes as written, since libpq still has
        // to parse it; only a TLS value is used in its unquoted form.
        std::string_view written = t.substr(value_start, i - value_start);
        if (is_ssl_name(name)) taken.emplace_back(name, value);
        else kept.push_back(name + "=" + std::string(written));
    }
    std::string out;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        if (k) out += ' ';
        out += kept[k];
    }
    return {out, taken};
}

Result<Target> target_of(const connection::model::Connection& p) {
    Target target;
    ClientConfig& c = target.config;
    std::vector<std::pair<std::string, std::string>> taken;
    if (p.type == "Basic") {
        auto host = text(p.hostname);
        if (!host) return fail("Enter the host name of the database server.");
        c.hosts = {*host};
        std::string_view port = p.port ? trim_view(*p.port) : std::string_view();
        if (port.empty()) {
            c.ports = {std::to_string(kDefaultPort)};
        } else {
            TAZLO_TRY(auto n, parse_port(port));
            c.ports = {std::to_string(n)};
        }
    } else if (p.type == "URI") {
        auto uri = text(p.uri);
        if (!uri) return fail("Enter the connection URI, for example postgresql://app_user@db.example.com:5432/sales.");
        auto [prepared, pairs] = take_ssl_parameters(*uri);
        taken = std::move(pairs);
        TAZLO_CHECK(read_connection_text(prepared, c));
    } else {
        return fail(fmt::format(
            "This connection is of the type {}, which Tazlo IDE for PostgreSQL does not open: edit it, and choose "
            "Basic or URI.",
            p.type));
    }

    // Empty for a socket directory, and also when the text names only a hostaddr. Password sources
    // and the password file are asked with this one host even if several are listed.
    auto first_network_host = [&]() -> std::string {
        if (!c.hosts.empty() && !c.hosts.front().empty() && !is_socket_dir(c.hosts.front())) return c.hosts.front();
        return std::string();
    };
    // A missing or unreadable first port falls back to the default here without an error; the text
    // itself still goes to libpq as given.
    auto first_port = [&]() -> std::uint16_t {
        if (!c.ports.empty()) {
            auto n = parse_port(trim_view(c.ports.front()));
            if (n) return *n;
        }
        return kDefaultPort;
    };

    if (auto user = text(p.username)) c.user = *user;

    // Runs after the user field is applied, because the source is asked with host, port and user.
    // A user name it returns is taken only if neither the profile nor the text gave one, which is
    // why the check for a missing user comes after it.
    std::optional<std::string> fetched;
    if (p.password_source && !p.password_source->kind.empty() && p.password_source->kind != "saved") {
        std::string host = first_network_host();
        std::uint16_t port = first_port();
        std::string user = c.user.value_or("");
        auto got = lib::runtime::block_in_place(
            [&] { return credentials::password_of(p, *p.password_source, host, port, user); });
        if (!got) return std::move(got).error();
        fetched = std::move(got->password);
        if (got->user && !c.user) c.user = got->user;
    }
    if (!c.user || c.user->empty()) return fail("Enter the user name.");

    if (auto db = text(p.database)) c.dbname = *db;
    // PostgreSQL's own convention: without a database name, the one named like the user is opened.
    // This needs the user to be settled already.
    if (!c.dbname || c.dbname->empty()) c.dbname = c.user;

    // A mode written in the connection text wins over the profile's field, and the last one wins
    // if it is repeated: "sslmode=disable&sslmode=require" gives require.
    std::optional<std::string> mode_text;
    for (const auto& [k, v] : taken)
        if (k == "sslmode") mode_text = v;
    if (!mode_text) mode_text = text(p.ssl_mode);
    TAZLO_TRY(target.ssl_mode, tls::parse_ssl_mode(mode_text));
    c.ssl = tls::client_mode_of(target.ssl_mode);

    // Order of precedence: the password source, the profile's field, the connection text, then the
    // password file. A fetched password is used even when empty. The file is looked up by host,
    // port, database and user, so this must follow the steps that settle them.
    if (fetched) {
        c.password = *fetched;
    } else if (auto pw = text(p.password)) {
        c.password = *pw;
    } else if (!c.password) {
        c.password = credentials::password_file(first_network_host(), first_port(), c.dbname.value_or(""), *c.user);
    }

    // Set last, so these values replace what the connection text says on the same points. An idle
    // time from the text survives only when the preferences give none.
    c.application_name = kApplicationName;
    c.connect_timeout = connect_timeout().value_or(kDefaultConnectTimeout);
    c.keepalives = true;
    if (auto minutes = expire_time_minutes()) {
        // Linux takes at most 32,767 s for TCP_KEEPIDLE; more fails every connect.
        std::uint64_t secs = std::min<std::uint64_t>(*minutes, kLargestKeepIdle / 60) * 60;
        // 10 minutes give 600 s; 600 minutes are cut to 546, which is 32,760 s. Cutting before the
        // multiplication also keeps a huge setting from overflowing.
        c.keepalives_idle = std::chrono::seconds(static_cast<std::chrono::seconds::rep>(secs));
    }

    // As with the mode, the last value in the connection text wins over the profile's field, even
    // if that value is empty.
    auto path_of = [&](const char* name, const std::optional<std::string>& field) -> std::optional<std::string> {
        std::optional<std::string> last;
        for (const auto& [k, v] : taken)
            if (k == name) last = v;
        if (last) return last;
        return text(field);
    };
    target.root_cert = path_of("sslrootcert", p.ssl_root_cert);
    target.client_cert = path_of("sslcert", p.ssl_cert);
    target.client_key = path_of("sslkey", p.ssl_key);
    return target;
}

// The server as the far end of a tunnel or proxy must reach it. A numeric hostaddr is preferred to
// the host name, as libpq does when it connects. A port that cannot be read falls back to the
// default.
Result<Endpoint> endpoint_of(const Target& target) {
    const ClientConfig& c = target.config;
    if (c.hosts.size() > 1 || c.hostaddrs.size() > 1)
        return fail("An SSH tunnel or a proxy leads to one server: the connection names several hosts.");
    Endpoint e;
    if (c.hostaddrs.size() == 1 && !c.hostaddrs.front().empty()) {
        e.host = c.hostaddrs.front();
    } else {
        if (c.hosts.empty() || c.hosts.front().empty() || is_socket_dir(c.hosts.front()))
            return fail("An SSH tunnel or a proxy needs the server's host name (not a Unix socket).");
        e.host = c.hosts.front();
    }
    e.port = kDefaultPort;
    if (!c.ports.empty()) {
        auto n = parse_port(trim_view(c.ports.front()));
        if (n) e.port = *n;
    }
    return e;
}

// libpq applies its connect timeout to each host in turn, so the whole attempt may take the
// product: 10 s and three hosts give 30 s. A product too large for the type is held at its
// maximum, and a timeout of 0 gives 0.
std::chrono::seconds deadline_of(const Target& target) {
    auto timeout = target.config.connect_timeout.value_or(kDefaultConnectTimeout).count();
    auto hosts = static_cast<std::chrono::seconds::rep>(host_count(target.config));
    using Rep = std::chrono::seconds::rep;
    if (timeout > 0 && hosts > std::numeric_limits<Rep>::max() / timeout)
        return std::chrono::seconds(std::numeric_limits<Rep>::max());
    return std::chrono::seconds(timeout * hosts);
}

// The copy connects to the local end of the route but keeps the server's name as its host: libpq
// dials hostaddr and uses host to check the certificate. Putting the local address in host would
// make verify-full compare the certificate with the wrong name. Each list is cut to at most one
// entry, since libpq refuses host and address lists of different lengths.
ClientConfig routed_config(const ClientConfig& config, std::uint16_t local_port) {
    ClientConfig r = config;
    r.hosts.clear();
    if (!config.hosts.empty() && !config.hosts.front().empty() && !is_socket_dir(config.hosts.front()))
        r.hosts = {config.hosts.front()};
    r.hostaddrs = {kRouteAddress};
    r.ports = {std::to_string(local_port)};
    return r;
}

}  // namespace tazlo::db::conn
