/*
 * Keeps one process-wide folder choice under g_mutex. settings_folder takes that choice first,
 * then settings_dir(), and fails when neither gives a path.
 */
#include <mutex>

#include "lib/paths.h"

namespace tazlo::lib::paths {

namespace {
std::mutex g_mutex;
std::optional<std::filesystem::path> g_chosen;
}  // namespace

bool set_settings_folder(const std::filesystem::path& dir) {
    std::lock_guard lock(g_mutex);
    // The first choice stands: a later call returns false, even for the same folder.
    if (g_chosen) return false;
    g_chosen = dir;
    return true;
}

std::optional<std::filesystem::path> chosen_settings_folder() {
    std::lock_guard lock(g_mutex);
    return g_chosen;
}

Result<std::filesystem::path> settings_folder() {
    if (auto dir = chosen_settings_folder()) return *dir;
    if (auto dir = settings_dir()) return *dir;
    return fail("The settings folder cannot be determined: neither XDG_DATA_HOME nor HOME is set.");
}

}  // namespace tazlo::lib::paths
