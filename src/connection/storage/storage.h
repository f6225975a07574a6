#pragma once
// The saved profiles: one file, connections.json (a pretty JSON array) in the
// settings folder, with every secret (password, ssh.secret, proxy.secret) in
// the desktop keyring instead of the file. The file is replaced through a
// temporary sibling, so a crash mid-save leaves the previous list intact.
//
// Every operation yields its value or one message text. Keyring calls block
// (at most 5 seconds for the keyring connection, once per process).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connection/model/model.h"
#include "lib/result.h"

namespace tazlo::connection::storage {

inline constexpr const char* kFileName = "connections.json";

// The settings folder computed from the per-user data folder, not created;
// none when that folder is unknown. For the command-line modes.
std::optional<std::filesystem::path> config_dir_without_app();

// connections.json in the settings folder (lib::paths::settings_folder());
// the folder is created when missing.
Result<std::filesystem::path> get_connection_file();

// The profiles of a file with their secrets filled in from the keyring
// (password when savePassword is true, then "{id}.ssh" and "{id}.proxy");
// without savePassword the secrets are cleared. A missing file is an empty
// list; the first keyring error fails the load; an unreachable keyring
// gives the profiles without secrets.
Result<std::vector<model::Connection>> load_connections_from(const std::filesystem::path& file);
Result<std::vector<model::Connection>> load_connections();

// The profiles exactly as stored, no keyring access.
Result<std::vector<model::Connection>> load_connections_without_passwords_from(const std::filesystem::path& file);
Result<std::vector<model::Connection>> load_connections_without_passwords();

// Stores and deletes the secrets, then replaces the file with the list
// without them. The first keyring failure ends the save before the file is
// touched.
Status save_connections_to(const std::filesystem::path& file, const std::vector<model::Connection>& profiles);
Status save_connections(const std::vector<model::Connection>& profiles);

// Deletes the keyring items id, "{id}.ssh" and "{id}.proxy" in that order;
// the first failure stops and is answered. Fails when the keyring cannot be
// reached, since the secrets may still be stored.
Status delete_secrets(std::string_view id);

// delete_secrets, then savePassword off for that profile in the file (the
// file is rewritten only when a flag changed).
Status forget_password_in(const std::filesystem::path& file, std::string_view id);
Status forget_password(std::string_view id);

// Writes text to a new temporary sibling (mode 0600, "{file}.tazlo-XXXXXX.tmp"),
// flushes it to disk and renames it over the file.
Status replace_file(const std::filesystem::path& file, std::string_view text);

// The whole file as UTF-8 text; nothing when it has no metadata (missing);
// unreadable or invalid UTF-8 fails with the system's text.
Result<std::optional<std::string>> read_file(const std::filesystem::path& file);
inline constexpr const char* kNotUtf8 = "stream did not contain valid UTF-8";

}  // namespace tazlo::connection::storage
