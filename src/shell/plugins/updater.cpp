// The updater plugin: asks the configured feed whether a newer version
// exists, downloads it and installs it only when its signature verifies
// against the configured public key.
#include <curl/curl.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "diagnostics/diagnostics.h"
#include "lib/runtime.h"
#include "shell/plugins/args.h"
#include "shell/policy/signature.h"

namespace tazlo::shell::plugins {

namespace {

constexpr std::size_t kMaxFeed = 1 << 20;
constexpr std::size_t kMaxDownload = std::size_t(1) << 30;

struct Found {
    std::string version, url, signature;
};

struct State {
    std::mutex m;
    std::optional<Found> found;
    std::optional<std::string> verified;  // downloaded bytes whose signature holds
} g_state;

size_t on_data(char* p, size_t size, size_t n, void* user) {
    auto* buf = static_cast<std::pair<std::string*, std::size_t>*>(user);
    if (buf->first->size() + size * n > buf->second) return 0;
    buf->first->append(p, size * n);
    return size * n;
}

Result<std::string> https_get(const std::string& url, long timeout_s, std::size_t limit) {
    if (url.rfind("https://", 0) != 0) return fail(fmt::format("Updates are fetched over HTTPS only, not from {}.", url));
    CURL* curl = curl_easy_init();
    if (!curl) return fail("The update check could not start.");
    std::string body;
    std::pair<std::string*, std::size_t> sink{&body, limit};
    char err[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_s);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, std::min(timeout_s, 10L));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, err);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "tazlo-community/" TAZLO_VERSION);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK)
        return fail(fmt::format("{} could not be reached: {}", url, err[0] ? err : curl_easy_strerror(rc)));
    if (status != 200) return fail(fmt::format("{} answered with HTTP status {}.", url, status));
    return body;
}

// Semantic version order of "major.minor.patch" (a leading "v" allowed).
int compare_versions(const std::string& a, const std::string& b) {
    auto parts = [](const std::string& v) {
        const char* s = v.c_str();
        if (*s == 'v' || *s == 'V') ++s;
        unsigned x[3] = {0, 0, 0};
        std::sscanf(s, "%u.%u.%u", &x[0], &x[1], &x[2]);
        return std::array<unsigned, 3>{x[0], x[1], x[2]};
    };
    auto pa = parts(a), pb = parts(b);
    return pa < pb ? -1 : pa > pb ? 1 : 0;
}

Result<Json> check_now(long timeout_s) {
    const auto& cfg = shell().context().config.updater;
    if (cfg.endpoints.empty()) return fail("No update address is configured.");
    std::string last_error;
    for (const auto& url : cfg.endpoints) {
        auto body = https_get(url, timeout_s, kMaxFeed);
        if (!body) {
            last_error = body.message();
            continue;
        }
        Json feed = Json::parse(*body, nullptr, false);
        if (!feed.is_object() || !feed.contains("version") || !feed["version"].is_string())
            return fail(fmt::format("The update feed at {} is not valid.", url));
        std::string version = feed["version"].get<std::string>();
        std::string current = shell().context().package.version;
        if (compare_versions(version, current) <= 0) return Json(nullptr);
        const Json platforms = feed.value("platforms", Json::object());
        const Json target = platforms.value("linux-x86_64", Json::object());
        Found f{version, target.value("url", std::string()), target.value("signature", std::string())};
        if (f.url.empty() || f.signature.empty())
            return fail(fmt::format("The update {} offers nothing for this system.", version));
        {
            std::lock_guard lock(g_state.m);
            g_state.found = f;
            g_state.verified.reset();
        }
        return Json{{"available", true},
                    {"version", version},
                    {"currentVersion", current},
                    {"date", feed.value("pub_date", Json(nullptr))},
                    {"body", feed.value("notes", Json(nullptr))}};
    }
    return fail(fmt::format("The update check failed: {}", last_error));
}

Result<Json> download_now(long timeout_s) {
    std::optional<Found> f;
    {
        std::lock_guard lock(g_state.m);
        f = g_state.found;
    }
    if (!f) return fail("There is no update to download: check for updates first.");
    TAZLO_TRY(auto bytes, https_get(f->url, timeout_s, kMaxDownload));
    const auto& key = shell().context().config.updater.pubkey;
    TAZLO_CHECK(policy::verify_update_signature(
        key, f->signature, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
    std::lock_guard lock(g_state.m);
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
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return fail("The program cannot find its own file to replace.");
    self[n] = '\0';
    std::filesystem::path target(self);
    std::filesystem::path tmp = target;
    tmp += ".update";
    {
        FILE* out = std::fopen(tmp.c_str(), "wb");
        if (!out) return fail(fmt::format("The update cannot be written next to {}.", target.string()));
        bool ok = std::fwrite(bytes->data(), 1, bytes->size(), out) == bytes->size();
        ok = std::fclose(out) == 0 && ok;
        if (!ok) {
            std::filesystem::remove(tmp);
            return fail(fmt::format("The update cannot be written next to {}.", target.string()));
        }
    }
    std::error_code ec;
    std::filesystem::permissions(tmp, std::filesystem::perms(0755), ec);
    std::filesystem::rename(tmp, target, ec);
    if (ec) {
        std::filesystem::remove(tmp);
        return fail(fmt::format("The update cannot replace {}: {}", target.string(), ec.message()));
    }
    diagnostics::log("INFO", "update installed; it takes effect at the next start");
    return Json(nullptr);
}

long timeout_of(const PluginCall& call, long fallback) {
    if (call.args.contains("timeout") && call.args["timeout"].is_number()) {
        double t = call.args["timeout"].get<double>();
        // Milliseconds from the page; at least one second.
        return std::max(1L, static_cast<long>(t / 1000));
    }
    return fallback;
}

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
    off_thread(std::move(reply), [t]() -> Result<Json> {
        TAZLO_TRY(auto d, download_now(t));
        (void)d;
        return install_now();
    });
}

}  // namespace

void register_updater(Shell& s) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    s.add_plugin("plugin:updater|check", check);
    s.add_plugin("plugin:updater|download", download);
    s.add_plugin("plugin:updater|install", install);
    s.add_plugin("plugin:updater|download_and_install", download_and_install);
}

}  // namespace tazlo::shell::plugins
