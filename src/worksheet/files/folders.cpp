#include "worksheet/files/folders.h"

#include <filesystem>

#include <fmt/format.h>

namespace tazlo::worksheet::files {

namespace fs = std::filesystem;

Status create_folder(const std::string& path) {
    std::error_code ec;
    // symlink_status: a dangling link is something that exists at the path.
    if (fs::exists(fs::symlink_status(path, ec))) return fail(fmt::format("{} already exists.", path));
    fs::create_directories(path, ec);
    if (ec) return fail(fmt::format("{} could not be created: {}", path, ec.message()));
    return {};
}

}  // namespace tazlo::worksheet::files
