/*
 * Works out per-user folders from the environment, each function building on the one before: home,
 * data, application data, settings. An unknown base passes through as nullopt, while temp_dir and
 * log_dir end in a fallback and give a path regardless.
 */
#include "lib/paths.h"

#include <fmt/format.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tazlo::lib::paths {

namespace fs = std::filesystem;

std::optional<fs::path> home_dir() {
    if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h);
    if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return fs::path(pw->pw_dir);
    return std::nullopt;
}

std::optional<fs::path> data_dir() {
    // A relative value is ignored: XDG_DATA_HOME=share falls through to the home folder.
    if (const char* d = std::getenv("XDG_DATA_HOME"); d && *d && fs::path(d).is_absolute()) return fs::path(d);
    if (auto h = home_dir()) return *h / ".local" / "share";
    return std::nullopt;
}

std::optional<fs::path> app_data_dir() {
    if (auto d = data_dir()) return *d / kIdentifier;
    return std::nullopt;
}

std::optional<fs::path> settings_dir() {
    if (auto d = app_data_dir()) return *d / "tazlo" / "config";
    return std::nullopt;
}

fs::path temp_dir() {
    std::error_code ec;
    auto t = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : t;
}

fs::path log_dir() {
    const char* d = std::getenv("XDG_DATA_HOME");
    if (d && *d && fs::path(d).is_absolute()) return fs::path(d) / kExecutableName;
    if (auto h = home_dir()) return *h / ".local" / "share" / kExecutableName;
    return temp_dir() / kExecutableName;
}

Status create_private_dir(const fs::path& dir) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return {};
    // Create missing ancestors normally, the log folder itself private.
    if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
    // EEXIST is accepted because another process may create the folder after the check above.
    // Errors from creating the parents are not tested there; a missing parent makes this mkdir
    // fail and is reported here.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(fmt::format("Could not create the folder {}: {}", dir.string(), std::strerror(errno)));
    return {};
}

}  // namespace tazlo::lib::paths
