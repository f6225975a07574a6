/*
 * Runs one long-lived child per Process object and makes sure it is reaped. A `pid_` of -1 means
 * there is nothing to signal or wait for: never started, moved away or already ended. `start` sets
 * the id, while `alive` and `kill_and_reap` clear it after recording how the child ended. The
 * group is signalled only before the child is reaped, while its id cannot have passed to another
 * process.
 */
#include "connection/child/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "connection/child/child.h"

extern char** environ;

namespace tazlo::connection::child {

// The source is left with -1, so its destructor does not kill the child that has just moved.
Process::Process(Process&& other) noexcept : pid_(std::exchange(other.pid_, -1)), ended_(std::move(other.ended_)) {}

Process& Process::operator=(Process&& other) noexcept {
    // Without this test a self-move would kill the object's own child.
    if (this != &other) {
        kill_and_reap();
        pid_ = std::exchange(other.pid_, -1);
        ended_ = std::move(other.ended_);
    }
    return *this;
}

Process::~Process() { kill_and_reap(); }

Result<Process> Process::start(const std::vector<std::string>& argv, const ProcessOptions& o) {
    // A relative argv[0] is refused with the same error as a missing program.
    if (argv.empty() || !std::filesystem::path(argv[0]).is_absolute()) return fail(os_error(ENOENT));
    // The environment: the inherited one with the given names replaced.
    std::map<std::string, std::string> added(o.env.begin(), o.env.end());
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        // Only an exact name match is replaced; an entry without "=" is passed on unchanged.
        if (eq != std::string::npos && added.count(entry.substr(0, eq))) continue;
        env.push_back(std::move(entry));
    }
    for (const auto& [k, v] : o.env) env.push_back(k + "=" + v);
    std::vector<char*> cenv, cargv;
    // Taken only once `env` is complete, because growing the vector could move the strings and
    // leave these pointers dangling.
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (o.output_fd >= 0) {
        // Both streams share one file offset, so neither overwrites the other. The caller's
        // `output_fd` stays open here and remains the caller's to close.
        posix_spawn_file_actions_adddup2(&actions, o.output_fd, 1);
        posix_spawn_file_actions_adddup2(&actions, o.output_fd, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // The folder changes in the child alone; argv[0] is absolute, so the change does not affect
    // which program is run.
    if (!o.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, o.working_dir.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Group 0 means a new group with the child's own id, which is what lets `kill(-pid_)` reach
    // its descendants in that group.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, cargv[0], &actions, &attr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return fail(os_error(rc));
    Process p;
    p.pid_ = pid;
    return p;
}

void Process::note(int status) {
    if (WIFEXITED(status)) ended_ = fmt::format("exit status {}", WEXITSTATUS(status));
    else if (WIFSIGNALED(status)) ended_ = fmt::format("signal {}", WTERMSIG(status));
    else ended_ = "ended";
}

bool Process::alive() {
    if (pid_ < 0) return false;
    // Looked at without reaping first: while the leader is a zombie its group
    // id cannot be taken by another process, so the group kill is safe.
    siginfo_t info{};
    info.si_pid = 0;
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0)
        return true;
    // Whatever the child left behind in its group goes too.
    ::kill(-pid_, SIGKILL);
    int status = 0;
    // Does not wait for long, since waitid has already seen the end.
    pid_t r = ::waitpid(pid_, &status, 0);
    if (r == pid_) note(status);
    else ended_ = "ended";
    pid_ = -1;
    return false;
}

// Does nothing on a second call. A child that had ended before the signal keeps its own status, so
// `ended_` may read "exit status 3" rather than "signal 9".
void Process::kill_and_reap() {
    if (pid_ < 0) return;
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    note(status);
    pid_ = -1;
}

}  // namespace tazlo::connection::child
