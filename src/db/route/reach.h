#pragma once
// Reaching a host directly over TCP or through a proxy (HTTP CONNECT,
// SOCKS4(a), SOCKS5).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "connection/model/model.h"
#include "db/route/io.h"
#include "lib/result.h"

namespace tazlo::db::route {

// A port text: blank gives `fallback`; else a whole number 1..65535 with an
// optional leading "+".
Result<std::uint16_t> port_of(const std::optional<std::string>& text, std::uint16_t fallback,
                              std::string_view owner);

std::string connect_request(std::string_view host, std::uint16_t port, const std::optional<std::string>& user,
                            std::string_view secret);
// Judges the head of a CONNECT answer.
Status connect_status(std::string_view head);

// Names that go into a proxy request or a known-hosts line must not be able
// to change what the request or the line says.
Status check_target_host(std::string_view host);
Status check_proxy_user(std::string_view user);
Status check_known_hosts_name(std::string_view host);

// A resolved proxy hop, as the handshakes take it.
struct ProxyHop {
    std::string kind;  // "http", "socks4", anything else SOCKS5
    std::string host;
    std::uint16_t port = 0;
    std::optional<std::string> user;  // trimmed, never blank
    std::string secret;
};
Result<ProxyHop> proxy_hop(const connection::model::ProxySettings& proxy);

// The stream to (host, port): directly when `proxy` is null, else through it.
Task<Result<std::unique_ptr<Io>>> reach(std::string host, std::uint16_t port,
                                        const connection::model::ProxySettings* proxy);
// The handshake part alone, over a hop already resolved.
Task<Result<std::unique_ptr<Io>>> reach_through(std::string host, std::uint16_t port, ProxyHop hop);

// The SOCKS4 request bytes (4a form for names).
Result<std::string> socks4_request(std::string_view host, std::uint16_t port, const std::optional<std::string>& user);

std::string_view trim(std::string_view s);

}  // namespace tazlo::db::route
