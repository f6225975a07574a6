#pragma once
// Git for SQL folders: runs the `git` program in a repository's folder and
// turns its output into small records; no state is kept. git runs from an
// argument vector (never a shell), with empty standard input, no terminal
// (a session of its own), no credential prompts, English messages and a
// time limit at which its whole process group ends.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/json_shape.h"
#include "lib/result.h"

namespace tazlo::vcs::git {

struct Commit {
    std::string hash, author, date, subject;
};
constexpr auto json_shape(lib::Of<Commit>) {
    using T = Commit;
    return lib::shape<T>("Commit", lib::Rules{}, lib::field("hash", &T::hash), lib::field("author", &T::author),
                         lib::field("date", &T::date), lib::field("subject", &T::subject));
}

struct FileStatus {
    std::string path;      // the rename target for renames
    std::string index;     // one character: the staged state
    std::string worktree;  // one character: the working-tree state
    std::string from;      // the source path of a rename or copy, else empty
};
constexpr auto json_shape(lib::Of<FileStatus>) {
    using T = FileStatus;
    return lib::shape<T>("FileStatus", lib::Rules{}, lib::field("path", &T::path), lib::field("index", &T::index),
                         lib::field("worktree", &T::worktree), lib::field("from", &T::from));
}

struct RepositoryStatus {
    std::string root;  // as given
    std::string branch;
    std::uint32_t ahead = 0, behind = 0;
    std::vector<FileStatus> files;
};
constexpr auto json_shape(lib::Of<RepositoryStatus>) {
    using T = RepositoryStatus;
    return lib::shape<T>("RepositoryStatus", lib::Rules{}, lib::field("root", &T::root),
                         lib::field("branch", &T::branch), lib::field("ahead", &T::ahead),
                         lib::field("behind", &T::behind), lib::field("files", &T::files));
}

inline constexpr std::uint32_t kMaxLog = 500;

// How long one git run may take before its process group is ended.
std::chrono::milliseconds time_limit();
// For tests: a shorter limit (0 restores the default).
void set_time_limit(std::chrono::milliseconds limit);

// One finished git run.
struct Ran {
    std::optional<int> exit_code;
    std::optional<int> signal;
    std::string out, err;  // invalid UTF-8 replaced
    bool ok() const { return exit_code == 0; }
};

// Runs `executable` (blank or absent: "git" from PATH) with "-C", the
// folder and the arguments. Fails only when git cannot start, when an
// argument holds a NUL, or at the time limit.
// `env` is set over the defaults.
Result<Ran> git(const std::optional<std::string>& executable, const std::string& folder,
                const std::vector<std::string>& args,
                const std::vector<std::pair<std::string, std::string>>& env = {});
// Exit 0: standard output; otherwise standard error trimmed, or
// "git exited with {status}".
Result<std::string> checked(Result<Ran> ran);

// Porcelain v1 output with -z and --branch.
RepositoryStatus parse_status(std::string_view output, std::string root);
// "%H\x1f%an\x1f%ad\x1f%s" lines.
std::vector<Commit> parse_log(std::string_view output);

Result<std::optional<std::string>> repository(const std::string& path, const std::optional<std::string>& executable);
Result<RepositoryStatus> status(const std::string& root, const std::optional<std::string>& executable);
Result<std::vector<Commit>> log(const std::string& root, const std::string& path, std::uint32_t limit,
                                const std::optional<std::string>& executable);
Result<std::optional<std::string>> show(const std::string& root, const std::string& revision, const std::string& path,
                                        const std::optional<std::string>& executable);
Result<std::string> commit(const std::string& root, const std::vector<std::string>& paths, const std::string& message,
                           const std::optional<std::string>& executable);
Result<std::string> sync(const std::string& root, const std::string& action,
                         const std::optional<std::string>& executable);

}  // namespace tazlo::vcs::git
