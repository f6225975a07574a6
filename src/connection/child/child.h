#pragma once
// Child programs of the connection code (password tools, the programs around
// a connection): started from an argument vector, never through a shell
// unless the argument vector names one, each in a process group of its own
// with standard input empty; output read on short-lived threads up to a
// limit; a time limit that ends the whole group; every child reaped.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/result.h"

namespace tazlo::connection::child {

struct RunOptions {
    bool capture_stdout = false;          // else discarded
    std::size_t stdout_limit = 0;
    bool capture_stderr = false;          // else discarded
    std::size_t stderr_limit = 0;
    std::chrono::milliseconds time_limit{60000};
    std::chrono::milliseconds poll{50};
    // Set in the child's environment over the inherited values.
    std::vector<std::pair<std::string, std::string>> env;
    // A session of its own (setsid): no controlling terminal to ask on.
    bool new_session = false;
    // Invalid UTF-8 in the captured text becomes U+FFFD instead of emptying it.
    bool lossy_text = false;
};

struct Finished {
    bool timed_out = false;          // killed (with its group) at the time limit
    std::optional<int> exit_code;    // when it exited
    std::optional<int> signal;       // when a signal ended it
    std::string out, err;            // captured text; invalid UTF-8 counts as empty unless lossy_text
};

// Why run() failed: it could not start, or its status could not be read;
// the message is the system error text either way.
struct RunFailure {
    bool start = false;
};
// A started child: its pipes (taken by the caller, who closes them), a kill
// of its whole process group, and the wait for its end. The group is never
// signalled after the child was reaped, so a reused process id is safe.
struct StartOptions {
    bool pipe_stdin = false;   // else /dev/null
    bool pipe_stdout = false;  // else /dev/null
    bool pipe_stderr = false;  // else /dev/null
    // Taken out of the inherited environment, then `env` set over it.
    std::vector<std::string> env_remove;
    std::vector<std::pair<std::string, std::string>> env;
    bool new_session = false;
};

struct Exit {
    std::optional<int> exit_code;  // when it exited
    std::optional<int> signal;     // when a signal ended it
};

class Started {
public:
    Started(pid_t pid, int in, int out, int err);
    ~Started();  // an unreaped child is killed with its group and reaped
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    pid_t pid() const { return pid_; }
    // The caller's ends of the pipes (-1 when none or already taken).
    int take_stdin() { return std::exchange(in_, -1); }
    int take_stdout() { return std::exchange(out_, -1); }
    int take_stderr() { return std::exchange(err_, -1); }

    // SIGKILL to the group while the child is not reaped; else nothing.
    void kill_group();
    // Blocks until the child ends and reaps it; holds no lock while blocked,
    // so kill_group may run meanwhile.
    Result<Exit> wait();
    // Reaps the child when it has ended; nothing while it runs.
    Result<std::optional<Exit>> try_wait();

private:
    Result<std::optional<Exit>> reap(bool block);
    std::mutex mutex_;
    pid_t pid_;
    bool reaped_ = false;
    Exit exit_;
    int in_, out_, err_;
};

// Starts argv[0] (an absolute path) in a group of its own.
Result<std::unique_ptr<Started>> start(const std::vector<std::string>& argv, const StartOptions& options);

// Runs argv[0] (an absolute path) to its end or the time limit.
Result<Finished> run(const std::vector<std::string>& argv, const RunOptions& options, RunFailure* failure = nullptr);

// Starts argv[0] with all standard streams discarded and does not wait; a
// thread of its own reaps it. Fails with the system error text of starting.
Status start_detached(const std::vector<std::string>& argv);

// The first executable regular file named `program` in the absolute folders
// of PATH, then in `extra` folders.
std::optional<std::filesystem::path> find_program(std::string_view program,
                                                  const std::vector<std::filesystem::path>& extra = {});

// "{strerror} (os error {n})"
std::string os_error(int err);

}  // namespace tazlo::connection::child
