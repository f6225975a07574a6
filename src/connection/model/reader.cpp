// The strict reader of the declared shapes: from text the message carries
// the position, from a JSON value it has none.
#include "connection/model/model.h"

namespace tazlo::connection::model {

Result<Connection> read_connection(std::string_view text) { return lib::read_json_text<Connection>(text); }

Result<Connection> read_connection(const Json& value) { return lib::from_json<Connection>(value); }

Result<std::vector<Connection>> read_connections(std::string_view text) {
    return lib::read_json_text<std::vector<Connection>>(text);
}

Result<std::vector<Connection>> read_connections(const Json& value) {
    return lib::from_json<std::vector<Connection>>(value);
}

Result<SshTunnel> read_ssh_tunnel(const Json& value) { return lib::from_json<SshTunnel>(value); }

Result<ProxySettings> read_proxy_settings(const Json& value) { return lib::from_json<ProxySettings>(value); }

Result<PasswordSource> read_password_source(const Json& value) { return lib::from_json<PasswordSource>(value); }

}  // namespace tazlo::connection::model
