#pragma once
// Internal: the steps of the disconnect sequence that belong to other
// modules (idle pool, routes, after-disconnect programs).
#include <string>

namespace tazlo::session::disconnect {

void forget_pooled(const std::string& connection_id);
void close_routes(const std::string& connection_id);
void start_after_disconnect(const std::string& connection_id);

}  // namespace tazlo::session::disconnect
