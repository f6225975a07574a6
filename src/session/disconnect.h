#pragma once
// Internal: the steps of the disconnect sequence that belong to other
// modules (idle pool, routes, after-disconnect programs). Each is a no-op
// when its module is not part of the build.
#include <string>

namespace tazlo::session::disconnect {

void forget_pooled(const std::string& connection_id);
void close_routes(const std::string& connection_id);
void start_after_disconnect(const std::string& connection_id);

// Which of the steps are wired to their module in this build.
struct Wired {
    bool pool, routes, programs;
};
Wired wired();

}  // namespace tazlo::session::disconnect
