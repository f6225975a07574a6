// The strict reader: one walk over a position-aware tree, so the same rules
// and texts serve JSON text (with positions) and in-memory values.
#include <fmt/format.h>

#include <functional>

#include "lib/json_text.h"
#include "connection/model/model.h"

namespace tazlo::connection::model {

namespace {

using lib::json_text::Node;
using lib::json_text::Pos;

struct ReadError {
    std::string message;
    Pos pos;
};

[[noreturn]] void invalid(const Node& n, std::string_view expected) {
    bool container = n.kind == Node::Kind::Array || n.kind == Node::Kind::Object;
    throw ReadError{fmt::format("invalid type: {}, expected {}", lib::json_text::describe(n), expected),
                    container ? n.start : n.end};
}

std::string text(const Node& n) {
    if (n.kind != Node::Kind::String) invalid(n, "a string");
    return n.scalar.get<std::string>();
}

std::optional<std::string> opt_text(const Node& n) {
    if (n.kind == Node::Kind::Null) return std::nullopt;
    return text(n);
}

bool flag(const Node& n) {
    if (n.kind != Node::Kind::Bool) invalid(n, "a boolean");
    return n.scalar.get<bool>();
}

std::optional<bool> opt_flag(const Node& n) {
    if (n.kind == Node::Kind::Null) return std::nullopt;
    return flag(n);
}

template <class T>
struct Field {
    const char* key;
    std::function<void(T&, const Node&)> read;
    bool required = false;
};

template <class T>
struct Shape {
    const char* expected;       // "struct Connection"
    std::size_t array_minimum;  // values an array form needs
    std::vector<Field<T>> fields;
};

template <class T>
T read_struct(const Node& n, const Shape<T>& shape) {
    T out{};
    const auto& fields = shape.fields;
    if (n.kind == Node::Kind::Object) {
        std::vector<bool> seen(fields.size(), false);
        for (std::size_t i = 0; i < n.keys.size(); ++i) {
            std::size_t f = 0;
            while (f < fields.size() && n.keys[i] != fields[f].key) ++f;
            if (f == fields.size()) continue;  // unknown keys are skipped, whatever their value
            if (seen[f]) throw ReadError{fmt::format("duplicate field `{}`", fields[f].key), n.key_ends[i]};
            seen[f] = true;
            fields[f].read(out, n.items[i]);
        }
        for (std::size_t f = 0; f < fields.size(); ++f)
            if (fields[f].required && !seen[f])
                throw ReadError{fmt::format("missing field `{}`", fields[f].key), n.end};
        return out;
    }
    if (n.kind == Node::Kind::Array) {
        std::size_t count = std::min(n.items.size(), fields.size());
        for (std::size_t i = 0; i < count; ++i) fields[i].read(out, n.items[i]);
        if (n.items.size() < shape.array_minimum)
            throw ReadError{fmt::format("invalid length {}, expected {} with {} elements", n.items.size(),
                                        shape.expected, shape.array_minimum),
                            n.end};
        if (n.items.size() > fields.size()) {
            if (n.start.known()) throw ReadError{"trailing characters", n.items[fields.size()].start};
            throw ReadError{fmt::format("invalid length {}, expected fewer elements in array", n.items.size()),
                            Pos{}};
        }
        return out;
    }
    invalid(n, shape.expected);
}

#define TEXT(key, member) Field<T>{key, [](T& o, const Node& n) { o.member = text(n); }}
#define OPT_TEXT(key, member) Field<T>{key, [](T& o, const Node& n) { o.member = opt_text(n); }}
#define FLAG(key, member) Field<T>{key, [](T& o, const Node& n) { o.member = flag(n); }}
#define OPT_FLAG(key, member) Field<T>{key, [](T& o, const Node& n) { o.member = opt_flag(n); }}

const Shape<SshTunnel>& ssh_shape() {
    using T = SshTunnel;
    static const Shape<T> shape{"struct SshTunnel", 0,
                                {FLAG("enabled", enabled), TEXT("host", host), OPT_TEXT("port", port),
                                 TEXT("user", user), TEXT("auth", auth), OPT_TEXT("keyFile", key_file),
                                 OPT_TEXT("secret", secret), OPT_TEXT("keepAlive", keep_alive)}};
    return shape;
}

const Shape<ProxySettings>& proxy_shape() {
    using T = ProxySettings;
    static const Shape<T> shape{"struct ProxySettings", 0,
                                {FLAG("enabled", enabled), TEXT("kind", kind), TEXT("host", host),
                                 OPT_TEXT("port", port), OPT_TEXT("user", user), OPT_TEXT("secret", secret)}};
    return shape;
}

const Shape<PasswordSource>& source_shape() {
    using T = PasswordSource;
    static const Shape<T> shape{
        "struct PasswordSource", 0,
        {TEXT("kind", kind), OPT_TEXT("region", region), OPT_TEXT("profile", profile), OPT_TEXT("tenant", tenant),
         OPT_TEXT("project", project), OPT_TEXT("vault", vault), OPT_TEXT("secret", secret),
         OPT_TEXT("version", version), OPT_TEXT("field", field), OPT_TEXT("command", command)}};
    return shape;
}

template <class P>
std::optional<P> opt_part(const Node& n, const Shape<P>& shape) {
    if (n.kind == Node::Kind::Null) return std::nullopt;
    return read_struct(n, shape);
}

const Shape<Connection>& connection_shape() {
    using T = Connection;
    static const Shape<T> shape{
        "struct Connection",
        31,
        {
            Field<T>{"id", [](T& o, const Node& n) { o.id = text(n); }, true},
            Field<T>{"name", [](T& o, const Node& n) { o.name = text(n); }, true},
            Field<T>{"type", [](T& o, const Node& n) { o.type = text(n); }, true},
            OPT_TEXT("username", username),
            OPT_TEXT("password", password),
            OPT_FLAG("savePassword", save_password),
            OPT_TEXT("hostname", hostname),
            OPT_TEXT("port", port),
            OPT_TEXT("sidOrService", sid_or_service),
            OPT_TEXT("tnsAlias", tns_alias),
            OPT_TEXT("ldapServer", ldap_server),
            OPT_TEXT("ldapContext", ldap_context),
            OPT_TEXT("ldapDbService", ldap_db_service),
            OPT_TEXT("jarLocation", jar_location),
            OPT_TEXT("customJdbc", custom_jdbc),
            OPT_TEXT("connectAs", connect_as),
            OPT_TEXT("database", database),
            OPT_TEXT("sslMode", ssl_mode),
            OPT_TEXT("sslRootCert", ssl_root_cert),
            OPT_TEXT("sslCert", ssl_cert),
            OPT_TEXT("sslKey", ssl_key),
            OPT_TEXT("uri", uri),
            Field<T>{"ssh", [](T& o, const Node& n) { o.ssh = opt_part(n, ssh_shape()); }},
            Field<T>{"proxy", [](T& o, const Node& n) { o.proxy = opt_part(n, proxy_shape()); }},
            OPT_TEXT("initSql", init_sql),
            OPT_TEXT("beforeConnect", before_connect),
            OPT_FLAG("beforeConnectWait", before_connect_wait),
            OPT_TEXT("afterDisconnect", after_disconnect),
            OPT_FLAG("showTemplateDatabases", show_template_databases),
            OPT_FLAG("showAllDatabases", show_all_databases),
            Field<T>{"passwordSource",
                     [](T& o, const Node& n) { o.password_source = opt_part(n, source_shape()); }},
        }};
    return shape;
}

#undef TEXT
#undef OPT_TEXT
#undef FLAG
#undef OPT_FLAG

std::vector<Connection> read_list(const Node& n) {
    if (n.kind != Node::Kind::Array) invalid(n, "a sequence");
    std::vector<Connection> out;
    out.reserve(n.items.size());
    for (const auto& item : n.items) out.push_back(read_struct(item, connection_shape()));
    return out;
}

template <class F>
auto guarded(F&& f) -> Result<decltype(f())> {
    try {
        return f();
    } catch (const ReadError& e) {
        return fail(e.message + lib::json_text::at(e.pos));
    }
}

}  // namespace

Result<Connection> read_connection(std::string_view text) {
    TAZLO_TRY(Node root, lib::json_text::parse_text(text));
    return guarded([&] { return read_struct(root, connection_shape()); });
}

Result<Connection> read_connection(const Json& value) {
    Node root = lib::json_text::node_of(value);
    return guarded([&] { return read_struct(root, connection_shape()); });
}

Result<std::vector<Connection>> read_connections(std::string_view text) {
    TAZLO_TRY(Node root, lib::json_text::parse_text(text));
    return guarded([&] { return read_list(root); });
}

Result<std::vector<Connection>> read_connections(const Json& value) {
    Node root = lib::json_text::node_of(value);
    return guarded([&] { return read_list(root); });
}

Result<SshTunnel> read_ssh_tunnel(const Json& value) {
    Node root = lib::json_text::node_of(value);
    return guarded([&] { return read_struct(root, ssh_shape()); });
}

Result<ProxySettings> read_proxy_settings(const Json& value) {
    Node root = lib::json_text::node_of(value);
    return guarded([&] { return read_struct(root, proxy_shape()); });
}

Result<PasswordSource> read_password_source(const Json& value) {
    Node root = lib::json_text::node_of(value);
    return guarded([&] { return read_struct(root, source_shape()); });
}

}  // namespace tazlo::connection::model
