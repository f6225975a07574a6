#pragma once
// The settings folder, set once at start-up (setup hook or a command-line
// mode); later settings are ignored.
#include <filesystem>
#include <optional>

namespace tazlo::db::route {

// Answers true when this call set it.
bool set_config_dir(const std::filesystem::path& dir);
std::optional<std::filesystem::path> config_dir();

}  // namespace tazlo::db::route
