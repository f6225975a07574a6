#include "session/disconnect.h"

#if __has_include("db/pool/pool.h")
#include "db/pool/pool.h"
#define TAZLO_HAS_POOL 1
#endif
#if __has_include("db/route/route.h")
#include "db/route/route.h"
#define TAZLO_HAS_ROUTES 1
#endif
#if __has_include("connection/programs/programs.h")
#include "connection/programs/programs.h"
#define TAZLO_HAS_PROGRAMS 1
#endif

namespace tazlo::session::disconnect {

void forget_pooled([[maybe_unused]] const std::string& connection_id) {
#ifdef TAZLO_HAS_POOL
    db::pool::forget(connection_id);
#endif
}

void close_routes([[maybe_unused]] const std::string& connection_id) {
#ifdef TAZLO_HAS_ROUTES
    db::route::close(connection_id);
#endif
}

void start_after_disconnect([[maybe_unused]] const std::string& connection_id) {
#ifdef TAZLO_HAS_PROGRAMS
    connection::programs::after_disconnect(connection_id);
#endif
}

Wired wired() {
    Wired w{false, false, false};
#ifdef TAZLO_HAS_POOL
    w.pool = true;
#endif
#ifdef TAZLO_HAS_ROUTES
    w.routes = true;
#endif
#ifdef TAZLO_HAS_PROGRAMS
    w.programs = true;
#endif
    return w;
}

}  // namespace tazlo::session::disconnect
