#pragma once
// Per-user folders as the desktop resolves them (XDG on Linux).
#include <filesystem>
#include <optional>
#include <string_view>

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

// The settings folder chosen once at start-up (the window, a command-line
// mode); later choices are ignored. Answers true when this call chose it.
bool set_settings_folder(const std::filesystem::path& dir);
// The chosen one only: none before start-up chose it.
std::optional<std::filesystem::path> chosen_settings_folder();
// The chosen settings folder, else settings_dir(); fails when neither is known.
Result<std::filesystem::path> settings_folder();
std::filesystem::path temp_dir();

// The system cuts a path at a NUL character, so a path holding one would
// name another file: callers refuse it with this reason.
inline constexpr const char* kNulInPath = "the path holds a NUL character";
inline bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

// The log folder: $XDG_DATA_HOME/tazlo-community, else under the home or
// temporary folder.
std::filesystem::path log_dir();
// Creates the folder with its parents, private to the user (0700).
Status create_private_dir(const std::filesystem::path& dir);

}  // namespace tazlo::lib::paths
