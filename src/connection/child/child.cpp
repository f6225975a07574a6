#include "connection/child/child.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "lib/utf8.h"

extern char** environ;

namespace tazlo::connection::child {

std::string os_error(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

namespace {

// What one reader thread collects; shared because a reader may outlive the
// run that started it (left to end alone after a kill).
struct Sink {
    std::mutex mutex;
    std::string text;
    bool done = false;
};

void read_into(int fd, std::size_t limit, std::shared_ptr<Sink> sink) {
    std::string got;
    char buf[16384];
    while (got.size() < limit) {
        ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - got.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    // Past the limit the pipe closes: a child that goes on writing gets
    // SIGPIPE instead of blocking.
    ::close(fd);
    std::lock_guard lock(sink->mutex);
    sink->text = std::move(got);
    sink->done = true;
}

struct Spawned {
    pid_t pid = -1;
    int out = -1;  // read ends, or -1
    int err = -1;
};

// The inherited environment with `extra` set over it.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        auto eq = entry.find('=');
        std::string_view name = entry.substr(0, eq);
        bool replaced = false;
        for (const auto& [k, v] : extra) replaced = replaced || k == name;
        if (!replaced) out.emplace_back(entry);
    }
    for (const auto& [k, v] : extra) out.push_back(k + "=" + v);
    return out;
}

Result<Spawned> spawn(const std::vector<std::string>& argv, bool pipe_out, bool pipe_err,
                      const std::vector<std::pair<std::string, std::string>>& extra_env = {},
                      bool new_session = false) {
    int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    auto close_all = [&] {
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            if (fd >= 0) ::close(fd);
    };
    if (pipe_out && ::pipe2(out_pipe, O_CLOEXEC) != 0) return fail(os_error(errno));
    if (pipe_err && ::pipe2(err_pipe, O_CLOEXEC) != 0) {
        int e = errno;
        close_all();
        return fail(os_error(e));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (pipe_out) posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (pipe_err) posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    else posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // A group of its own (or a session, which leads a new group too), so a
    // kill reaches its children as well.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (new_session) {
        flags |= POSIX_SPAWN_SETSID;
    } else {
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, flags);

    std::vector<char*> cargv;
    cargv.reserve(argv.size() + 1);
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);

    std::vector<std::string> env_text;
    std::vector<char*> cenv;
    if (!extra_env.empty()) {
        env_text = environment_with(extra_env);
        for (auto& e : env_text) cenv.push_back(e.data());
        cenv.push_back(nullptr);
    }

    Spawned s;
    int rc = posix_spawn(&s.pid, cargv[0], &actions, &attr, cargv.data(), cenv.empty() ? environ : cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (out_pipe[1] >= 0) ::close(out_pipe[1]);
    if (err_pipe[1] >= 0) ::close(err_pipe[1]);
    out_pipe[1] = err_pipe[1] = -1;
    if (rc != 0) {
        close_all();
        return fail(os_error(rc));
    }
    s.out = out_pipe[0];
    s.err = err_pipe[0];
    return s;
}

std::string valid_or_empty(std::string text) {
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return "";
    return text;
}

}  // namespace

Result<Finished> run(const std::vector<std::string>& argv, const RunOptions& o, RunFailure* failure) {
    if (failure) *failure = RunFailure{};
    auto spawned = spawn(argv, o.capture_stdout, o.capture_stderr, o.env, o.new_session);
    if (!spawned) {
        if (failure) failure->start = true;
        return std::move(spawned).error();
    }
    Spawned s = *spawned;
    auto out_sink = std::make_shared<Sink>(), err_sink = std::make_shared<Sink>();
    std::thread out_reader, err_reader;
    if (s.out >= 0) out_reader = std::thread(read_into, s.out, o.stdout_limit, out_sink);
    if (s.err >= 0) err_reader = std::thread(read_into, s.err, o.stderr_limit, err_sink);

    auto started = std::chrono::steady_clock::now();
    std::chrono::milliseconds nap{1};
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, s.pid, 0));
    int status = 0;
    Finished f;
    for (;;) {
        pid_t r = ::waitpid(s.pid, &status, WNOHANG);
        if (r == s.pid) break;
        if (r < 0 && errno != EINTR) {
            int e = errno;
            ::kill(-s.pid, SIGKILL);
            if (pidfd >= 0) ::close(pidfd);
            if (out_reader.joinable()) out_reader.detach();
            if (err_reader.joinable()) err_reader.detach();
            return fail(os_error(e));
        }
        if (std::chrono::steady_clock::now() - started >= o.time_limit) {
            // The whole group: a shell's own children go too.
            ::kill(-s.pid, SIGKILL);
            while (::waitpid(s.pid, &status, 0) < 0 && errno == EINTR) {
            }
            if (pidfd >= 0) ::close(pidfd);
            // A descendant that left the group may hold the pipes open:
            // the readers end alone.
            if (out_reader.joinable()) out_reader.detach();
            if (err_reader.joinable()) err_reader.detach();
            f.timed_out = true;
            return f;
        }
        // The child's end wakes the wait at once where the system offers a
        // process descriptor; otherwise it is looked at every `poll`.
        if (pidfd >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(o.time_limit -
                                                                             (std::chrono::steady_clock::now() - started));
            pollfd p{pidfd, POLLIN, 0};
            (void)::poll(&p, 1, static_cast<int>(std::clamp<long long>(left.count() + 1, 1, 1000)));
        } else {
            std::this_thread::sleep_for(std::min(o.poll, nap));
            nap *= 2;
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    if (out_reader.joinable()) out_reader.join();
    if (err_reader.joinable()) err_reader.join();
    if (WIFEXITED(status)) f.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) f.signal = WTERMSIG(status);
    if (o.lossy_text) {
        f.out = lib::utf8_lossy(out_sink->text);
        f.err = lib::utf8_lossy(err_sink->text);
    } else {
        f.out = valid_or_empty(std::move(out_sink->text));
        f.err = valid_or_empty(std::move(err_sink->text));
    }
    return f;
}

Status start_detached(const std::vector<std::string>& argv) {
    TAZLO_TRY(Spawned s, spawn(argv, false, false));
    pid_t pid = s.pid;
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // Without a reaper thread the child is still started; it stays a
        // zombie until the process ends.
    }
    return {};
}

std::optional<std::filesystem::path> find_program(std::string_view program,
                                                  const std::vector<std::filesystem::path>& extra) {
    std::vector<std::filesystem::path> folders;
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest(path);
        while (true) {
            auto colon = rest.find(':');
            std::string_view entry = rest.substr(0, colon);
            // Only absolute folders: an empty or relative entry would mean
            // the current folder.
            if (!entry.empty() && entry.front() == '/') folders.emplace_back(entry);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    folders.insert(folders.end(), extra.begin(), extra.end());
    for (const auto& folder : folders) {
        std::filesystem::path candidate = folder / std::string(program);
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

}  // namespace tazlo::connection::child
