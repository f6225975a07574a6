#pragma once
// Internal: letting go of attached profiles when their sessions end.
#include <string>

namespace tazlo::session::manager::detail {

void detach(const std::string& session_id);
// Every id whose attached profile has this `id`.
void detach_connection(const std::string& connection_id);

}  // namespace tazlo::session::manager::detail
