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

// The secret-free list entry of list_connection_summaries.
struct ConnectionSummary {
    std::string id;
    std::string name;
    std::string type;
    std::optional<std::string> username;
    bool save_password = false;

    bool operator==(const ConnectionSummary&) const = default;
};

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
Json to_json(const Connection& c);
Json to_json(const SshTunnel& s);
Json to_json(const ProxySettings& p);
Json to_json(const PasswordSource& s);
Json to_json(const ConnectionSummary& s);
Json to_json(const std::vector<Connection>& list);

// No white space.
std::string to_compact(const Connection& c);
std::string to_compact(const SshTunnel& s);
std::string to_compact(const ProxySettings& p);
std::string to_compact(const PasswordSource& s);
std::string to_compact(const ConnectionSummary& s);
// For key building: "null" when absent.
std::string to_compact(const std::optional<SshTunnel>& s);
std::string to_compact(const std::optional<ProxySettings>& p);
std::string to_compact(const std::optional<PasswordSource>& s);

// Two-space indentation; the pretty list is the content of connections.json.
std::string to_pretty(const Connection& c);
std::string to_pretty(const std::vector<Connection>& list);

// Dumps any JSON value the way the writers above do (never throws).
std::string dump_compact(const Json& value);
std::string dump_pretty(const Json& value);

ConnectionSummary summary_of(const Connection& c);

}  // namespace tazlo::connection::model

namespace tazlo::lib {

template <>
struct FromJson<connection::model::Connection> {
    static Result<connection::model::Connection> read(const Json& v) {
        return connection::model::read_connection(v);
    }
};
template <>
struct FromJson<connection::model::SshTunnel> {
    static Result<connection::model::SshTunnel> read(const Json& v) {
        return connection::model::read_ssh_tunnel(v);
    }
};
template <>
struct FromJson<connection::model::ProxySettings> {
    static Result<connection::model::ProxySettings> read(const Json& v) {
        return connection::model::read_proxy_settings(v);
    }
};
template <>
struct FromJson<connection::model::PasswordSource> {
    static Result<connection::model::PasswordSource> read(const Json& v) {
        return connection::model::read_password_source(v);
    }
};

}  // namespace tazlo::lib
