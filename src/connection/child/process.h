#pragma once
// A long-lived child program: started from an argument vector in a process
// group of its own, in a chosen working folder, with added environment and
// its standard output and error going to one file; checked for life, and
// ended with its whole group and reaped.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/result.h"

namespace tazlo::connection::child {

struct ProcessOptions {
    std::filesystem::path working_dir;                        // empty: the caller's
    std::vector<std::pair<std::string, std::string>> env;     // set or replaced
    int output_fd = -1;                                       // stdout and stderr; -1: null device
};

class Process {
public:
    Process() = default;
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    // Ends the group and reaps it when still running.
    ~Process();

    // argv[0] must be an absolute path. Fails with the system error text.
    static Result<Process> start(const std::vector<std::string>& argv, const ProcessOptions& options);

    pid_t pid() const { return pid_; }
    // Reaps it without waiting when it has ended; false once it has.
    bool alive();
    // How it ended ("exit status 3", "signal 9"), once it has.
    std::optional<std::string> ended() const { return ended_; }
    // SIGKILL to the whole group, then waits for the child.
    void kill_and_reap();

private:
    void note(int status);
    pid_t pid_ = -1;
    std::optional<std::string> ended_;
};

}  // namespace tazlo::connection::child
