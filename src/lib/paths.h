#pragma once
// Per-user folders as the desktop resolves them (XDG on Linux).
#include <filesystem>
#include <optional>

#include "lib/result.h"

namespace tazlo::lib::paths {

inline constexpr const char* kIdentifier = "com.halvane.tazlocommunity";
inline constexpr const char* kExecutableName = "tazlo-community";

// $XDG_DATA_HOME, else $HOME/.local/share; none when neither is known.
std::optional<std::filesystem::path> data_dir();
// The application's data folder: data_dir() / identifier ($APPDATA).
std::optional<std::filesystem::path> app_data_dir();
// The settings folder: app_data_dir() / "tazlo/config".
std::optional<std::filesystem::path> settings_dir();
std::optional<std::filesystem::path> home_dir();
std::filesystem::path temp_dir();

// The log folder: $XDG_DATA_HOME/tazlo-community, else under the home or
// temporary folder.
std::filesystem::path log_dir();
// Creates the folder with its parents, private to the user (0700).
Status create_private_dir(const std::filesystem::path& dir);

}  // namespace tazlo::lib::paths
