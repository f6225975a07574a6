/*
 * Carries an update from the feed to the replaced executable. check_feed reads the feed and yields
 * an offer when its version is newer, download_verified fetches the offered artifact and checks
 * its signature, and install_file puts the bytes in place. Both fetches go through https_get,
 * which holds the body in memory under a size limit. install_file does no checking of its own, so
 * it must be given the bytes that download_verified returned.
 */
#include "shell/policy/update.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <span>

#include "lib/json.h"
#include "shell/policy/signature.h"

namespace tazlo::shell::policy {

namespace fs = std::filesystem;

namespace {

// 1 MiB for the feed and 1 GiB for the artifact; the limits bound memory, as bodies are collected
// in a string.
constexpr std::size_t kMaxFeed = 1 << 20;
constexpr std::size_t kMaxDownload = std::size_t(1) << 30;

// `user` is the pair of target string and limit set up in https_get. Returning fewer bytes than
// were offered makes curl abort the transfer, so a body over the limit ends as an error and is
// never passed on cut short.
size_t on_data(char* p, size_t size, size_t n, void* user) {
    auto* buf = static_cast<std::pair<std::string*, std::size_t>*>(user);
    if (buf->first->size() + size * n > buf->second) return 0;
    buf->first->append(p, size * n);
    return size * n;
}

}  // namespace

// Parts compare as numbers, so "1.10.0" is newer than "1.9.3". Parts that are not given stay 0:
// "v1.2" equals "1.2.0".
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

Result<std::string> https_get(const std::string& url, const std::string& ca_file, long timeout_s, std::size_t limit) {
    if (url.rfind("https://", 0) != 0) return fail(fmt::format("Updates are fetched over HTTPS only, not from {}.", url));
    static std::once_flag init;
    // curl's global setup must run once, before the first handle is made; call_once holds even
    // when several threads fetch at the same time.
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (!curl) return fail("The update check could not start.");
    std::string body;
    std::pair<std::string*, std::size_t> sink{&body, limit};
    // curl writes into this buffer during the transfer, so it has to outlive the handle.
    char err[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_s);
    // A dead host is given up after at most 10 seconds: a timeout of 30 connects within 10, a
    // timeout of 5 within 5.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, std::min(timeout_s, 10L));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, err);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "tazlo-community/" TAZLO_VERSION);
    // Keeps curl from using signals for its timeouts, which would disturb a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    // Read before the cleanup, which frees the handle; cleaning up ahead of the error checks
    // covers every return below.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) {
        std::string why = err[0] ? err : curl_easy_strerror(rc);
        // The interface picks its advice by these words.
        if (rc == CURLE_COULDNT_RESOLVE_HOST) why = "dns error: " + why;
        if (rc == CURLE_COULDNT_CONNECT) why = "connect error: " + why;
        if (rc == CURLE_OPERATION_TIMEDOUT) why = "timed out: " + why;
        return fail(fmt::format("error sending request for url ({}): {}", url, why));
    }
    // curl reports success for an error page such as a 404 as well, so the status needs its own
    // test. Redirects have been followed by now.
    if (status != 200) return fail(fmt::format("{} answered with HTTP status {}.", url, status));
    return body;
}

// Three outcomes: a failure for an unreachable or malformed feed, an empty optional when there is
// nothing newer, and otherwise a complete offer. The signature is only carried along here;
// download_verified checks it.
Result<std::optional<UpdateOffer>> check_feed(const UpdateSource& src, const std::string& current, long timeout_s) {
    TAZLO_TRY(auto body, https_get(src.feed, src.ca_file, timeout_s, kMaxFeed));
    // With exceptions off, a text that is not JSON gives a discarded value, which the is_object
    // test turns away.
    Json feed = Json::parse(body, nullptr, false);
    if (!feed.is_object() || !feed.contains("version") || !feed["version"].is_string())
        return fail(fmt::format("The update feed at {} is not valid.", src.feed));
    UpdateOffer offer;
    offer.version = feed["version"].get<std::string>();
    offer.current_version = current;
    // Compared before the platform entry is read, so a feed without an artifact for this system is
    // no error while the program is up to date.
    if (compare_versions(offer.version, current) <= 0) return std::optional<UpdateOffer>{};
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = feed.find(key);
        if (it == feed.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    offer.date = text("pub_date");
    offer.body = text("notes");
    const Json platforms = feed.value("platforms", Json::object());
    // value() throws on anything but an object, hence the test first; a missing or odd entry ends
    // as an empty url and the failure below.
    const Json target = platforms.is_object() ? platforms.value("linux-x86_64", Json::object()) : Json::object();
    if (target.is_object()) {
        if (auto u = target.find("url"); u != target.end() && u->is_string()) offer.url = u->get<std::string>();
        if (auto s = target.find("signature"); s != target.end() && s->is_string())
            offer.signature = s->get<std::string>();
    }
    if (offer.url.empty() || offer.signature.empty())
        return fail(fmt::format("The update {} offers nothing for this system.", offer.version));
    if (offer.url.rfind("https://", 0) != 0)
        return fail(fmt::format("Updates are fetched over HTTPS only, not from {}.", offer.url));
    return std::optional<UpdateOffer>(std::move(offer));
}

// The artifact is verified in memory, and the same bytes are returned, so nothing is read again
// between check and installation.
Result<std::string> download_verified(const UpdateSource& src, const UpdateOffer& offer, long timeout_s) {
    TAZLO_TRY(auto bytes, https_get(offer.url, src.ca_file, timeout_s, kMaxDownload));
    TAZLO_CHECK(verify_update_signature(
        src.pubkey, offer.signature,
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
    return bytes;
}

Status install_file(const std::string& bytes, const fs::path& target) {
    // In the target's own folder, as rename cannot cross file systems: "/opt/x/app" is written as
    // "/opt/x/app.update".
    fs::path tmp = target;
    tmp += ".update";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    if (fd < 0) return fail(fmt::format("The update cannot be written next to {}: {}", target.string(), std::strerror(errno)));
    std::size_t done = 0;
    // write may take fewer bytes than asked or be interrupted by a signal; `done` marks where the
    // next attempt goes on.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Kept because close and unlink may overwrite errno.
            int e = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            return fail(fmt::format("The update cannot be written next to {}: {}", target.string(), std::strerror(e)));
        }
        done += static_cast<std::size_t>(n);
    }
    // The new file is on disk before it takes the old one's name.
    bool synced = ::fsync(fd) == 0;
    // errno again saved first. The explicit fchmod makes the mode 0755 even where the umask
    // reduced it on creation or a leftover file had another one.
    int e = errno;
    ::fchmod(fd, 0755);
    ::close(fd);
    if (!synced) {
        ::unlink(tmp.c_str());
        return fail(fmt::format("The update cannot be written next to {}: {}", target.string(), std::strerror(e)));
    }
    // rename swaps the name in one step: whoever opens the target sees the old file or the new
    // one, never a half-written one. On failure the old file is untouched.
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        e = errno;
        ::unlink(tmp.c_str());
        return fail(fmt::format("The update cannot replace {}: {}", target.string(), std::strerror(e)));
    }
    // Syncing the folder makes the rename itself last through a power loss. It is best effort,
    // since the new file is already in place.
    int dir = ::open(target.parent_path().empty() ? "." : target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace tazlo::shell::policy
