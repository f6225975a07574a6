#include "lib/startup.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>

#include <atomic>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>

#include "lib/paths.h"

namespace tazlo::lib::startup {

namespace fs = std::filesystem;

void prepare_display() {
    auto loads = [](const char* name) {
        void* h = ::dlopen(name, RTLD_LAZY | RTLD_LOCAL);
        if (!h) return false;
        ::dlclose(h);
        return true;
    };
    // Without a render node no graphics card draws: OpenGL is the processor's emulation of one.
    std::error_code ec;
    bool gpu = false;
    for (fs::directory_iterator it("/dev/dri", ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind("renderD", 0) == 0) gpu = true;
    apply_display_fallback(loads("libEGL.so.1") && loads("libGLESv2.so.2"), gpu);
}

void apply_display_fallback(bool graphics_libraries_load, bool gpu) {
    if (!graphics_libraries_load) {
        for (const char* var : {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"})
            if (!std::getenv(var)) ::setenv(var, "1", 0);
        return;
    }
    // The emulation starts a raster thread per processor and each frame waits
    // for all of them: on a busy machine a frame then waits for a dozen
    // threads to be scheduled, and typed keys queue behind the frames. Two
    // keep up there, and cost nothing a typist sees on a quiet one.
    if (gpu) return;
    if (!std::getenv("LP_NUM_THREADS")) ::setenv("LP_NUM_THREADS", kSoftwareRasterThreads, 0);
    // Frames handed over as DMA-BUF need a card to share them with; without
    // one that path draws with the emulation and copies every frame through
    // shared memory: a frame that changes a scrolling box takes several times
    // as long as through the web view's other path.
    if (!std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

namespace {

// Filled once by install_fatal_hook so the signal handler needs no allocation.
char g_crash_path[4096] = {0};
// Runs on every fatal way out, before the process ends (signal-safe).
std::atomic<void (*)() noexcept> g_on_fatal{nullptr};

void run_on_fatal() {
    if (auto f = g_on_fatal.load()) f();
}

std::string rfc3339_now() {
    auto now = std::chrono::system_clock::now();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(ns / 1000000000);
    long frac = static_cast<long>(ns % 1000000000);
    std::tm tm{};
    localtime_r(&secs, &tm);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &tm);
    long off = tm.tm_gmtoff;
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    return fmt::format("{}.{:09}{}{:02}:{:02}", date, frac, sign, off / 3600, (off % 3600) / 60);
}

std::string entry(std::string_view message, std::string_view file, unsigned line, unsigned column) {
    return fmt::format("[{}] panicked at {}:{}:{}:\n{}\n", rfc3339_now(), source_name(file), line, column, message);
}

void append_entry(const std::string& text) {
    if (!g_crash_path[0]) return;
    int fd = ::open(g_crash_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ssize_t n = ::write(fd, text.data(), text.size());
    (void)n;
    ::close(fd);
}

void write_entry(const std::string& text) {
    append_entry(text);
    std::string echo = text + "\n";
    ssize_t n = ::write(STDERR_FILENO, echo.data(), echo.size());
    (void)n;
}

void on_terminate() {
    std::string what = "terminate called without an active exception";
    if (auto e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            what = ex.what();
        } catch (...) {
            what = "unknown exception";
        }
    }
    write_entry(entry(what, "<runtime>", 0, 0));
    run_on_fatal();
    std::_Exit(101);
}

void on_signal(int sig) {
    // Best effort from a signal handler: the process is going down anyway.
    const char* name = sig == SIGSEGV ? "SIGSEGV" : sig == SIGBUS ? "SIGBUS" : sig == SIGFPE ? "SIGFPE"
                     : sig == SIGILL ? "SIGILL" : sig == SIGABRT ? "SIGABRT" : "signal";
    write_entry(entry(fmt::format("fatal signal {}", name), "<signal>", 0, 0));
    run_on_fatal();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// The crash log's path, for a fatal error before the hook was installed.
void record_crash_path() {
    if (g_crash_path[0]) return;
    fs::path dir = paths::log_dir();
    (void)paths::create_private_dir(dir);
    std::string path = (dir / "crash.log").string();
    if (path.size() < sizeof g_crash_path) std::memcpy(g_crash_path, path.c_str(), path.size() + 1);
}

}  // namespace

void on_fatal(void (*hook)() noexcept) { g_on_fatal = hook; }

void install_fatal_hook() {
    fs::path dir = paths::log_dir();
    (void)paths::create_private_dir(dir);
    std::string path = (dir / "crash.log").string();
    if (path.size() < sizeof g_crash_path) std::memcpy(g_crash_path, path.c_str(), path.size() + 1);
    std::set_terminate(on_terminate);
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(sig, &sa, nullptr);
}

std::string_view source_name(std::string_view file) {
    auto at = file.rfind("/src/");
    if (at != std::string_view::npos) return file.substr(at + 1);
    if (file.starts_with("src/")) return file;
    auto slash = file.rfind('/');
    return slash == std::string_view::npos ? file : file.substr(slash + 1);
}

void start_failed(std::string_view message, int status, SourcePlace where) {
    record_crash_path();
    append_entry(entry(message, where.file_name(), where.line(), where.column()));
    std::string line = fmt::format("tazlo-community: {}\n", message);
    ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    (void)n;
    run_on_fatal();
    std::_Exit(status);
}

void record_fatal(std::string_view message, SourcePlace where) {
    record_crash_path();
    write_entry(entry(message, where.file_name(), where.line(), where.column()));
}

void fatal(std::string_view message, int status, SourcePlace where) {
    record_fatal(message, where);
    run_on_fatal();
    std::_Exit(status);
}

}  // namespace tazlo::lib::startup
