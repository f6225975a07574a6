// The route step of opening: a local port on 127.0.0.1 that carries the
// session through the profile's SSH tunnel and/or proxy.
#include "db/conn/conn.h"
#include "db/route/route.h"
#include "lib/runtime.h"

namespace tazlo::db::conn {

Result<std::optional<std::uint16_t>> route_port(const connection::model::Connection& profile, const Target& target) {
    if (!needs_route(profile)) return std::optional<std::uint16_t>{};
    TAZLO_TRY(Endpoint endpoint, endpoint_of(target));
    // A saturated deadline stays one that never elapses (not an overflow).
    const std::chrono::seconds d = deadline_of(target);
    const std::chrono::nanoseconds deadline =
        d > std::chrono::hours(24 * 365 * 100) ? std::chrono::nanoseconds::max() : std::chrono::nanoseconds(d);
    // Opening may take seconds (SSH login): a runtime worker hands its queue on meanwhile.
    auto port = lib::runtime::block_in_place(
        [&] { return route::local_port(profile, route::Endpoint{endpoint.host, endpoint.port}, deadline); });
    if (!port) return std::move(port).error();
    return std::optional<std::uint16_t>(*port);
}

}  // namespace tazlo::db::conn
