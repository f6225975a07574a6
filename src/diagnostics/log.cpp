/*
 * Keeps the application log, offers crash text the user has not yet seen, and gathers both into a
 * report. Messages pass through append_log, which rotates the file, redacts secrets and writes one
 * line. The crash offer is a pair: crash_report_pending returns what lies beyond the byte offset
 * in crash.seen, and crash_report_acknowledge moves that offset to the end of crash.log. No state
 * is held in memory between calls; it all lives in the files of the log folder. The remaining
 * functions word a failed network request.
 */
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "diagnostics/diagnostics.h"
#include "lib/json_shape.h"
#include "lib/paths.h"
#include "lib/secret_keys.h"
#include "lib/utf8.h"

namespace tazlo::diagnostics {

namespace fs = std::filesystem;

namespace {

std::string local_time_millis() {
    auto now = std::chrono::system_clock::now();
    auto secs = std::chrono::system_clock::to_time_t(now);
    // Seconds and milliseconds come from the same reading of the clock, so they cannot disagree.
    // The remainder is padded to three digits: 7 ms is written as .007.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&secs, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return fmt::format("{}.{:03}", buf, ms);
}

std::string_view trim_end(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

}  // namespace

// Creates the folder if needed, rotates, then appends one line. Each step that fails returns the
// system's text for the error.
Status append_log(const fs::path& dir, std::string_view level, std::string_view message) {
    TAZLO_CHECK(create_private_dir(dir));
    fs::path file = dir / "tazlo.log";
    struct stat st {};
    // The size is tested before writing, so the file can pass the limit by its last line and is
    // rotated by the next call. If stat fails, as on the first run, nothing is rotated.
    if (::stat(file.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= kRotateBytes) {
        fs::path old = dir / "tazlo.log.1";
        // Renaming replaces an earlier tazlo.log.1, so at most one old file is kept.
        if (::rename(file.c_str(), old.c_str()) != 0) return fail(std::strerror(errno));
    }
    // Log lines may hold SQL errors and object names: private to the user.
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return fail(std::strerror(errno));
    std::string upper(level);
    // toupper is defined only for unsigned char values and EOF, hence the cast for bytes above
    // 127.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Statements and connection texts in messages keep no password on disk.
    std::string line =
        fmt::format("[{}] {} {}\n", local_time_millis(), upper, lib::redact_secrets(trim_end(message)));
    // Server texts and file names reach the log too: the file stays UTF-8.
    lib::make_utf8(line);
    // The whole line goes out in one write on a descriptor opened for appending, so it is placed
    // at the current end of the file even if another writer has added to it.
    ssize_t n = ::write(fd, line.data(), line.size());
    // Saved at once, because close may change errno.
    int err = errno;
    ::close(fd);
    if (n < 0) return fail(std::strerror(err));
    return {};
}

void log(std::string_view level, std::string_view message) { (void)append_log(log_dir(), level, message); }

namespace {

// Leaves out untouched when it returns false. An empty file is a success with an empty text: the
// failed insertion marks the string stream, while only the file's own state is tested.
bool read_file(const fs::path& path, std::string& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream ss;
    ss << f.rdbuf();
    if (f.bad()) return false;
    out = ss.str();
    return true;
}

}  // namespace

// Returns the last n lines joined by newlines, without one at the end. For "a\nb\n" and n = 1 the
// result is "b", as the final newline does not open another line.
std::string tail(const fs::path& path, std::size_t n) {
    std::string bytes;
    if (!read_file(path, bytes)) return "";
    // The line views below point into this string, so it must live until the result is built.
    std::string text = lib::utf8_lossy(bytes);
    std::vector<std::string_view> lines;
    std::string_view rest = text;
    while (!rest.empty()) {
        auto nl = rest.find('\n');
        std::string_view line = nl == std::string_view::npos ? rest : rest.substr(0, nl);
        // A carriage return is dropped only as part of a line ending; on an unfinished last line
        // it is kept.
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    std::size_t from = lines.size() > n ? lines.size() - n : 0;
    std::string out;
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (i > from) out += '\n';
        out += lines[i];
    }
    return out;
}

// Order matters: "connect failed: timeout" followed by "timeout" keeps only the first, while the
// reverse order keeps both, since a text is compared just with those kept before it.
std::string error_chain(const std::vector<std::string>& chain) {
    std::vector<std::string> kept;
    for (const auto& text : chain) {
        if (text.empty()) continue;
        bool contained = false;
        for (const auto& k : kept)
            if (k.find(text) != std::string::npos) contained = true;
        if (!contained) kept.push_back(text);
    }
    std::string out;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i) out += ": ";
        out += kept[i];
    }
    return out;
}

// Puts the cause first, then the advice of at most one row, then the general paragraph about
// blocked sites, which is added in any case.
std::string unreachable(const std::vector<std::string>& chain_parts, std::string_view site) {
    std::string chain = error_chain(chain_parts);
    std::string out = "Cause: " + chain;
    // The search is done on a lower-case copy, so the words in the table must be in lower case;
    // the cause is shown in its original spelling.
    std::string lower = chain;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct Row {
        std::vector<const char*> words;
        const char* advice;
    };
    static const Row rows[] = {
        {{"certificate", "unknownissuer", "invalid peer", "cert "},
         "The site's certificate was not trusted. A proxy or antivirus that inspects secure (HTTPS) "
         "connections usually causes this: its certificate must be installed in the system's trust store."},
        {{"dns", "no such host", "11001", "name or service not known", "failed to lookup"},
         "This computer could not look up the site's address (DNS)."},
        {{"reset", "10054", "forcibly closed"},
         "The connection was cut off. A firewall, proxy, web filter or antivirus usually does this to a site it "
         "blocks."},
        {{"timed out", "timeout", "10060"},
         "The connection timed out. A firewall usually does this to a site it blocks."},
        {{"refused", "10061"},
         "The connection was refused. A firewall or proxy usually does this to a site it blocks."},
    };
    // The first row with a matching word wins, so the order of the table decides: a text with both
    // "certificate" and "timeout" gets the certificate advice.
    for (const auto& row : rows) {
        bool hit = false;
        for (const char* w : row.words)
            if (lower.find(w) != std::string::npos) hit = true;
        if (hit) {
            out += "\n\n";
            out += row.advice;
            break;
        }
    }
    out += fmt::format(
        "\n\nIf other websites open on this computer, the site {0} is blocked on this network or computer: ask your IT "
        "department to allow {0} in the web filter, firewall or proxy (or in the antivirus's web protection), then "
        "try again (what Tazlo IDE connects to: {0}/network).",
        site);
    return out;
}

// Accepts blanks around the digits and one leading plus: "+42" with a newline gives 42, while
// "-1", "12a" and an empty text give 0. To crash_report_pending, 0 means that the whole log is
// still unseen.
std::uint64_t parse_seen_offset(std::string_view text) {
    auto b = text.find_first_not_of(" \t\r\n\f\v");
    if (b == std::string_view::npos) return 0;
    auto e = text.find_last_not_of(" \t\r\n\f\v");
    text = text.substr(b, e - b + 1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return 0;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so v never wraps. With v at 1844674407370955161 a further 5
        // just fits the type's maximum, while a 6 returns 0.
        if (v > (UINT64_MAX - d) / 10) return 0;
        v = v * 10 + d;
    }
    return v;
}

std::string crash_report_pending() {
    fs::path dir = log_dir();
    std::string bytes;
    if (!read_file(dir / "crash.log", bytes)) return "";
    std::string seen;
    std::uint64_t offset = read_file(dir / "crash.seen", seen) ? parse_seen_offset(seen) : 0;
    // An offset beyond the end means that crash.log is now shorter than when it was acknowledged,
    // so all of it is offered again. An offset equal to the size leaves nothing and returns an
    // empty text.
    if (offset > bytes.size()) offset = 0;
    // The offset counts raw bytes, so the cut comes before the conversion to UTF-8, which can
    // change the length.
    std::string text = lib::utf8_lossy(std::string_view(bytes).substr(offset));
    auto b = text.find_first_not_of(" \t\r\n\f\v");
    if (b == std::string::npos) return "";
    auto e = text.find_last_not_of(" \t\r\n\f\v");
    return lib::redact_secrets(text.substr(b, e - b + 1));
}

Status crash_report_acknowledge() {
    fs::path dir = log_dir();
    std::error_code ec;
    auto size = fs::file_size(dir / "crash.log", ec);
    // With no readable crash.log the offset becomes 0, so a log written later is offered from its
    // start.
    std::uint64_t len = ec ? 0 : size;
    TAZLO_CHECK(create_private_dir(dir));
    fs::path seen = dir / "crash.seen";
    // Truncating matters because the new number can have fewer digits than the old one, whose tail
    // would otherwise remain.
    int fd = ::open(seen.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return fail(std::strerror(errno));
    std::string text = std::to_string(len);
    ssize_t n = ::write(fd, text.data(), text.size());
    int err = errno;
    ::close(fd);
    if (n < 0) return fail(std::strerror(err));
    return {};
}

namespace {
// The architecture is fixed when building, so it describes the program and not necessarily the
// machine it runs on.
struct Report {
    std::string os = "linux";
#if defined(__x86_64__)
    std::string arch = "x86_64";
#elif defined(__aarch64__)
    std::string arch = "aarch64";
#else
    std::string arch = "unknown";
#endif
    std::string log_dir, log_path, log_tail, crash_tail;
};
// Ties the members to the names used in the JSON; a new member reaches the report only once it has
// a field here.
constexpr auto json_shape(lib::Of<Report>) {
    using T = Report;
    using lib::field;
    return lib::shape<T>("Report", lib::Rules{}, field("os", &T::os), field("arch", &T::arch),
                         field("logDir", &T::log_dir), field("logPath", &T::log_path), field("logTail", &T::log_tail),
                         field("crashTail", &T::crash_tail));
}
}  // namespace

// Always gives a complete report: a log that cannot be read leaves its tail empty instead of
// failing the call.
Json diagnostics_report() {
    fs::path dir = log_dir();
    Report r;
    r.log_dir = dir.string();
    r.log_path = (dir / "tazlo.log").string();
    // The tails go into problem reports: no secret leaves through them.
    r.log_tail = lib::redact_secrets(tail(dir / "tazlo.log", 200));
    r.crash_tail = lib::redact_secrets(tail(dir / "crash.log", 40));
    return lib::to_json(r);
}

}  // namespace tazlo::diagnostics
