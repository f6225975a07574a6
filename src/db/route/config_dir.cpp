/*
 * Guards one process-wide path with a mutex, so a reader on another thread gets either nothing or
 * the whole path, as its own copy.
 */
#include "db/route/config_dir.h"

#include <mutex>

namespace tazlo::db::route {

namespace {
std::mutex g_mutex;
std::optional<std::filesystem::path> g_dir;
}  // namespace

bool set_config_dir(const std::filesystem::path& dir) {
    std::lock_guard lock(g_mutex);
    if (g_dir) return false;
    g_dir = dir;
    return true;
}

std::optional<std::filesystem::path> config_dir() {
    std::lock_guard lock(g_mutex);
    return g_dir;
}

}  // namespace tazlo::db::route
