// Finding the client programs and reading their versions.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include <fmt/format.h>

#include "connection/child/child.h"
#include "lib/utf8.h"
#include "pgtools/pgtools.h"

namespace tazlo::pgtools {

namespace {

// Finds a client program by collecting candidate paths, running each with --version and keeping
// the copy with the highest major version. find_tool drives this: a given folder yields one
// candidate, otherwise PATH comes first, then the versioned folders and two fixed ones.
// parse_version and major_of turn a copy's output into the number compared, and versioned reads
// folder names with the same number reader. The time limit below is the one piece of shared state;
// it is atomic, so it can be changed while a search runs.
std::atomic<long long> version_limit_ms{5000};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string trim_ascii(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// Takes decimal digits with an optional leading plus; an empty text, a lone plus or another
// character gives nothing.
std::optional<std::uint32_t> read_u32(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<unsigned>(c - '0');
        // Checked after each digit, so n fits 32 bits before the next multiplication and the
        // 64-bit value cannot wrap; 4294967296 gives nothing.
        if (n > 0xffffffffull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(n);
}

bool regular_file(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void set_version_time_limit(std::chrono::milliseconds limit) { version_limit_ms = limit.count(); }

std::string not_found(std::string_view program) {
    return fmt::format(
        "{} was not found. Install PostgreSQL's client tools (on Windows, PostgreSQL's installer with Command Line "
        "Tools; on Linux, the postgresql-client package), or choose their folder in Preferences › PostgreSQL › "
        "Client tools.",
        program);
}

// Takes the first word that begins with a digit, cut at its first character that is neither digit
// nor full stop: "pg_dump (PostgreSQL) 16.3" gives "16.3" and "17beta1" gives "17".
std::optional<std::string> parse_version(std::string_view output) {
    std::size_t i = 0;
    while (i < output.size()) {
        while (i < output.size() && is_space(output[i])) ++i;
        std::size_t b = i;
        while (i < output.size() && !is_space(output[i])) ++i;
        std::string_view word = output.substr(b, i - b);
        if (word.empty() || word.front() < '0' || word.front() > '9') continue;
        std::size_t n = 0;
        while (n < word.size() && ((word[n] >= '0' && word[n] <= '9') || word[n] == '.')) ++n;
        std::string v(word.substr(0, n));
        while (!v.empty() && v.back() == '.') v.pop_back();
        return v;
    }
    return std::nullopt;
}

// "9.6.24" gives 9; without a full stop the whole text must be a number.
std::optional<std::uint32_t> major_of(std::string_view version) {
    return read_u32(version.substr(0, version.find('.')));
}

std::vector<std::filesystem::path> versioned(const std::filesystem::path& root) {
    std::vector<std::pair<std::uint32_t, std::filesystem::path>> found;
    std::error_code ec;
    std::filesystem::directory_iterator it(root, ec), end;
    if (ec) return {};
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        std::string name = lib::utf8_lossy(it->path().filename().string());
        std::string_view rest(name);
        while (rest.starts_with("pgsql-")) rest.remove_prefix(6);
        // "pgsql-16" and "16" both read as 16, and a name such as "share" is passed over. The path
        // keeps the name as the system gave it, since the text used for the number may have had
        // bytes replaced.
        if (auto n = read_u32(rest.substr(0, rest.find('.'))))
            found.emplace_back(*n, root / it->path().filename() / "bin");
    }
    // Sorted by number, highest first: as text, "9" would come before "16".
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::filesystem::path> out;
    for (auto& [n, p] : found) out.push_back(std::move(p));
    return out;
}

ToolInfo find_tool(std::string_view name, const std::optional<std::string>& folder) {
    ToolInfo info{std::string(name), std::nullopt, std::nullopt, std::nullopt};
    std::vector<std::filesystem::path> candidates;
    std::string given = folder ? trim_ascii(*folder) : std::string();
    if (!given.empty()) {
        // The system would cut the path at the NUL and look elsewhere.
        if (given.find('\0') != std::string::npos) return info;
        // A given folder is the whole search: when it holds no usable copy, the installed ones
        // aren't tried.
        candidates.push_back(std::filesystem::path(given) / std::string(name));
    } else {
        if (const char* path = std::getenv("PATH")) {
            std::string_view rest(path);
            for (;;) {
                auto colon = rest.find(':');
                std::string_view entry = rest.substr(0, colon);
                // A relative entry would run whatever the current folder holds.
                if (!entry.empty() && entry.front() == '/') candidates.push_back(std::filesystem::path(entry) / std::string(name));
                if (colon == std::string_view::npos) break;
                rest.remove_prefix(colon + 1);
            }
        }
        for (const auto& root : {"/usr/lib/postgresql", "/usr"})
            for (const auto& bin : versioned(root)) candidates.push_back(bin / std::string(name));
        candidates.push_back(std::filesystem::path("/usr/bin") / std::string(name));
        candidates.push_back(std::filesystem::path("/usr/local/bin") / std::string(name));
    }
    for (const auto& c : candidates) {
        if (!regular_file(c)) continue;
        connection::child::RunOptions o;
        o.capture_stdout = true;
        o.stdout_limit = 64 * 1024;
        o.lossy_text = true;
        o.time_limit = std::chrono::milliseconds(version_limit_ms.load());
        auto done = connection::child::run({c.string(), "--version"}, o);
        // A copy that hangs is killed at the limit and skipped.
        if (!done || done->timed_out) continue;
        auto version = parse_version(done->out);
        if (!version) continue;
        auto major = major_of(*version);
        if (!major) continue;
        // Strictly greater, so of two copies with the same major the earlier candidate stays: 16.1
        // found first on PATH is kept over a later 16.4.
        if (!info.major || *major > *info.major) {
            info.path = c.string();
            info.version = *version;
            info.major = *major;
        }
    }
    return info;
}

}  // namespace tazlo::pgtools
