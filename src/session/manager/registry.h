#pragma once
// Internal: the two process-wide registries, each behind its own lock. The
// lock order is sessions before lost; nothing holds lost and then takes
// sessions.
#include <mutex>
#include <string>
#include <unordered_map>

#include "session/manager/manager.h"

namespace tazlo::session::manager::detail {

struct Sessions {
    std::mutex lock;
    std::unordered_map<std::string, SessionPtr> map;
};

struct Lost {
    std::mutex lock;
    std::unordered_map<std::string, std::string> map;
};

Sessions& sessions();
Lost& lost();

// Removes the entry of id only when it still is `session`.
bool remove_if_same(Sessions& reg, const std::string& id, const SessionPtr& session);

}  // namespace tazlo::session::manager::detail
