// Writers: keys in the fixed order, "always" keys as null when absent,
// "if set" keys left out. The output enters keys built elsewhere, so the
// same value must always give the same bytes.
#include "connection/model/model.h"

namespace tazlo::connection::model {

namespace {


template <class V>
void if_set(Json& j, const char* key, const std::optional<V>& v) {
    if (v) j[key] = *v;
}

}  // namespace

std::string dump_compact(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string dump_pretty(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

Json to_json(const SshTunnel& s) {
    Json j = Json::object();
    j["enabled"] = s.enabled;
    j["host"] = s.host;
    if_set(j, "port", s.port);
    j["user"] = s.user;
    j["auth"] = s.auth;
    if_set(j, "keyFile", s.key_file);
    if_set(j, "secret", s.secret);
    if_set(j, "keepAlive", s.keep_alive);
    return j;
}

Json to_json(const ProxySettings& p) {
    Json j = Json::object();
    j["enabled"] = p.enabled;
    j["kind"] = p.kind;
    j["host"] = p.host;
    if_set(j, "port", p.port);
    if_set(j, "user", p.user);
    if_set(j, "secret", p.secret);
    return j;
}

Json to_json(const PasswordSource& s) {
    Json j = Json::object();
    j["kind"] = s.kind;
    if_set(j, "region", s.region);
    if_set(j, "profile", s.profile);
    if_set(j, "tenant", s.tenant);
    if_set(j, "project", s.project);
    if_set(j, "vault", s.vault);
    if_set(j, "secret", s.secret);
    if_set(j, "version", s.version);
    if_set(j, "field", s.field);
    if_set(j, "command", s.command);
    return j;
}

Json to_json(const Connection& c) {
    Json j = Json::object();
    j["id"] = c.id;
    j["name"] = c.name;
    j["type"] = c.type;
    j["username"] = or_null(c.username);
    if_set(j, "password", c.password);
    j["savePassword"] = or_null(c.save_password);
    j["hostname"] = or_null(c.hostname);
    j["port"] = or_null(c.port);
    j["sidOrService"] = or_null(c.sid_or_service);
    j["tnsAlias"] = or_null(c.tns_alias);
    j["ldapServer"] = or_null(c.ldap_server);
    j["ldapContext"] = or_null(c.ldap_context);
    j["ldapDbService"] = or_null(c.ldap_db_service);
    j["jarLocation"] = or_null(c.jar_location);
    j["customJdbc"] = or_null(c.custom_jdbc);
    if_set(j, "connectAs", c.connect_as);
    if_set(j, "database", c.database);
    if_set(j, "sslMode", c.ssl_mode);
    if_set(j, "sslRootCert", c.ssl_root_cert);
    if_set(j, "sslCert", c.ssl_cert);
    if_set(j, "sslKey", c.ssl_key);
    if_set(j, "uri", c.uri);
    if (c.ssh) j["ssh"] = to_json(*c.ssh);
    if (c.proxy) j["proxy"] = to_json(*c.proxy);
    if_set(j, "initSql", c.init_sql);
    if_set(j, "beforeConnect", c.before_connect);
    if_set(j, "beforeConnectWait", c.before_connect_wait);
    if_set(j, "afterDisconnect", c.after_disconnect);
    if_set(j, "showTemplateDatabases", c.show_template_databases);
    if_set(j, "showAllDatabases", c.show_all_databases);
    if (c.password_source) j["passwordSource"] = to_json(*c.password_source);
    return j;
}

Json to_json(const ConnectionSummary& s) {
    Json j = Json::object();
    j["id"] = s.id;
    j["name"] = s.name;
    j["type"] = s.type;
    j["username"] = or_null(s.username);
    j["savePassword"] = s.save_password;
    return j;
}

Json to_json(const std::vector<Connection>& list) {
    Json j = Json::array();
    for (const auto& c : list) j.push_back(to_json(c));
    return j;
}

std::string to_compact(const Connection& c) { return dump_compact(to_json(c)); }
std::string to_compact(const SshTunnel& s) { return dump_compact(to_json(s)); }
std::string to_compact(const ProxySettings& p) { return dump_compact(to_json(p)); }
std::string to_compact(const PasswordSource& s) { return dump_compact(to_json(s)); }
std::string to_compact(const ConnectionSummary& s) { return dump_compact(to_json(s)); }
std::string to_compact(const std::optional<SshTunnel>& s) { return s ? to_compact(*s) : "null"; }
std::string to_compact(const std::optional<ProxySettings>& p) { return p ? to_compact(*p) : "null"; }
std::string to_compact(const std::optional<PasswordSource>& s) { return s ? to_compact(*s) : "null"; }

std::string to_pretty(const Connection& c) { return dump_pretty(to_json(c)); }
std::string to_pretty(const std::vector<Connection>& list) { return dump_pretty(to_json(list)); }

ConnectionSummary summary_of(const Connection& c) {
    return ConnectionSummary{c.id, c.name, c.type, c.username, c.save_password.value_or(false)};
}

}  // namespace tazlo::connection::model
