// The engine processes: per-role state, start, readiness, status, stop and
// the idle watch.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "ai/engine/engine.h"
#include "ai/engine/http.h"
#include "connection/child/child.h"
#include "connection/child/process.h"
#include "lib/paths.h"
#include "lib/utf8.h"

#include <glib.h>

namespace tazlo::ai::engine {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using connection::child::os_error;
using connection::child::Process;

namespace {

// One started engine. The config is kept to compare with later requests, and ready stays false
// until a health probe has succeeded.
struct Running {
    std::string api_key;
    EngineConfig config;
    Process process;
    std::uint16_t port = 0;
    bool ready = false;
};

// What is known of one role; the mutex guards all other fields. last_error outlives the process it
// tells of, so status can still report it, and is cleared at the next start. in_use counts the
// live InUse objects.
struct State {
    std::mutex mutex;
    std::optional<Running> running;
    std::optional<std::string> last_error;
    std::optional<Clock::time_point> last_used;
    std::uint32_t idle_minutes = 0;
    int in_use = 0;
};

// Never destroyed: the idle watch and exit hooks may use them at any time.
State& state(Role role) {
    static State* suggestions = new State;
    static State* optimizer = new State;
    return role == Role::Suggestions ? *suggestions : *optimizer;
}

// The engines' group ids, for a kill from a signal handler.
std::atomic<pid_t> g_groups[2] = {-1, -1};
// Index into g_groups; each role keeps its own entry.
int slot(Role role) { return role == Role::Suggestions ? 0 : 1; }

std::string trim(std::string_view s) {
    auto b = s.find_first_not_of(" \t\r\n\v\f");
    if (b == std::string_view::npos) return "";
    auto e = s.find_last_not_of(" \t\r\n\v\f");
    return std::string(s.substr(b, e - b + 1));
}

// Changes ASCII letters only, so the bytes of UTF-8 names stay intact.
std::string lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Uses the error-code form, so a missing or unreadable path gives false instead of an exception.
bool is_regular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// The engine program must be a regular file at an absolute path: a bare
// name would be looked up in the working folder.
bool installed(const fs::path& engine_path) { return engine_path.is_absolute() && is_regular(engine_path); }

std::string not_installed(const fs::path& engine_path) {
    return fmt::format("The AI engine is not installed ({} is missing).", engine_path.string());
}

// Two random UUIDs of 16 bytes each, two hex digits per byte, make a key of 64 characters. The
// byte 0x3f adds "3" and "f".
std::string new_key() {
    std::string key;
    for (int i = 0; i < 2; ++i) {
        uuid_t u;
        uuid_generate_random(u);
        static const char* digits = "0123456789abcdef";
        for (unsigned char b : u) {
            key.push_back(digits[b >> 4]);
            key.push_back(digits[b & 15]);
        }
    }
    return key;
}

// Binding to port 0 lets the kernel choose a free port, which getsockname then reads back. The
// socket is closed again because the engine has to bind the port itself.
Result<std::uint16_t> free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(os_error(errno));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        // Saved first, as close may overwrite errno.
        int e = errno;
        ::close(fd);
        return fail(os_error(e));
    }
    ::close(fd);
    return static_cast<std::uint16_t>(ntohs(a.sin_port));
}

// Call with s.mutex held. It ends the process and forgets its port and key, but leaves last_error
// alone, so a caller that knows the cause sets it afterwards. Without a running engine it does
// nothing.
void release(State& s, Role role) {
    if (!s.running) return;
    // Cleared before the reap: once reaped, the number may pass to another process, which
    // kill_groups_now would then hit.
    g_groups[slot(role)] = -1;
    s.running->process.kill_and_reap();
    s.running.reset();
}

std::atomic<long> g_tick_ms{30000};
std::atomic<long> g_minute_ms{60000};
// Lets the idle thread sleep between sweeps and be woken early. Its mutex is separate from those
// of the roles.
struct Watch {
    std::mutex mutex;
    std::condition_variable wake;
};
Watch& watch() {
    static Watch* w = new Watch;
    return *w;
}
std::once_flag g_watch_started;

// Stops each engine unused for longer than its idle time: 5 idle minutes are 5 * 60000 = 300000
// ms. An idle time of 0 means no idle stop, and a live InUse holds it off however long the request
// takes.
void idle_sweep() {
    for (Role role : {Role::Suggestions, Role::Optimizer}) {
        State& s = state(role);
        std::lock_guard lock(s.mutex);
        if (!s.running || s.idle_minutes == 0 || s.in_use > 0) continue;
        // Without a recorded use the elapsed time is about zero, so the engine stays.
        auto last = s.last_used.value_or(Clock::now());
        if (Clock::now() - last > std::chrono::milliseconds(g_minute_ms.load() * s.idle_minutes)) release(s, role);
    }
}

// Starts one thread for both roles, at the first successful engine start. It is detached and loops
// until the process exits.
void start_idle_watch() {
    std::call_once(g_watch_started, [] {
        std::thread([] {
            for (;;) {
                {
                    std::unique_lock lock(watch().mutex);
                    // Waits without a condition, since waking early only means an earlier sweep.
                    // The lock ends with this block, before the sweep takes the role mutexes.
                    watch().wake.wait_for(lock, std::chrono::milliseconds(g_tick_ms.load()));
                }
                idle_sweep();
            }
        }).detach();
    });
}

// Call with the role's mutex held. It picks a port and a key, empties the log, starts the program
// and records its group id. The result is only started, not ready: loading the model goes on in
// the engine. The mode given to open applies only to a new file, so fchmod also narrows a log that
// already existed.
Result<Running> spawn(Role role, const fs::path& engine_path, const EngineConfig& config) {
    TAZLO_TRY(std::uint16_t port, [&]() -> Result<std::uint16_t> {
        auto p = free_port();
        if (!p) return fail(fmt::format("No free local port for the AI engine: {}", p.message()));
        return p;
    }());
    Running r;
    r.api_key = new_key();
    r.config = config;
    r.port = port;
    fs::path log = log_path(role);
    (void)lib::paths::create_private_dir(log.parent_path());
    // Private: an engine may log prompts, which hold SQL.
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return fail(fmt::format("Cannot write {}: {}", log.string(), os_error(errno)));
    ::fchmod(fd, 0600);
    connection::child::ProcessOptions o;
    // The parent closes its copy of the log descriptor after the start, whether or not it
    // succeeded.
    o.working_dir = engine_path.has_parent_path() ? engine_path.parent_path() : fs::path(".");
    o.output_fd = fd;
    // The key goes in the environment: a command line is readable by every local user.
    o.env.emplace_back("LLAMA_API_KEY", r.api_key);
    if (auto libs = with_engine_libraries(engine_path)) o.env.emplace_back("LD_LIBRARY_PATH", *libs);
    auto p = Process::start(engine_arguments(engine_path, config, port), o);
    ::close(fd);
    if (!p) return fail(fmt::format("The AI engine could not be started ({}): {}", engine_path.string(), p.message()));
    r.process = std::move(p).value();
    // Recorded at once, so that kill_groups_now can reach the engine while it still loads.
    g_groups[slot(role)] = r.process.pid();
    return r;
}

}  // namespace

const char* role_text(Role role) { return role == Role::Suggestions ? "suggestions" : "optimizer"; }

// Falls back to the temporary folder when there is no data folder.
fs::path default_model_dir() {
    auto base = lib::paths::data_dir();
    return (base ? *base : lib::paths::temp_dir()) / "tazlo" / "models";
}

fs::path log_path(Role role) {
    return lib::paths::log_dir() / (role == Role::Suggestions ? "ai-engine.log" : "ai-optimizer.log");
}

// Picks by file name: the optimizer needs "instruct" in it, in any case, while suggestions prefer
// a name without it. With a-instruct.gguf and b.gguf, the optimizer gets the first and suggestions
// the second. With only a-instruct.gguf both get that file; with only b.gguf the optimizer gets an
// empty string, as both do when the folder cannot be opened.
std::string resolve_model_in(const fs::path& dir, Role role) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    if (ec) return "";
    std::vector<fs::path> files;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code e2;
        if (!it->is_regular_file(e2) || e2) continue;
        if (lower(it->path().extension().string()) != ".gguf") continue;
        files.push_back(it->path());
    }
    // Directory order is unspecified; sorting makes the same folder give the same choice each
    // time.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        bool instruct = lower(lib::utf8_lossy(f.filename().string())).find("instruct") != std::string::npos;
        if (instruct == (role == Role::Optimizer)) return f.string();
    }
    if (role == Role::Optimizer || files.empty()) return "";
    return files.front().string();
}

std::string resolve_model(const std::string& model_path, Role role) {
    std::string t = trim(model_path);
    if (!t.empty()) return t;
    return resolve_model_in(default_model_dir(), role);
}

// Returns the text to show the user, or nothing when the path passes. Only the path and its ending
// are checked, not the content of the file.
std::optional<std::string> model_problem(const std::string& model_path, Role role) {
    std::string p = trim(model_path);
    if (p.empty())
        return fmt::format(
            "No model file: download its setup from {} and run it, choose a model in {}, or copy a .gguf model into {}.",
            download_page(),
            role == Role::Suggestions ? "Preferences › Code Completion › AI Tools › Model file"
                                      : "Preferences › Code Completion › AI Tools › Optimizer model file",
            default_model_dir().string());
    // A NUL would cut the path the system sees: another file would be checked than loaded.
    if (p.find('\0') != std::string::npos || !is_regular(p)) return fmt::format("The model file {} does not exist.", p);
    // Compared in lower case, so MODEL.GGUF passes too.
    std::string l = lower(p);
    if (l.size() < 5 || l.compare(l.size() - 5, 5, ".gguf") != 0)
        return fmt::format("{} is not a GGUF model file (*.gguf).", p);
    return std::nullopt;
}

// The context size is clamped: 0 becomes 512 and 100000 becomes 32768. With 0 threads the option
// is left out, so the engine decides.
std::vector<std::string> engine_arguments(const fs::path& engine_path, const EngineConfig& c, std::uint16_t port) {
    std::vector<std::string> a = {engine_path.string(), "--model", trim(c.model_path), "--host", "127.0.0.1",
                                  "--port", std::to_string(port), "--no-webui", "--offline", "--parallel", "1",
                                  "--ctx-size", std::to_string(std::clamp<std::uint32_t>(c.context, 512, 32768)),
                                  "--cache-reuse", "256", "--gpu-layers", c.gpu ? "999" : "0"};
    // Without the GPU, zero layers are offloaded and the devices are switched off as well.
    if (!c.gpu) a.insert(a.end(), {"--device", "none"});
    if (c.threads != 0) a.insert(a.end(), {"--threads", std::to_string(c.threads)});
    return a;
}

// Puts the engine's folder in front of the inherited value, so its own libraries are found first.
// A folder with a colon in its name cannot be listed, because the colon separates entries. An
// empty inherited value is not appended: the loader would read the empty entry as the working
// folder.
std::optional<std::string> with_engine_libraries(const fs::path& engine_path) {
    if (!engine_path.has_parent_path()) return std::nullopt;
    std::string dir = engine_path.parent_path().string();
    if (dir.find(':') != std::string::npos) return std::nullopt;
    const char* inherited = std::getenv("LD_LIBRARY_PATH");
    if (!inherited || !*inherited) return dir;
    return dir + ":" + inherited;
}

// Starts or reuses the role's engine, then probes /health until it answers with a 2xx status or
// the wait is over. The mutex is held for the start, so two callers cannot both spawn, but not for
// the probes or pauses, so stop and status can get in between. The state is therefore read afresh
// in each round.
Result<Ready> ensure_ready(Role role, const fs::path& engine_path, const EngineConfig& config,
                           std::chrono::milliseconds wait) {
    // Both checks come before the state is touched, so a bad path leaves a running engine alone.
    if (!installed(engine_path)) return fail(not_installed(engine_path));
    if (auto problem = model_problem(config.model_path, role)) return fail(*problem);
    State& s = state(role);
    // Must be created before the lock below and destroyed after it, because InUse takes the same
    // mutex, which is not recursive. It also keeps the idle watch away during a long load.
    InUse use(role);
    {
        std::lock_guard lock(s.mutex);
        s.last_used = Clock::now();
        s.idle_minutes = config.idle_minutes;
        if (s.running) {
            // Any difference restarts the engine, even one in idle_minutes alone. An engine that
            // has died is cleared here and started anew below.
            if (!(s.running->config == config)) release(s, role);
            else if (!s.running->process.alive()) release(s, role);
            else if (s.running->ready) return Ready{s.running->port, s.running->api_key};
        }
        if (!s.running) {
            s.last_error.reset();
            auto r = spawn(role, engine_path, config);
            if (!r) {
                s.last_error = r.message();
                return std::move(r).error();
            }
            s.running = std::move(r).value();
            start_idle_watch();
        }
    }
    // Counted from after the start. Even a wait of 0 makes one probe before the answer is
    // "starting".
    auto deadline = Clock::now() + wait;
    for (;;) {
        Ready probe;
        {
            std::lock_guard lock(s.mutex);
            // Another thread may have stopped the engine during the probe or the pause.
            if (!s.running) return fail("The AI engine was stopped.");
            if (!s.running->process.alive()) {
                // Read before release, which destroys the process object.
                std::string how = s.running->process.ended().value_or("ended");
                release(s, role);
                // log_tail only reads the log file and takes no role mutex, so it can be called
                // under this lock.
                s.last_error = fmt::format("The AI engine ended while loading the model ({}).\n\n{}", how,
                                           log_tail(role, 12));
                return fail(*s.last_error);
            }
            // Another caller's probe may have succeeded in the meantime.
            if (s.running->ready) return Ready{s.running->port, s.running->api_key};
            probe = Ready{s.running->port, s.running->api_key};
        }
        http::Request req;
        req.port = probe.port;
        req.path = "/health";
        req.key = probe.key;
        req.timeout = std::chrono::milliseconds(2000);
        auto answer = http::perform(req);
        if (answer && answer->status >= 200 && answer->status < 300) {
            std::lock_guard lock(s.mutex);
            // The engine may have been replaced while the probe ran without the lock; the port
            // comparison keeps a new one on another port from being marked ready.
            if (s.running && s.running->port == probe.port) s.running->ready = true;
            return probe;
        }
        // The engine is left loading, so a later call with the same config goes on waiting for it
        // instead of starting over.
        if (Clock::now() >= deadline) return fail("starting");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// The first state that applies wins: notInstalled, noModel, failed or stopped, then starting or
// ready. A missing model file is thus reported even while an engine runs. It sends no request, so
// ready means that an earlier ensure_ready saw the engine answer.
EngineStatus status(Role role, const fs::path& engine_path, const std::string& model_path) {
    State& s = state(role);
    std::lock_guard lock(s.mutex);
    // A crash between requests is noticed here, and the end of the log is kept as the reason for
    // later calls.
    if (s.running && !s.running->process.alive()) {
        release(s, role);
        s.last_error = fmt::format("The AI engine stopped unexpectedly.\n\n{}", log_tail(role, 12));
    }
    EngineStatus st;
    st.engine_path = engine_path.string();
    st.log_path = log_path(role).string();
    st.model_path = model_path;
    if (!installed(engine_path)) {
        st.state = "notInstalled";
        st.message = not_installed(engine_path);
    } else if (auto problem = model_problem(model_path, role)) {
        st.state = "noModel";
        st.message = *problem;
    } else if (!s.running) {
        st.state = s.last_error ? "failed" : "stopped";
        st.message = s.last_error;
    } else {
        st.state = s.running->ready ? "ready" : "starting";
    }
    return st;
}

// An ensure_ready still waiting on this role finds no engine in its next round and fails with "The
// AI engine was stopped."
void stop(Role role) {
    State& s = state(role);
    std::lock_guard lock(s.mutex);
    release(s, role);
}

void stop_all() {
    stop(Role::Suggestions);
    stop(Role::Optimizer);
}

// Takes no lock, since the interrupted thread may hold it. The negative pid addresses the whole
// group. Entries of -1 have to be skipped: negated, they would name process 1.
void kill_groups_now() noexcept {
    for (auto& g : g_groups) {
        pid_t p = g.load();
        if (p > 0) ::kill(-p, SIGKILL);
    }
}

void touch(Role role) {
    State& s = state(role);
    std::lock_guard lock(s.mutex);
    s.last_used = Clock::now();
}

// Do not create one while holding the role's mutex: the constructor and the destructor both take
// it.
InUse::InUse(Role role) : role_(role) {
    State& s = state(role);
    std::lock_guard lock(s.mutex);
    ++s.in_use;
}

InUse::~InUse() {
    State& s = state(role_);
    std::lock_guard lock(s.mutex);
    --s.in_use;
    // Idle time starts when the use ends, so a long request does not count as idleness.
    s.last_used = Clock::now();
}

void set_idle_clock_for_tests(std::chrono::milliseconds tick, std::chrono::milliseconds minute) {
    g_tick_ms = tick.count();
    g_minute_ms = minute.count();
    // Without this the new tick would apply only after the current wait, 30 s by default.
    watch().wake.notify_all();
}

int engine_pid_for_tests(Role role) {
    State& s = state(role);
    std::lock_guard lock(s.mutex);
    return s.running ? s.running->process.pid() : -1;
}

// Gives the last count lines that are not blank, joined by newlines. A log that cannot be opened,
// or whose tail is not valid UTF-8, gives an empty string.
std::string log_tail(Role role, std::size_t count) {
    std::ifstream in(log_path(role), std::ios::binary);
    if (!in) return "";
    in.seekg(0, std::ios::end);
    auto size = static_cast<long long>(in.tellg());
    // Reads at most the last 16 KiB: a log of 20000 bytes is read from 3616. That cut can fall
    // inside a UTF-8 character, so leftover continuation bytes are dropped from the front.
    long long start = size > 16384 ? size - 16384 : 0;
    if (size < 0) start = 0;
    in.seekg(start);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t skip = 0;
    while (skip < text.size() && (static_cast<unsigned char>(text[skip]) & 0xC0) == 0x80) ++skip;
    text.erase(0, skip);
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return "";
    std::vector<std::string> lines;
    std::istringstream ss(text);
    for (std::string line; std::getline(ss, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!trim(line).empty()) lines.push_back(line);
    }
    std::string out;
    // With 30 lines and a count of 12 this starts at index 18; with fewer lines than asked for, at
    // 0.
    std::size_t from = lines.size() > count ? lines.size() - count : 0;
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (!out.empty()) out += "\n";
        out += lines[i];
    }
    return out;
}

// Runs the engine with --list-devices and returns the lines after its "Available devices" heading.
// The output goes to a temporary file, not a pipe, so the child cannot block on a full pipe while
// this loop only watches for its end. Any failure gives an empty list.
std::vector<std::string> available_devices(const fs::path& engine_path) {
    if (!installed(engine_path)) return {};
    FILE* tmp = std::tmpfile();
    if (!tmp) return {};
    connection::child::ProcessOptions o;
    o.working_dir = engine_path.parent_path();
    o.output_fd = ::fileno(tmp);
    if (auto libs = with_engine_libraries(engine_path)) o.env.emplace_back("LD_LIBRARY_PATH", *libs);
    auto p = Process::start({engine_path.string(), "--list-devices"}, o);
    if (!p) {
        std::fclose(tmp);
        return {};
    }
    // A listing that hangs gives no devices rather than a stuck test.
    auto deadline = Clock::now() + std::chrono::seconds(10);
    bool ended = false;
    while (Clock::now() < deadline) {
        if (!p->alive()) {
            ended = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Also ends a child that ran past the 10 s; its partial output is not read.
    p->kill_and_reap();
    std::string text;
    if (ended) {
        std::rewind(tmp);
        char buf[8192];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) text.append(buf, n);
    }
    std::fclose(tmp);
    text = lib::utf8_lossy(text);
    std::vector<std::string> out;
    bool seen = false;
    std::istringstream ss(text);
    for (std::string line; std::getline(ss, line);) {
        if (!seen) {
            auto b = line.find_first_not_of(" \t");
            if (b != std::string::npos && std::string_view(line).substr(b).starts_with("Available devices")) seen = true;
            continue;
        }
        std::string t = trim(line);
        // Only lines with a colon count as devices: "  Dev0: some name" is kept as "Dev0: some
        // name", and a remark without a colon is dropped.
        if (!t.empty() && t.find(':') != std::string::npos) out.push_back(t);
    }
    return out;
}

}  // namespace tazlo::ai::engine

namespace tazlo::lib {
// Names must match exactly, so "Optimizer" is refused.
Result<ai::engine::Role> FromJson<ai::engine::Role>::read(const Json& v) {
    if (!v.is_string()) return invalid_type(v, "a string");
    const auto& s = v.get_ref<const std::string&>();
    if (s == "suggestions") return ai::engine::Role::Suggestions;
    if (s == "optimizer") return ai::engine::Role::Optimizer;
    return fail(fmt::format("unknown variant `{}`, expected `suggestions` or `optimizer`", s));
}
}  // namespace tazlo::lib
