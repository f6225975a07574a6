// The updater plugin: asks the configured feed whether a newer version
// exists, downloads it and installs it only when its signature verifies
// against the configured public key.
#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "diagnostics/diagnostics.h"
#include "lib/runtime.h"
#include "shell/plugins/args.h"
#include "shell/policy/update.h"

namespace tazlo::shell::plugins {

namespace {

// Carries the update from one command to the next: a check fills found, a download turns it into
// verified, and an install uses verified. The commands run in separate tasks, so both fields are
// touched only under m.
struct State {
    std::mutex m;
    std::optional<policy::UpdateOffer> found;
    std::optional<std::string> verified;  // downloaded bytes whose signature holds
} g_state;

// Only the first configured endpoint is used. With none, the feed is an empty string, which
// check_now refuses before any request is made.
policy::UpdateSource source() {
    const auto& cfg = shell().context().config.updater;
    return {cfg.endpoints.empty() ? std::string() : cfg.endpoints.front(), cfg.pubkey, ""};
}

Result<Json> check_now(long timeout_s) {
    auto src = source();
    if (src.feed.empty()) return fail("No update address is configured.");
    TAZLO_TRY(auto offer, policy::check_feed(src, shell().context().package.version, timeout_s));
    // JSON null tells the page that there is nothing newer; only a real offer goes on to the
    // shared state.
    if (!offer) return Json(nullptr);
    {
        std::lock_guard lock(g_state.m);
        g_state.found = offer;
        // Bytes fetched for an earlier offer do not belong to this one, so install asks for a new
        // download.
        g_state.verified.reset();
    }
    auto opt = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
    return Json{{"available", true},
                {"version", offer->version},
                {"currentVersion", offer->current_version},
                {"date", opt(offer->date)},
                {"body", opt(offer->body)}};
}

Result<Json> download_now(long timeout_s) {
    std::optional<policy::UpdateOffer> f;
    {
        // The offer is copied so that the lock is not held during the download, which may take
        // minutes.
        std::lock_guard lock(g_state.m);
        f = g_state.found;
    }
    if (!f) return fail("There is no update to download: check for updates first.");
    TAZLO_TRY(auto bytes, policy::download_verified(source(), *f, timeout_s));
    std::lock_guard lock(g_state.m);
    // Reached only when download_verified succeeded; a failed download has returned above and
    // leaves the stored bytes as they were.
    g_state.verified = std::move(bytes);
    return Json(nullptr);
}

Result<Json> install_now() {
    std::optional<std::string> bytes;
    {
        std::lock_guard lock(g_state.m);
        bytes = g_state.verified;
    }
    if (!bytes) return fail("There is no verified update to install: download it first.");
    char self[4096];
    // readlink writes no terminating NUL and returns the length, so one byte of the buffer is kept
    // back for the terminator set below.
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return fail("The program cannot find its own file to replace.");
    self[n] = '\0';
    TAZLO_CHECK(policy::install_file(*bytes, std::filesystem::path(self)));
    diagnostics::log("INFO", "update installed; it takes effect at the next start");
    return Json(nullptr);
}

// The fallback is in seconds already, while the page's value is divided and cut: 45000 gives 45,
// 2999 gives 2, and 500 gives 0, which is raised to 1.
long timeout_of(const PluginCall& call, long fallback) {
    if (call.args.contains("timeout") && call.args["timeout"].is_number()) {
        double t = call.args["timeout"].get<double>();
        // Milliseconds from the page; at least one second.
        return std::max(1L, static_cast<long>(t / 1000));
    }
    return fallback;
}

// Moves the reply and the work into a spawned task, so the handler returns without waiting. The
// work must capture by value: handlers read the timeout out of call first, and nothing refers to
// call afterwards.
template <class F>
void off_thread(Reply reply, F f) {
    lib::runtime::spawn([reply = std::move(reply), f = std::move(f)]() mutable {
        reply(lib::runtime::block_in_place(f));
    });
}

void check(const PluginCall& call, Reply reply) {
    long t = timeout_of(call, 30);
    off_thread(std::move(reply), [t] { return check_now(t); });
}

void download(const PluginCall& call, Reply reply) {
    long t = timeout_of(call, 600);
    off_thread(std::move(reply), [t] { return download_now(t); });
}

void install(const PluginCall&, Reply reply) {
    off_thread(std::move(reply), [] { return install_now(); });
}

void download_and_install(const PluginCall& call, Reply reply) {
    long t = timeout_of(call, 600);
    // A failed download returns its own error here and install_now is not reached. The timeout
    // bounds the download only; install_now then takes the bytes from the shared state.
    off_thread(std::move(reply), [t]() -> Result<Json> {
        TAZLO_TRY(auto d, download_now(t));
        (void)d;
        return install_now();
    });
}

}  // namespace

void register_updater(Shell& s) {
    s.add_plugin("plugin:updater|check", check);
    s.add_plugin("plugin:updater|download", download);
    s.add_plugin("plugin:updater|install", install);
    s.add_plugin("plugin:updater|download_and_install", download_and_install);
}

}  // namespace tazlo::shell::plugins
