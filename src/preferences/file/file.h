#pragma once
// preferences.json in the settings folder: read as text, written atomically
// (temporary sibling + rename) without any secret-looking member, and a copy
// kept of a file the interface could not parse. The schema is the interface's.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/json.h"
#include "lib/result.h"

namespace tazlo::preferences::file {

inline constexpr const char* kFileName = "preferences.json";
inline constexpr const char* kTempName = "preferences.json.tmp";

struct LoadedPreferences {
    std::filesystem::path path;
    std::optional<std::string> content;  // none when the file does not exist
};

// The settings folder (created with its parents when missing).
Result<std::filesystem::path> get_config_dir();

// Lower-cased (ASCII) key contains password, passwd, pwd, secret, token,
// apikey, api_key or privatekey.
bool is_secret_key(std::string_view key);
// Removes secret-keyed members from objects at every depth.
void strip_secrets(Json& value);

// The operations on a given folder (the commands pass get_config_dir()).
Result<LoadedPreferences> load_in(const std::filesystem::path& dir);
Status save_in(const std::filesystem::path& dir, std::string_view content);
Result<std::filesystem::path> backup_corrupt_in(const std::filesystem::path& dir, std::string_view content);

Result<LoadedPreferences> load();
Status save(std::string_view content);
Result<std::filesystem::path> backup_corrupt(std::string_view content);

}  // namespace tazlo::preferences::file
