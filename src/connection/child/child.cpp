/*
 * Starts child programs with posix_spawn, collects their output and reaps them. `start` builds the
 * pipes, signal state, process group and environment, and hands back a Started that owns the
 * child. `run` gives the pipe ends to reader threads, then watches the child until it ends or the
 * time limit passes, while `start_detached` leaves the waiting to a background thread. Kill and
 * reap share one mutex and the `reaped_` flag, since a process id may be given to another process
 * once its child has been reaped.
 */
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

// The code is a parameter because posix_spawn returns its error, while the other calls leave
// theirs in errno. ENOENT gives "No such file or directory (os error 2)".
std::string os_error(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

namespace {

// What one reader thread collects; shared because a reader may outlive the
// run that started it (left to end alone after a kill).
struct Sink {
    std::mutex mutex;
    std::string text;
    bool done = false;
};

// Owns `fd` and closes it. With a limit of 20000 the first read asks for at most 16384 bytes and,
// if that came back full, the next for at most 3616; a limit of 0 closes the pipe unread. The text
// is gathered locally and stored in the sink once, at the end.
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

// The inherited environment without `remove`, with `extra` set over it.
std::vector<std::string> environment_with(const std::vector<std::string>& remove,
                                          const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        auto eq = entry.find('=');
        std::string_view name = entry.substr(0, eq);
        bool dropped = false;
        // Inherited values of the `extra` names are dropped as well, or the child would see two
        // entries for one name: LANG=de_DE inherited and LANG=C in `extra` leave just LANG=C. A
        // name in both lists ends up set.
        for (const auto& [k, v] : extra) dropped = dropped || k == name;
        for (const auto& k : remove) dropped = dropped || k == name;
        if (!dropped) out.emplace_back(entry);
    }
    for (const auto& [k, v] : extra) out.push_back(k + "=" + v);
    return out;
}

}  // namespace

Started::Started(pid_t pid, int in, int out, int err) : pid_(pid), in_(in), out_(out), err_(err) {}

Started::~Started() {
    for (int fd : {in_, out_, err_})
        if (fd >= 0) ::close(fd);
    // Pipe ends that were taken are -1 by now and stay open for whoever took them. The kill has to
    // precede the wait, which would otherwise last as long as the child does.
    std::lock_guard lock(mutex_);
    if (!reaped_) {
        ::kill(-pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
    }
}

// A negative id addresses the group, whose id equals the child's because `start` makes the child
// its leader. Holding the lock keeps a reap from slipping in between the test and the signal.
void Started::kill_group() {
    std::lock_guard lock(mutex_);
    if (!reaped_) ::kill(-pid_, SIGKILL);
}

// Works in three steps: return a stored result, wait for the end without the lock, then take the
// lock and collect the status. An empty optional means the child is still running, which only the
// non-blocking form can report.
Result<std::optional<Exit>> Started::reap(bool block) {
    {
        std::lock_guard lock(mutex_);
        if (reaped_) return std::optional<Exit>(exit_);
    }
    // Waits without reaping, so the id stays the child's while a kill may come.
    siginfo_t info{};
    for (;;) {
        // With WNOHANG, waitid also returns 0 when nothing has ended; only a nonzero `si_pid`
        // tells the two cases apart, so it must start from zero each time.
        info.si_pid = 0;
        int r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
        if (r == 0) break;
        if (errno == EINTR) continue;
        return fail(os_error(errno));
    }
    if (info.si_pid == 0) return std::optional<Exit>{};
    std::lock_guard lock(mutex_);
    // Two callers may both get past waitid; the second finds the child reaped and returns the
    // stored `exit_`. This waitpid does not hold the lock for long, as the child has already
    // ended.
    if (!reaped_) {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0) {
            if (errno != EINTR) return fail(os_error(errno));
        }
        if (WIFEXITED(status)) exit_.exit_code = WEXITSTATUS(status);
        else if (WIFSIGNALED(status)) exit_.signal = WTERMSIG(status);
        reaped_ = true;
    }
    return std::optional<Exit>(exit_);
}

// The dereference is valid because a blocking reap that succeeds has a result to give.
Result<Exit> Started::wait() {
    TAZLO_TRY(auto done, reap(true));
    return *done;
}

Result<std::optional<Exit>> Started::try_wait() { return reap(false); }

Result<std::unique_ptr<Started>> start(const std::vector<std::string>& argv, const StartOptions& o) {
    // The -1 marks an end that is not open, so `close_all` can run at any stage.
    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    auto close_all = [&] {
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            if (fd >= 0) ::close(fd);
    };
    if (argv.empty()) return fail(os_error(EINVAL));
    const std::pair<bool, int*> wanted[] = {{o.pipe_stdin, in_pipe}, {o.pipe_stdout, out_pipe}, {o.pipe_stderr, err_pipe}};
    for (auto [want, fds] : wanted) {
        if (want && ::pipe2(fds, O_CLOEXEC) != 0) {
            // Saved first, since the closes may overwrite errno.
            int e = errno;
            close_all();
            return fail(os_error(e));
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipes are close-on-exec, but the copies dup2 makes at 0, 1 and 2 are not, so the child
    // keeps just those.
    if (o.pipe_stdin) posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (o.pipe_stdout) posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (o.pipe_stderr) posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    else posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Blocked and ignored signals survive exec. Clearing the mask and restoring the defaults makes
    // sure that SIGPIPE really ends a child whose output pipe `read_into` has closed.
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
    if (o.new_session) {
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
    bool own_env = !o.env.empty() || !o.env_remove.empty();
    if (own_env) {
        env_text = environment_with(o.env_remove, o.env);
        // These pointers lead into the strings of `env_text`, which must stay unchanged until the
        // spawn is done.
        for (auto& e : env_text) cenv.push_back(e.data());
        cenv.push_back(nullptr);
    }

    pid_t pid = -1;
    // Unlike posix_spawnp this does not search PATH, so argv[0] has to be a path already;
    // `find_program` can supply one.
    int rc = posix_spawn(&pid, cargv[0], &actions, &attr, cargv.data(), own_env ? cenv.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent must drop the child's ends: a reader sees end of file only when no write end is
    // left open. Setting them to -1 keeps `close_all` from closing them twice.
    for (int* fd : {&in_pipe[0], &out_pipe[1], &err_pipe[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    if (rc != 0) {
        close_all();
        return fail(os_error(rc));
    }
    return std::make_unique<Started>(pid, in_pipe[1], out_pipe[0], err_pipe[0]);
}

namespace {

// With an explicit length, GLib also rejects NUL bytes, so text that contains one becomes empty,
// as does text whose last character was cut in two by the limit.
std::string valid_or_empty(std::string text) {
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return "";
    return text;
}

}  // namespace

// A time limit that passes is a success with `timed_out` set, not a failure. `failure->start`
// separates a child that never started from one whose status could not be read.
Result<Finished> run(const std::vector<std::string>& argv, const RunOptions& o, RunFailure* failure) {
    if (failure) *failure = RunFailure{};
    StartOptions so;
    so.pipe_stdout = o.capture_stdout;
    so.pipe_stderr = o.capture_stderr;
    so.env = o.env;
    so.new_session = o.new_session;
    auto started = start(argv, so);
    if (!started) {
        if (failure) failure->start = true;
        return std::move(started).error();
    }
    Started& child = **started;
    auto out_sink = std::make_shared<Sink>(), err_sink = std::make_shared<Sink>();
    std::thread out_reader, err_reader;
    // Taking the descriptor passes it to the reader, which closes it; the Started destructor then
    // leaves it alone.
    if (int fd = child.take_stdout(); fd >= 0) out_reader = std::thread(read_into, fd, o.stdout_limit, out_sink);
    if (int fd = child.take_stderr(); fd >= 0) err_reader = std::thread(read_into, fd, o.stderr_limit, err_sink);

    auto begun = std::chrono::steady_clock::now();
    std::chrono::milliseconds nap{1};
    // The child is not reaped yet, so its id still names it. Where the call is not supported the
    // result is -1 and the loop sleeps instead.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid(), 0));
    Finished f;
    Exit exit;
    for (;;) {
        // Asked before the clock is looked at, so a child that has ended counts as finished even
        // if the limit has passed too.
        auto r = child.try_wait();
        if (!r) {
            child.kill_group();
            if (pidfd >= 0) ::close(pidfd);
            if (out_reader.joinable()) out_reader.detach();
            if (err_reader.joinable()) err_reader.detach();
            return std::move(r).error();
        }
        if (*r) {
            exit = **r;
            break;
        }
        if (std::chrono::steady_clock::now() - begun >= o.time_limit) {
            // The whole group: a shell's own children go too.
            child.kill_group();
            (void)child.wait();
            if (pidfd >= 0) ::close(pidfd);
            // A descendant that left the group may hold the pipes open:
            // the readers end alone.
            if (out_reader.joinable()) out_reader.detach();
            if (err_reader.joinable()) err_reader.detach();
            // No captured text goes with a timeout, because the detached readers may still be at
            // work. They hold their own references to the sinks.
            f.timed_out = true;
            return f;
        }
        // The child's end wakes the wait at once where the system offers a
        // process descriptor; otherwise it is looked at every `poll`.
        if (pidfd >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(o.time_limit -
                                                                             (std::chrono::steady_clock::now() - begun));
            // The cast cuts fractions off, so 0.4 ms left would become 0 and poll would return at
            // once; adding 1 prevents that spin. With 250 ms left it waits up to 251, with 60000
            // left up to 1000 before looking again.
            pollfd p{pidfd, POLLIN, 0};
            (void)::poll(&p, 1, static_cast<int>(std::clamp<long long>(left.count() + 1, 1, 1000)));
        } else {
            std::this_thread::sleep_for(std::min(o.poll, nap));
            nap *= 2;
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    // Joining first makes the texts complete and lets them be read below without the lock.
    if (out_reader.joinable()) out_reader.join();
    if (err_reader.joinable()) err_reader.join();
    f.exit_code = exit.exit_code;
    f.signal = exit.signal;
    if (o.lossy_text) {
        f.out = lib::utf8_lossy(out_sink->text);
        f.err = lib::utf8_lossy(err_sink->text);
    } else {
        f.out = valid_or_empty(std::move(out_sink->text));
        f.err = valid_or_empty(std::move(err_sink->text));
    }
    return f;
}

// Destroying a Started kills an unreaped child, so the handle has to live until the wait is over.
// It is shared so that this function still holds it if the thread cannot be created.
Status start_detached(const std::vector<std::string>& argv) {
    TAZLO_TRY(auto child, start(argv, StartOptions{}));
    std::shared_ptr<Started> shared(std::move(child));
    try {
        // The handle reaps it when it ends (and never kills it).
        std::thread([shared] { (void)shared->wait(); }).detach();
    } catch (const std::system_error&) {
        // Without a reaper thread the child is still started; it stays a
        // zombie until the process ends (the handle is left alive).
        new std::shared_ptr<Started>(shared);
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
            // Must come before the prefix is removed: npos + 1 wraps to 0 and the loop would never
            // end. A PATH of "/usr/bin::bin:/opt" yields /usr/bin and /opt.
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    folders.insert(folders.end(), extra.begin(), extra.end());
    for (const auto& folder : folders) {
        std::filesystem::path candidate = folder / std::string(program);
        struct stat st {};
        // stat follows symbolic links, so a link to an executable regular file counts; the file
        // type test keeps out folders, which often have the execute bit as well.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

}  // namespace tazlo::connection::child
