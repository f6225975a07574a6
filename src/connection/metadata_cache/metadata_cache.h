#pragma once
// One text file per completion-cache key, so the interface can show the last
// run's metadata at once. The texts are the interface's; the core keeps
// only the key's digest as the file name and logs neither key nor text.
#include <chrono>
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/dispatcher.h"
#include "lib/result.h"

namespace tazlo::connection::metadata_cache {

inline constexpr std::size_t kMaxContentBytes = 67108864;  // 64 MiB: a larger text is refused, and an older one of its key removed
inline constexpr std::chrono::seconds kMaxAge{7776000};     // 90 days since the last write

// <application data folder>/tazlo/cache/completion, or the lookup's message.
Result<std::filesystem::path> folder();
// The first 16 bytes of SHA-256(key) as 32 lower-case hex digits, then ".json".
std::string file_name(std::string_view key);
// The stored text, or nothing (no file, unreadable, not UTF-8).
Result<std::optional<std::string>> read(std::string_view key);
// Stores the text: a temporary file of its own (exclusive, 0600) in the
// folder (0700), synced, then renamed over the key's file; then old files go.
Status write(std::string_view key, std::string_view content);
// Deletes the folder's entries last modified more than 90 days before `now`,
// except `keep`.
void remove_unused(const std::filesystem::path& dir, const std::filesystem::path& keep);
void remove_unused(const std::filesystem::path& dir, const std::filesystem::path& keep, std::time_t now);

// read_completion_cache {key}: the text or null.
Result<Json> read_completion_cache(const lib::Args& args);
// write_completion_cache {key, content}: null.
Result<Json> write_completion_cache(const lib::Args& args);

}  // namespace tazlo::connection::metadata_cache
