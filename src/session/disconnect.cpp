/*
 * Passes each disconnect step straight on to the module that owns it, so the command code needs no
 * includes of the pool, routes or programs.
 */
#include "session/disconnect.h"

#include "connection/programs/programs.h"
#include "db/pool/pool.h"
#include "db/route/route.h"

namespace tazlo::session::disconnect {

void forget_pooled(const std::string& connection_id) { db::pool::forget(connection_id); }

void close_routes(const std::string& connection_id) { db::route::close(connection_id); }

void start_after_disconnect(const std::string& connection_id) {
    connection::programs::after_disconnect(connection_id);
}

}  // namespace tazlo::session::disconnect
