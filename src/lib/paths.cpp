#include "lib/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace tazlo::lib::paths {

namespace fs = std::filesystem;

std::optional<fs::path> home_dir() {
    if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h);
    if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return fs::path(pw->pw_dir);
    return std::nullopt;
}

std::optional<fs::path> data_dir() {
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

}  // namespace tazlo::lib::paths
