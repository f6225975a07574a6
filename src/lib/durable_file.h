#pragma once
// Giving a fully written working file its final name so that a crash never
// leaves a short or empty file under that name: the file's data reaches the
// disk before the rename, the rename reaches it with the folder.
#include <filesystem>

#include "lib/result.h"

namespace tazlo::lib::durable {

// Syncs and closes `fd` (the working file, open for writing; closed in every
// case), renames `working` to `final_path` (replacing a file there) and syncs
// the folder. The message is the system's text of the failing step.
Status sync_and_rename(int fd, const std::filesystem::path& working, const std::filesystem::path& final_path);

// The two halves: the data to the disk (fd closed in every case), then the
// rename and the folder.
Status sync_and_close(int fd);
Status rename_synced(const std::filesystem::path& working, const std::filesystem::path& final_path);

// Flushes the folder's entries (renames, creations) to the disk; best effort.
void sync_folder(const std::filesystem::path& folder);

}  // namespace tazlo::lib::durable
