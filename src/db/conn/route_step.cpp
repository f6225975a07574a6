// The route step of opening: a local port on 127.0.0.1 that carries the
// session through the profile's SSH tunnel and/or proxy.
#include "db/conn/conn.h"

namespace tazlo::db::conn {

Result<std::optional<std::uint16_t>> route_port(const connection::model::Connection& profile, const Target&) {
    if (!needs_route(profile)) return std::optional<std::uint16_t>{};
    // Never fall back to a direct connection when a route is asked for.
    return fail("SSH tunnels and proxies are not available in this build yet.");
}

}  // namespace tazlo::db::conn
