// What a client-program job is made of: its private folder with the password
// file, the jobs table, the line readers and the outcome's figures.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "connection/child/child.h"
#include "db/conn/conn.h"
#include "lib/paths.h"
#include "pgtools/job.h"
#include "lib/utf8.h"

namespace tazlo::pgtools {

using connection::child::os_error;

// Holds the parts a client-program job is put together from. A JobFolder takes the password out of
// the child's environment, writes it to a file and points PGPASSFILE at it. The jobs table maps an
// id to its JobEntry, through which a cancel on one thread reaches a program started on another.
// read_lines feeds a child's stream into Lines, whose receiver gets lines until the last sender
// closes, so senders must be opened before receiving starts. The remaining functions sort out
// error lines and produce the figures and texts reported about a run.
const std::vector<std::string>& libpq_variables() {
    static const std::vector<std::string> names = {
        "PGHOST",    "PGHOSTADDR",   "PGPORT",        "PGDATABASE", "PGUSER",   "PGPASSWORD",
        "PGSERVICE", "PGSERVICEFILE", "PGOPTIONS",    "PGAPPNAME",  "PGSSLMODE", "PGREQUIRESSL",
        "PGSSLROOTCERT", "PGSSLCERT", "PGSSLKEY",     "PGCONNECT_TIMEOUT", "PGTARGETSESSIONATTRS",
        "PGCHANNELBINDING"};
    return names;
}

// A colon separates the fields of a password file, so the password a:b\c is written as a\:b\\c and
// stays one field.
std::string pgpass_field(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == ':' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

Result<JobFolder> JobFolder::create() {
    TAZLO_TRY(auto made, lib::leftovers::create_job_folder(lib::paths::temp_dir()));
    return JobFolder(std::move(made.path), std::move(made.hold));
}

// The source's path is cleared because a moved-from path has no promised value, and its destructor
// would otherwise remove the folder the new object now owns.
JobFolder::JobFolder(JobFolder&& other) noexcept : path_(std::move(other.path_)), hold_(std::move(other.hold_)) {
    other.path_.clear();
}

JobFolder::~JobFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    // Let go after the removal, so the folder stays held while its files are being deleted. A
    // removal error is dropped, as a destructor has no way to report it.
    hold_.release();
}

Status JobFolder::write_file(const std::string& name, std::string_view content) {
    auto p = path_ / name;
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(os_error(errno));
    std::size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            ::close(fd);
            return fail(os_error(e));
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write at close, so its result counts too.
    if (::close(fd) != 0) return fail(os_error(errno));
    return {};
}

namespace {

// Empty parts are kept, so positions in the host and port lists still match: "a,,b" gives three
// parts and an empty text gives one.
std::vector<std::string> split_commas(const std::string& s) {
    std::vector<std::string> out;
    std::size_t b = 0;
    for (;;) {
        auto c = s.find(',', b);
        out.push_back(s.substr(b, c == std::string::npos ? std::string::npos : c - b));
        if (c == std::string::npos) break;
        b = c + 1;
    }
    return out;
}

}  // namespace

// Passes the variables through in order, except the password, which moves to the file. Since
// write_file refuses an existing name, a second call with a password on the same folder fails.
Result<std::vector<std::pair<std::string, std::string>>> JobFolder::child_environment(
    std::vector<std::pair<std::string, std::string>> env) {
    std::optional<std::string> password, hosts, ports, user;
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& [k, v] : env) {
        if (k == "PGPASSWORD") {
            password = v;
            continue;
        }
        if (k == "PGHOST") hosts = v;
        if (k == "PGPORT") ports = v;
        if (k == "PGUSER") user = v;
        out.emplace_back(std::move(k), std::move(v));
    }
    if (!password) return out;
    // A line per host and port, as libpq pairs them.
    auto hs = split_commas(hosts.value_or(""));
    auto ps = split_commas(ports.value_or(""));
    std::string text;
    for (std::size_t i = 0; i < hs.size(); ++i) {
        std::string host = hs[i].empty() ? "localhost" : hs[i];
        // A single port serves each host; otherwise ports go by position. Hosts "db1,db2" with
        // port "5433" give two lines with 5433, while ports "5433," give 5433 for db1 and the
        // default 5432 for db2.
        std::string port = ps.size() == 1 ? ps[0] : (i < ps.size() ? ps[i] : "");
        if (port.empty()) port = "5432";
        text += fmt::format("{}:{}:*:{}:{}\n", pgpass_field(host), pgpass_field(port),
                            user ? pgpass_field(*user) : std::string("*"), pgpass_field(*password));
    }
    TAZLO_CHECK(write_file("pgpass", text));
    out.emplace_back("PGPASSFILE", (path_ / "pgpass").string());
    return out;
}

// ---- jobs table ---------------------------------------------------------------

namespace jobs {

namespace {
struct Table {
    std::mutex lock;  // only around a lookup, insert or removal
    std::map<std::string, std::shared_ptr<JobEntry>> entries;
};
Table& JOBS() {
    static Table table;
    return table;
}
}  // namespace

std::shared_ptr<JobEntry> insert(const std::string& id) {
    auto entry = std::make_shared<JobEntry>();
    auto& t = JOBS();
    std::lock_guard g(t.lock);
    t.entries[id] = entry;
    return entry;
}

// The pointer is compared because a later job may have taken over the id; the earlier job's
// clean-up must then leave the new entry in place.
void remove(const std::string& id, const std::shared_ptr<JobEntry>& entry) {
    auto& t = JOBS();
    std::lock_guard g(t.lock);
    auto it = t.entries.find(id);
    if (it != t.entries.end() && it->second == entry) t.entries.erase(it);
}

// Looks up and removes under one lock, so of two cancels for the same entry just one gets it. A
// later remove for that entry finds nothing and changes nothing.
std::shared_ptr<JobEntry> take(const std::string& id) {
    auto& t = JOBS();
    std::lock_guard g(t.lock);
    auto it = t.entries.find(id);
    if (it == t.entries.end()) return nullptr;
    auto entry = std::move(it->second);
    t.entries.erase(it);
    return entry;
}

}  // namespace jobs

// Shares the mutex with cancel, so whichever runs second sees what the first one set: an earlier
// cancel is carried out here, a later one finds child_ filled.
void JobEntry::attach(std::shared_ptr<connection::child::Started> child) {
    std::lock_guard g(mutex_);
    child_ = std::move(child);
    if (cancelled_) child_->kill_group();
}

void JobEntry::cancel() {
    std::lock_guard g(mutex_);
    cancelled_ = true;
    if (child_) child_->kill_group();
}

// The table's lock is already released when the entry is cancelled, so ending a program doesn't
// hold up other jobs. An id not in the table does nothing.
void pg_tool_cancel(const std::string& job_id) {
    if (auto entry = jobs::take(job_id)) entry->cancel();
}

// ---- lines --------------------------------------------------------------------

void Lines::open_sender() {
    std::lock_guard g(mutex_);
    ++senders_;
}

void Lines::close_sender() {
    std::lock_guard g(mutex_);
    --senders_;
    ready_.notify_all();
}

void Lines::send(std::string line) {
    std::lock_guard g(mutex_);
    queue_.push_back(std::move(line));
    ready_.notify_all();
}

std::optional<std::string> Lines::receive() {
    std::unique_lock g(mutex_);
    ready_.wait(g, [&] { return !queue_.empty() || senders_ == 0; });
    // Empty here means the senders are gone too; lines queued before the last close are still
    // handed out first.
    if (queue_.empty()) return std::nullopt;
    std::string line = std::move(queue_.front());
    queue_.pop_front();
    return line;
}

// Takes over fd and one sender opened by the caller. Bytes gather in pending until a line feed,
// and text is decoded a whole line at a time, so a character split between two reads stays intact.
void read_lines(int fd, std::shared_ptr<Lines> lines) {
    std::string pending;
    char buf[8192];
    auto deliver = [&](std::string_view text) {
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        lines->send(lib::utf8_lossy(text));
    };
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buf, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (;;) {
            auto nl = pending.find('\n', start);
            if (nl == std::string::npos) break;
            deliver(std::string_view(pending).substr(start, nl - start));
            start = nl + 1;
        }
        pending.erase(0, start);
    }
    if (!pending.empty()) {
        lines->send(lib::utf8_lossy(pending));
    }
    ::close(fd);
    lines->close_sender();
}

bool is_error_line(std::string_view line, bool aborting_counts) {
    std::string lower(line);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower.find("error") != std::string::npos || lower.find("fatal") != std::string::npos ||
           lower.find("could not") != std::string::npos ||
           (aborting_counts && lower.find("aborting") != std::string::npos);
}

void keep_error(std::vector<std::string>& errors, std::string line) {
    errors.push_back(std::move(line));
    if (errors.size() > 20) errors.erase(errors.begin());
}

// ---- figures ------------------------------------------------------------------

std::optional<std::uint64_t> size_of(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
    // Not a regular file, so it is tried as a folder, such as a directory archive: the sizes of
    // the regular files directly in it are added, without subfolders or links. What can't be
    // listed gives nothing.
    std::error_code ec;
    std::filesystem::directory_iterator it(path, ec), end;
    if (ec) return std::nullopt;
    std::uint64_t sum = 0;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        struct stat e {};
        if (::lstat(it->path().c_str(), &e) == 0 && S_ISREG(e.st_mode)) sum += static_cast<std::uint64_t>(e.st_size);
    }
    return sum;
}

std::string command_text(std::string_view program, const std::vector<std::string>& args) {
    std::string out(program);
    for (const auto& a : args) {
        out += ' ';
        if (a.find(' ') != std::string::npos) out += "\"" + a + "\"";
        else out += a;
    }
    return out;
}

Json event_json(const ToolEvent& e) {
    Json j = Json::object();
    j["kind"] = e.kind;
    if (e.kind == "started") {
        j["tool"] = e.tool;
        j["version"] = e.version;
        j["command"] = e.command;
    } else {
        j["text"] = e.text;
    }
    return j;
}

std::optional<std::uint32_t> server_major(const connection::model::Connection& profile) {
    auto conn = db::conn::DbConn::open(profile);
    if (!conn) return std::nullopt;
    auto v = (*conn)->scalar("select current_setting('server_version_num')");
    if (!v || !*v) return std::nullopt;
    std::string_view s(**v);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    // Ten digits at most keep n far below the 64-bit limit, so the range check can wait until
    // after the loop.
    if (s.empty() || s.size() > 10) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n > 0xffffffffull) return std::nullopt;
    // 160003 gives 16 and 90624 gives 9.
    return static_cast<std::uint32_t>(n / 10000);
}

}  // namespace tazlo::pgtools
