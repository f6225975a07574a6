/*
 * Turns a connection profile into the environment variables that libpq programs read, so that an
 * outside program reaches the same server with the same login. The profile first becomes a target,
 * then the route step decides between two address forms: a local port when the session must be
 * carried, or the profile's own host, address and port lists. Login, timeout and TLS settings
 * follow in both cases. A failure in any of the early steps returns its error and no list.
 */
#include <limits>

#include "db/conn/conn.h"
#include "db/conn/libpq_detail.h"
#include "lib/utf8.h"

namespace tazlo::db::conn {

namespace {

bool is_socket_dir(const std::string& host) { return !host.empty() && (host.front() == '/' || host.front() == '@'); }

}  // namespace

Result<std::vector<std::pair<std::string, std::string>>> libpq_environment(
    const connection::model::Connection& profile, const std::optional<std::string>& database, ProgramText output) {
    TAZLO_TRY(Target target, target_of(profile));
    const ClientConfig& c = target.config;
    std::vector<std::pair<std::string, std::string>> env;

    TAZLO_TRY(auto port, route_port(profile, target));
    if (port) {
        TAZLO_TRY(Endpoint e, endpoint_of(target));
        // libpq connects to PGHOSTADDR and keeps PGHOST as the name to check the certificate
        // against, so the real host name must survive routing. A socket folder cannot be such a
        // name; the endpoint's host stands in.
        std::string host = !c.hosts.empty() && !c.hosts.front().empty() && !is_socket_dir(c.hosts.front())
                               ? c.hosts.front()
                               : e.host;
        env.emplace_back("PGHOST", host);
        env.emplace_back("PGHOSTADDR", kRouteAddress);
        env.emplace_back("PGPORT", std::to_string(*port));
    } else {
        if (!c.hosts.empty()) {
            // Socket folders stay: an empty entry would send the program to
            // the default socket folder, another server than the profile's.
            env.emplace_back("PGHOST", detail::join_commas(c.hosts));
        }
        if (!c.hostaddrs.empty()) env.emplace_back("PGHOSTADDR", detail::join_commas(c.hostaddrs));
        if (!c.ports.empty()) env.emplace_back("PGPORT", detail::join_commas(c.ports));
    }
    if (c.user) env.emplace_back("PGUSER", *c.user);
    if (auto d = text(database)) env.emplace_back("PGDATABASE", *d);
    else if (c.dbname) env.emplace_back("PGDATABASE", *c.dbname);
    if (c.password) env.emplace_back("PGPASSWORD", lib::utf8_lossy(*c.password));
    if (c.options) env.emplace_back("PGOPTIONS", *c.options);
    env.emplace_back("PGAPPNAME", kApplicationName);
    if (output == ProgramText::Utf8) env.emplace_back("PGCLIENTENCODING", "UTF8");
    // libpq takes a zero timeout as no limit at all, so short deadlines are raised: 0 and 1 both
    // give "2", while 30 stays "30".
    auto secs = static_cast<std::uint64_t>(deadline_of(target).count());
    env.emplace_back("PGCONNECT_TIMEOUT", std::to_string(secs < 2 ? 2 : secs));
    env.emplace_back("PGSSLMODE", std::string(tls::name_of(target.ssl_mode)));
    if (target.root_cert) env.emplace_back("PGSSLROOTCERT", *target.root_cert);
    else if (target.ssl_mode == tls::SslMode::VerifyCa || target.ssl_mode == tls::SslMode::VerifyFull)
        // libpq 15 knows no "system" keyword: name the system bundle itself.
        env.emplace_back("PGSSLROOTCERT", tls::kSystemRootBundle);
    if (target.client_cert) env.emplace_back("PGSSLCERT", *target.client_cert);
    if (target.client_key) env.emplace_back("PGSSLKEY", *target.client_key);
    return env;
}

}  // namespace tazlo::db::conn
