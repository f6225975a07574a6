#pragma once
// The saved connection profile and its JSON form: the same form serves the
// profile file (a pretty array), the `connection` argument of commands and
// the `connections` argument of save_connections.
//
// Reading is strict: exact key names, unknown keys skipped, null only for
// optional fields, wrong JSON types fail, a known key given twice fails with
// "duplicate field `{key}`", a missing id/name/type with "missing field `{key}`".
// An object may also be given as an array of its values in key order.
//
// Writing never fails and is byte-stable: the compact forms of SshTunnel,
// ProxySettings and PasswordSource are parts of route, pool and cache keys.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/from_json.h"
#include "lib/json.h"
#include "lib/json_shape.h"
#include "lib/result.h"

namespace tazlo::connection::model {

// `ssh`: every key may be missing on reading (false / empty / absent).
struct SshTunnel {
    bool enabled = false;
    std::string host;
    std::optional<std::string> port;
    std::string user;
    std::string auth;  // "key", "agent", anything else: password login
    std::optional<std::string> key_file;
    std::optional<std::string> secret;  // SSH password or key pass phrase
    std::optional<std::string> keep_alive;  // seconds, as text

    bool operator==(const SshTunnel&) const = default;
};
constexpr auto json_shape(lib::Of<SshTunnel>) {
    using T = SshTunnel;
    using lib::field, lib::omit_empty;
    return lib::shape<T>("SshTunnel", lib::Rules{.strict = true}, field("enabled", &T::enabled),
                         field("host", &T::host), field("port", &T::port, omit_empty), field("user", &T::user),
                         field("auth", &T::auth), field("keyFile", &T::key_file, omit_empty),
                         field("secret", &T::secret, omit_empty), field("keepAlive", &T::keep_alive, omit_empty));
}

// `proxy`: every key may be missing on reading.
struct ProxySettings {
    bool enabled = false;
    std::string kind;  // "http", "socks4", anything else: SOCKS5
    std::string host;
    std::optional<std::string> port;
    std::optional<std::string> user;
    std::optional<std::string> secret;  // proxy password

    bool operator==(const ProxySettings&) const = default;
};
constexpr auto json_shape(lib::Of<ProxySettings>) {
    using T = ProxySettings;
    using lib::field, lib::omit_empty;
    return lib::shape<T>("ProxySettings", lib::Rules{.strict = true}, field("enabled", &T::enabled),
                         field("kind", &T::kind), field("host", &T::host), field("port", &T::port, omit_empty),
                         field("user", &T::user, omit_empty), field("secret", &T::secret, omit_empty));
}

// `passwordSource`: where a login password comes from at connect time.
struct PasswordSource {
    std::string kind;  // "" or "saved", "command", "vault", "aws-iam", ...
    std::optional<std::string> region;
    std::optional<std::string> profile;
    std::optional<std::string> tenant;
    std::optional<std::string> project;
    std::optional<std::string> vault;
    std::optional<std::string> secret;  // the name or path of a secret, not a secret value
    std::optional<std::string> version;
    std::optional<std::string> field;
    std::optional<std::string> command;

    bool operator==(const PasswordSource&) const = default;
};
constexpr auto json_shape(lib::Of<PasswordSource>) {
    using T = PasswordSource;
    using lib::field, lib::omit_empty;
    return lib::shape<T>("PasswordSource", lib::Rules{.strict = true}, field("kind", &T::kind),
                         field("region", &T::region, omit_empty), field("profile", &T::profile, omit_empty),
                         field("tenant", &T::tenant, omit_empty), field("project", &T::project, omit_empty),
                         field("vault", &T::vault, omit_empty), field("secret", &T::secret, omit_empty),
                         field("version", &T::version, omit_empty), field("field", &T::field, omit_empty),
                         field("command", &T::command, omit_empty));
}

// One saved profile; members in the order of the JSON keys.
struct Connection {
    std::string id;
    std::string name;
    std::string type;  // "Basic" or "URI"
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<bool> save_password;
    std::optional<std::string> hostname;
    std::optional<std::string> port;  // the port number as text
    // Kept and written back unchanged; no behaviour.
    std::optional<std::string> sid_or_service;
    std::optional<std::string> tns_alias;
    std::optional<std::string> ldap_server;
    std::optional<std::string> ldap_context;
    std::optional<std::string> ldap_db_service;
    std::optional<std::string> jar_location;
    std::optional<std::string> custom_jdbc;
    std::optional<std::string> connect_as;
    std::optional<std::string> database;
    std::optional<std::string> ssl_mode;
    std::optional<std::string> ssl_root_cert;
    std::optional<std::string> ssl_cert;
    std::optional<std::string> ssl_key;
    std::optional<std::string> uri;
    std::optional<SshTunnel> ssh;
    std::optional<ProxySettings> proxy;
    std::optional<std::string> init_sql;
    std::optional<std::string> before_connect;
    std::optional<bool> before_connect_wait;
    std::optional<std::string> after_disconnect;
    std::optional<bool> show_template_databases;
    std::optional<bool> show_all_databases;
    std::optional<PasswordSource> password_source;

    bool operator==(const Connection&) const = default;
};
// The array form gives every field; null keys are written, omitted ones left out.
constexpr auto json_shape(lib::Of<Connection>) {
    using T = Connection;
    using lib::field, lib::omit_empty, lib::required;
    return lib::shape<T>(
        "Connection", lib::Rules{.strict = true, .full_array = true}, field("id", &T::id, required),
        field("name", &T::name, required), field("type", &T::type, required), field("username", &T::username),
        field("password", &T::password, omit_empty), field("savePassword", &T::save_password),
        field("hostname", &T::hostname), field("port", &T::port), field("sidOrService", &T::sid_or_service),
        field("tnsAlias", &T::tns_alias), field("ldapServer", &T::ldap_server),
        field("ldapContext", &T::ldap_context), field("ldapDbService", &T::ldap_db_service),
        field("jarLocation", &T::jar_location), field("customJdbc", &T::custom_jdbc),
        field("connectAs", &T::connect_as, omit_empty), field("database", &T::database, omit_empty),
        field("sslMode", &T::ssl_mode, omit_empty), field("sslRootCert", &T::ssl_root_cert, omit_empty),
        field("sslCert", &T::ssl_cert, omit_empty), field("sslKey", &T::ssl_key, omit_empty),
        field("uri", &T::uri, omit_empty), field("ssh", &T::ssh, omit_empty), field("proxy", &T::proxy, omit_empty),
        field("initSql", &T::init_sql, omit_empty), field("beforeConnect", &T::before_connect, omit_empty),
        field("beforeConnectWait", &T::before_connect_wait, omit_empty),
        field("afterDisconnect", &T::after_disconnect, omit_empty),
        field("showTemplateDatabases", &T::show_template_databases, omit_empty),
        field("showAllDatabases", &T::show_all_databases, omit_empty),
        field("passwordSource", &T::password_source, omit_empty));
}

// The secret-free list entry of list_connection_summaries.
struct ConnectionSummary {
    std::string id;
    std::string name;
    std::string type;
    std::optional<std::string> username;
    bool save_password = false;

    bool operator==(const ConnectionSummary&) const = default;
};
constexpr auto json_shape(lib::Of<ConnectionSummary>) {
    using T = ConnectionSummary;
    using lib::field;
    return lib::shape<T>("ConnectionSummary", lib::Rules{}, field("id", &T::id), field("name", &T::name),
                         field("type", &T::type), field("username", &T::username),
                         field("savePassword", &T::save_password));
}

// --- reading ---------------------------------------------------------------
// From text the message ends " at line {l} column {c}"; from a JSON value it
// has no position.
Result<Connection> read_connection(std::string_view text);
Result<Connection> read_connection(const Json& value);
Result<std::vector<Connection>> read_connections(std::string_view text);
Result<std::vector<Connection>> read_connections(const Json& value);
Result<SshTunnel> read_ssh_tunnel(const Json& value);
Result<ProxySettings> read_proxy_settings(const Json& value);
Result<PasswordSource> read_password_source(const Json& value);

// --- writing ---------------------------------------------------------------
// to_json(profile), to_json(list): from the declarations above.
using lib::to_json;

// Dumps any JSON value the way the writers below do (never throws).
std::string dump_compact(const Json& value);
std::string dump_pretty(const Json& value);

// No white space; an absent part is "null" (for key building).
template <class V>
std::string to_compact(const V& v) {
    return dump_compact(to_json(v));
}

// Two-space indentation; the pretty list is the content of connections.json.
inline std::string to_pretty(const Connection& c) { return dump_pretty(to_json(c)); }
inline std::string to_pretty(const std::vector<Connection>& list) { return dump_pretty(to_json(list)); }

ConnectionSummary summary_of(const Connection& c);

}  // namespace tazlo::connection::model
