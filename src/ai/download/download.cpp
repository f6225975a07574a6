/*
 * Downloads a model file over HTTPS, trying each address in turn, and installs it only when its
 * size and SHA-256 digest match. download checks the request and claims the single running slot,
 * fetch walks the addresses, and from_url makes one attempt, with curl calling on_body and
 * on_progress during the transfer. Bytes go to a .part file that later attempts continue, and the
 * digest is computed along the way, so the finished file need not be read again. CANCEL is the
 * flag through which another thread stops the transfer.
 */
#include "ai/download/download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "ai/engine/engine.h"
#include "ai/engine/http.h"
#include "connection/child/child.h"
#include "diagnostics/diagnostics.h"

#ifndef TAZLO_AI_MODEL_HUB_CA
#define TAZLO_AI_MODEL_HUB_CA ""
#endif

namespace tazlo::ai::download {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Digest::Impl {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    Impl() { EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr); }
    ~Impl() { EVP_MD_CTX_free(ctx); }
};
Digest::Digest() : impl_(std::make_unique<Impl>()) {}
Digest::~Digest() = default;
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;
// The byte count is kept beside the hash, so a digest of a partial file also tells where to
// resume.
void Digest::feed(const void* data, std::size_t n) {
    EVP_DigestUpdate(impl_->ctx, data, n);
    bytes_ += n;
}
// Closes the hash, so it is called once, after the last feed; a new Digest is needed to hash
// anything more.
std::string Digest::finish_hex() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(impl_->ctx, md, &len);
    return hex(std::span<const unsigned char>(md, len));
}

// Accepts a plain file name ending in .gguf in either case. Separators, colons and a leading dot
// are refused, since the name is appended to the model folder: "m.GGUF" passes, while "../m.gguf"
// and ".gguf" do not.
bool valid_name(std::string_view name) {
    if (name.empty() || name.front() == '.') return false;
    if (name.find_first_of("/\\:") != std::string_view::npos) return false;
    if (name.find('\0') != std::string_view::npos) return false;
    // Keeps size() - 5 below from wrapping around for a short name.
    if (name.size() < 5) return false;
    std::string tail(name.substr(name.size() - 5));
    for (auto& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".gguf";
}

// Writes two lower-case digits for each byte, high half first: 0xAF gives "af". The digest
// comparison relies on the lower case.
std::string hex(std::span<const unsigned char> bytes) {
    static const char* d = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out.push_back(d[b >> 4]);
        out.push_back(d[b & 15]);
    }
    return out;
}

// Returns the digest still open, so from_url can go on feeding it the rest of a download, while
// fetch finishes it straight away for a complete file.
Result<Digest> sha256_of(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(connection::child::os_error(errno));
    Digest d;
    std::vector<unsigned char> buf(1 << 20);
    for (;;) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because close may change errno.
            int e = errno;
            ::close(fd);
            return fail(connection::child::os_error(e));
        }
        if (n == 0) break;
        d.feed(buf.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return d;
}

namespace client {
namespace {
std::mutex g_hooks_mutex;
TestHooks g_hooks;
}  // namespace
void set_test_hooks(const TestHooks& hooks) {
    std::lock_guard lock(g_hooks_mutex);
    g_hooks = hooks;
}
// Returns a copy, so an attempt keeps the same settings even if they are replaced meanwhile.
TestHooks hooks() {
    std::lock_guard lock(g_hooks_mutex);
    return g_hooks;
}
}  // namespace client

namespace {

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// One address: Ok(true) installed, Ok(false) a digest mismatch (line added).
struct Attempt {
    std::string message;       // m, when the address failed
    // The line for errors has already been added, so fetch adds no second one.
    bool mismatch = false;
    bool installed = false;
};

// The state of one attempt, handed to both curl callbacks. from_url fills it by position, so the
// order of the fields matters.
struct Transfer {
    const ModelDownload* model;
    const lib::Channel* events;
    CURL* curl;
    fs::path part;
    std::string url;
    Digest digest;
    // Counts the whole file so far, including bytes kept from an earlier attempt.
    std::uint64_t received = 0;
    int fd = -1;
    bool accepted = false;
    // The reason to stop, set by a callback; once set, it takes precedence over curl's own error.
    std::optional<std::string> m;
    Clock::time_point last_event;
};

// Status check and opening of the partial file, at the first piece of the body.
bool accept(Transfer& t) {
    long status = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
        t.m = "HTTP " + engine::http::status_text(status);
        return false;
    }
    // Only a 206 reply continues the partial file. With 300 bytes on disk and a 200 reply the
    // server is sending the file from the start, so the digest and count are reset and the file is
    // truncated; appending would duplicate the beginning.
    bool resume = status == 206 && t.received > 0;
    if (!resume) {
        t.digest = Digest();
        t.received = 0;
    }
    t.fd = ::open(t.part.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (resume ? O_APPEND : O_TRUNC), 0666);
    if (t.fd < 0) {
        t.m = connection::child::os_error(errno);
        return false;
    }
    t.accepted = true;
    t.events->send(Json{{"kind", "started"}, {"url", t.url}, {"received", t.received}, {"total", t.model->size}});
    t.last_event = Clock::now();
    return true;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    // curl takes a return value other than this length as a failure and ends the transfer.
    std::size_t len = size * n;
    // Nothing is written before the status is accepted, so an error page never ends up in the
    // partial file.
    if (!t.accepted && !accept(t)) return CURL_WRITEFUNC_ERROR;
    if (CANCEL.load()) {
        t.m = "cancelled";
        return CURL_WRITEFUNC_ERROR;
    }
    std::size_t off = 0;
    while (off < len) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        ssize_t w = ::write(t.fd, data + off, len - off);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) {
            t.m = fmt::format("Writing {} failed (is the disk full?): {}", t.part.string(),
                              connection::child::os_error(errno));
            return CURL_WRITEFUNC_ERROR;
        }
        off += static_cast<std::size_t>(w);
    }
    t.digest.feed(data, len);
    t.received += len;
    // The oversized partial file stays on disk here; the next attempt sees that it is longer than
    // the model and removes it.
    if (t.received > t.model->size) {
        t.m = fmt::format("The server sent more than the file's {} bytes.", t.model->size);
        return CURL_WRITEFUNC_ERROR;
    }
    // Limits progress events to about four a second, however small the pieces are.
    if (Clock::now() - t.last_event >= std::chrono::milliseconds(250)) {
        t.events->send(Json{{"kind", "progress"}, {"received", t.received}, {"total", t.model->size}});
        t.last_event = Clock::now();
    }
    return len;
}

// A stalled transfer gets no write calls: the cancel is seen here too.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    if (CANCEL.load()) {
        t.m = "cancelled";
        // A non-zero value makes curl abort the transfer.
        return 1;
    }
    return 0;
}

// Makes one attempt at one address, continuing the partial file if there is one. The outcome is
// installed, a mismatch already recorded in errors, or a message; a failure to save the finished
// file goes to fatal, because another address would not help.
Attempt from_url(const fs::path& folder, const ModelDownload& model, const std::string& expected,
                 const std::string& url, const lib::Channel& events, std::vector<std::string>& errors,
                 Status& fatal) {
    // Set up once, on the first attempt, and before curl_easy_init is called.
    static CurlGlobal global;
    Attempt a;
    fs::path part = folder / (model.file + ".part");
    fs::path final_path = folder / model.file;
    Transfer t{&model, &events, nullptr, part, url, Digest(), 0, -1, false, std::nullopt, Clock::now()};
    std::error_code ec;
    if (fs::is_regular_file(part, ec)) {
        // The kept bytes are hashed again, since the final digest must cover the entire file and
        // no hash state is saved between attempts.
        auto d = sha256_of(part);
        if (!d) {
            a.message = d.message();
            return a;
        }
        t.received = d->bytes();
        t.digest = std::move(d).value();
        if (t.received > model.size) {
            fs::remove(part, ec);
            t.digest = Digest();
            t.received = 0;
        }
    }
    std::unique_ptr<CURL, void (*)(CURL*)> easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) {
        a.message = "the HTTP client could not be created";
        return a;
    }
    CURL* c = easy.get();
    t.curl = c;
    auto hooks = client::hooks();
    char err[CURL_ERROR_SIZE] = "";
    std::string range = fmt::format("{}-", t.received);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    // Redirects are followed, but not from HTTPS to another protocol.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 20L);
    // Together with the next option, gives up when the speed stays below 1 byte per second for the
    // stall time; there is no limit on the total time.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(hooks.stall.count()));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // the build may name the hub's own trust anchor (a private mirror)
    const std::string ca = hooks.ca_file.empty() ? std::string(TAZLO_AI_MODEL_HUB_CA) : hooks.ca_file;
    if (!ca.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, "tazlo-community/" TAZLO_VERSION);
    // Keeps curl from using signals for timeouts, which matters in a program with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, err);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 512L * 1024);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    // Asks for the remainder only: with 300 bytes kept the range is "300-", which starts at the
    // 301st byte.
    if (t.received > 0) curl_easy_setopt(c, CURLOPT_RANGE, range.c_str());
    CURLcode rc = curl_easy_perform(c);
    // An empty body never reached the write callback.
    if (rc == CURLE_OK && !t.accepted && !t.m) accept(t);
    auto close_part = [&] {
        if (t.fd >= 0) ::close(t.fd);
        t.fd = -1;
    };
    // When a callback stopped the transfer, curl reports only a generic abort or write error, so
    // the callback's reason is kept.
    if (!t.m && rc != CURLE_OK) {
        std::string own = err[0] ? std::string(err) : std::string(curl_easy_strerror(rc));
        if (t.accepted) t.m = own;
        else t.m = diagnostics::error_chain({own, curl_easy_strerror(rc)});
    }
    if (t.m) {
        close_part();
        a.message = *t.m;
        return a;
    }
    // Sent outside the 250 ms limit, so the last figure is reported as well.
    events.send(Json{{"kind", "progress"}, {"received", t.received}, {"total", model.size}});
    // A short file is kept, and the next attempt resumes it.
    if (t.received != model.size) {
        close_part();
        a.message = fmt::format("The download stopped at {} of {} bytes; try again to continue it.", t.received,
                                model.size);
        return a;
    }
    close_part();
    events.send(Json{{"kind", "verifying"}});
    std::string digest = t.digest.finish_hex();
    if (digest != expected) {
        // Bytes with a wrong digest must go, or the next attempt would resume from them and fail
        // again.
        fs::remove(part, ec);
        errors.push_back(fmt::format("{}: the file is not the expected one (SHA-256 {}); it was deleted.", url, digest));
        a.mismatch = true;
        return a;
    }
    fs::remove(final_path, ec);
    fs::rename(part, final_path, ec);
    if (ec) {
        fatal = fail(fmt::format("The model cannot be saved as {}: {}", final_path.string(), ec.message()));
        return a;
    }
    a.installed = true;
    return a;
}

// Upper-case digits pass too; fetch lowers them before comparing.
bool hex64(std::string_view s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

// Returns the path of the installed file, or one error listing why each address failed. A file
// already in place with the right size and digest is used without any download.
Result<std::string> fetch(const fs::path& folder, const ModelDownload& model, std::string_view label,
                          const lib::Channel& events) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec && !fs::is_directory(folder))
        return fail(fmt::format("The {} folder {} cannot be created: {}", label, folder.string(), ec.message()));
    std::string expected = model.sha256;
    for (auto& ch : expected) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    fs::path final_path = folder / model.file;
    // The cheap size test comes first, so a file of the wrong length is not hashed.
    if (fs::is_regular_file(final_path, ec) && fs::file_size(final_path, ec) == model.size && !ec) {
        events.send(Json{{"kind", "verifying"}});
        TAZLO_TRY(auto d, sha256_of(final_path));
        if (d.finish_hex() == expected) return final_path.string();
    }
    std::vector<std::string> errors;
    // The addresses share one partial file, so the second can continue where the first broke off.
    for (const auto& url : model.urls) {
        Status fatal;
        auto a = from_url(folder, model, expected, url, events, errors, fatal);
        if (!fatal) return std::move(fatal).error();
        if (a.installed) return final_path.string();
        if (a.mismatch) continue;
        // A cancel ends the whole download instead of moving on to the next address.
        if (a.message == "cancelled") return fail("cancelled");
        errors.push_back(fmt::format("{}: {}", url, a.message));
    }
    std::string text = fmt::format("The {} could not be downloaded.\n", label);
    for (std::size_t i = 0; i < errors.size(); ++i) text += (i ? "\n" : "") + errors[i];
    return fail(text);
}

Result<std::string> download(const ModelDownload& model, const lib::Channel& events) {
    if (!valid_name(model.file)) return fail(fmt::format("{} is not a model file name.", model.file));
    // A digest that cannot match would waste gigabytes.
    if (!hex64(model.sha256)) return fail(fmt::format("{} is not a SHA-256 digest (64 hexadecimal digits).", model.sha256));
    // exchange tests and claims the slot in one step, so two callers cannot both start and write
    // to the same partial file.
    if (RUNNING.exchange(true)) return fail("A model is being downloaded already.");
    // Cleared only after the slot is claimed: this drops a cancel left over from earlier, and a
    // refused second call cannot erase one meant for the running download.
    CANCEL = false;
    auto r = fetch(engine::default_model_dir(), model, "model", events);
    RUNNING = false;
    return r;
}

}  // namespace tazlo::ai::download
