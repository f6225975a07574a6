// psql in a terminal window, logged in through a private password file.
#include <sys/inotify.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "connection/child/child.h"
#include "db/conn/conn.h"
#include "pgtools/pgtools.h"

namespace tazlo::pgtools {

namespace {

// Atomic because the detached drop_after_read threads read it while set_password_file_time_limit
// may store a new value from another thread.
std::atomic<long long> password_file_limit_ms{180000};

// Password folders still waiting for psql; removed at exit at the latest.
struct Pending {
    // Guards folders, which open_psql fills and the drop_after_read threads empty.
    std::mutex mutex;
    // The shared_ptr is the owner; the raw pointer serves only as the key to find it again.
    std::map<const JobFolder*, std::shared_ptr<JobFolder>> folders;
    ~Pending() {
        std::lock_guard g(mutex);
        folders.clear();
    }
};
// Built on first use, which the language makes safe between threads; the destructor runs at normal
// exit.
Pending& pending() {
    static Pending p;
    return p;
}

// Uses the pointer only as a map key and never follows it, so a folder that is no longer listed is
// a harmless no-op.
void forget(const JobFolder* f) {
    std::lock_guard g(pending().mutex);
    pending().folders.erase(f);
}

// Waits until the file was opened and closed again (psql read it), or the
// time limit, then drops the folder.
// The watch (`fd`, -1 when none) was set before the terminal started.
void drop_after_read(const JobFolder* folder, int fd) {
    // The limit is read once here, so a later change applies only to terminals opened afterwards.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(password_file_limit_ms.load());
    if (fd >= 0) {
        alignas(inotify_event) char buf[4096];
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd, POLLIN, 0};
            // Each wait is capped at one second and the time left is worked out anew: 2500 ms left
            // gives waits of about 1000, 1000 and 500. An interrupted poll simply goes round
            // again.
            int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
            // The events are not inspected: the watch asks only for a close after reading or the
            // deletion of the file, and either ends the wait.
            if (r > 0 && ::read(fd, buf, sizeof buf) > 0) break;
        }
    }
    // This thread owns the descriptor. Without one the read cannot be seen, so the folder stays
    // for the full limit.
    if (fd >= 0) ::close(fd);
    else std::this_thread::sleep_until(deadline);
    forget(folder);
}

// Returns the first regular file of that name in PATH order. Empty and relative entries are
// skipped, so the current folder is never searched; stat follows links, so a linked terminal
// counts.
std::optional<std::filesystem::path> on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string_view rest(path);
    while (true) {
        auto colon = rest.find(':');
        // With "/usr/bin:/bin" the first pass takes 8 characters; on the last one colon is npos
        // and substr returns all that is left.
        std::string_view dir = rest.substr(0, colon);
        if (!dir.empty() && dir.front() == '/') {
            std::filesystem::path p = std::filesystem::path(std::string(dir)) / name;
            struct stat st {};
            if (::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return p;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

}  // namespace

void set_password_file_time_limit(std::chrono::milliseconds limit) { password_file_limit_ms = limit.count(); }

// Drops the listed characters instead of escaping them: "a&b" becomes "psql - ab".
std::string psql_title(std::string_view name) {
    std::string t = "psql - ";
    for (char c : name)
        if (std::string_view("\"%&<>^|").find(c) == std::string_view::npos) t += c;
    return t;
}

Result<std::string> open_psql(const connection::model::Connection& profile,
                              const std::optional<std::string>& tools_folder) {
    ToolInfo psql = find_tool("psql", tools_folder);
    if (!psql.path) return fail(not_found("psql"));
    TAZLO_TRY(auto libpq_env, db::conn::libpq_environment(profile, std::nullopt));
    std::string title = psql_title(profile.name);
    struct Row {
        const char* name;
        std::vector<std::string> args;
    };
    // The order is the preference, and each row carries the options its own terminal takes for the
    // title and the command to run.
    const Row rows[] = {
        {"x-terminal-emulator", {"-T", title, "-e", *psql.path}},
        {"gnome-terminal", {"--title", title, "--", *psql.path}},
        {"konsole", {"-p", "tabtitle=psql", "-e", *psql.path}},
        {"xfce4-terminal", {"--title", title, "-x", *psql.path}},
        {"mate-terminal", {"--title", title, "-x", *psql.path}},
        {"xterm", {"-T", title, "-e", *psql.path}},
    };
    for (const auto& row : rows) {
        auto found = on_path(row.name);
        if (!found) continue;
        // Made only once a terminal is found. Each path from here on returns, so libpq_env is
        // moved from at most once.
        TAZLO_TRY(JobFolder made, JobFolder::create());
        auto folder = std::make_shared<JobFolder>(std::move(made));
        TAZLO_TRY(auto env, folder->child_environment(std::move(libpq_env)));
        std::string passfile;
        for (const auto& [k, v] : env)
            if (k == "PGPASSFILE") passfile = v;
        int watch = -1;
        // Without a PGPASSFILE entry there is nothing to watch, and no drop_after_read thread is
        // started below.
        if (!passfile.empty()) {
            watch = ::inotify_init1(IN_CLOEXEC);
            if (watch >= 0 && ::inotify_add_watch(watch, passfile.c_str(), IN_CLOSE_NOWRITE | IN_DELETE_SELF) < 0) {
                ::close(watch);
                // A failed watch is not an error: -1 makes drop_after_read wait for the time limit
                // instead.
                watch = -1;
            }
        }
        connection::child::StartOptions so;
        so.env_remove = libpq_variables();
        so.env = env;
        std::vector<std::string> argv{found->string()};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        auto started = connection::child::start(argv, so);
        // The folder is not in pending() yet, so leaving the function releases it; only the watch
        // needs closing by hand.
        if (!started) {
            if (watch >= 0) ::close(watch);
            return fail(fmt::format("The terminal could not be opened: {}", started.message()));
        }
        // The terminal is the user's: reaped when it ends, never killed.
        std::shared_ptr<connection::child::Started> child(std::move(started).value().release());
        // The lambda's copy keeps child alive until wait returns, while open_psql itself returns
        // at once.
        std::thread([child] {
            (void)child->wait();
        }).detach();
        if (!passfile.empty()) {
            {
                // Registered before the thread starts, so forget cannot run ahead of the entry it
                // has to erase.
                std::lock_guard g(pending().mutex);
                pending().folders.emplace(folder.get(), folder);
            }
            std::thread(drop_after_read, folder.get(), watch).detach();
        }
        return fmt::format("psql {} opened in a terminal.", psql.version.value_or(""));
    }
    return fail(
        "No terminal was found (gnome-terminal, konsole, xfce4-terminal, xterm…): install one, or run psql from a "
        "terminal yourself.");
}

}  // namespace tazlo::pgtools
