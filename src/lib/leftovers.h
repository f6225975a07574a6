#pragma once
// Working files, folders and job folders that outlive their process when it
// is killed: each is held by this process while it works (a lock the system
// drops when the process ends, however it ends), and the next start removes
// those whose holder is gone. A working file beside a user's file is noted
// in the settings folder first, so that the start knows where to look.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace tazlo::lib::leftovers {

// Every working name holds this mark; a start removes nothing else.
inline constexpr std::string_view kMark = ".tazlo-";
// The prefix of a job folder in the temporary folder.
inline constexpr std::string_view kJobPrefix = "tazlo-job-";

// Holds one working object for as long as it lives: the note (or the job
// folder's lock) goes when it is destroyed or forgotten.
class Hold {
public:
    Hold() = default;
    Hold(Hold&& other) noexcept;
    Hold& operator=(Hold&& other) noexcept;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold();
    // After the working object got its final name or was removed.
    void release();

private:
    friend struct Access;
    int fd_ = -1;
    std::filesystem::path note_;  // empty for a job folder
};

struct WorkingFile {
    std::filesystem::path path;
    int fd = -1;  // open for writing, close-on-exec
    Hold hold;
};

// Creates `{folder}/{prefix}.tazlo-XXXXXX{suffix}` exclusively (never
// through a link), with `mode`, noted before it exists.
Result<WorkingFile> create_file(const std::filesystem::path& folder, std::string_view prefix,
                                std::string_view suffix, mode_t mode);

struct WorkingFolder {
    std::filesystem::path path;
    Hold hold;
};
// The same for a folder (mode 0700).
Result<WorkingFolder> create_folder(const std::filesystem::path& folder, std::string_view prefix,
                                    std::string_view suffix);

// A private folder `tazlo-job-XXXXXX` in `base` (0700), held while the
// answer's hold lives.
Result<WorkingFolder> create_job_folder(const std::filesystem::path& base);

// Where notes are kept: the settings folder's "working" folder (nothing
// when the settings folder is unknown).
std::filesystem::path notes_folder();

// At start: removes the noted working objects and the job folders in
// `temp` (this user's own) whose holder has ended; answers what went.
std::vector<std::filesystem::path> sweep(const std::filesystem::path& temp);

}  // namespace tazlo::lib::leftovers
