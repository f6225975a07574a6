// A query's rows straight to a delimited file: one run as a cursor, read a
// batch at a time, so neither the interface nor the core holds the result.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "copy/claims.h"
#include "copy/copy.h"
#include "copy/short_dates.h"
#include "db/query/query.h"
#include "lib/durable_file.h"
#include "lib/leftovers.h"
#include "lib/paths.h"
#include "lib/utf8.h"
#include "worksheet/files/source.h"

namespace tazlo::copy {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCursorPrefix = "declare tazlo_export no scroll cursor for\n";
constexpr const char* kFetch = "fetch forward 20000 from tazlo_export";
constexpr std::size_t kFlushAt = 1 << 20;
constexpr auto kEventGap = std::chrono::milliseconds(250);

// The file a save over `path` changes: the end of its chain of links.
fs::path final_target(const fs::path& path) {
    std::error_code ec;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        fs::path real = fs::canonical(path, ec);
        if (!ec) return real;
    }
    return path;
}

// Every line feed as CR LF (one that has its CR already keeps it), as a
// Windows-1252 text file is saved.
std::string crlf_lines(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
        out.push_back(text[i]);
    }
    return out;
}

class Output {
public:
    Output(int fd, std::string encoding, bool crlf) : fd_(fd), encoding_(std::move(encoding)), crlf_(crlf) {}
    ~Output() {
        if (fd_ >= 0) ::close(fd_);
    }
    int release() { return std::exchange(fd_, -1); }
    std::uint64_t bytes() const { return bytes_; }

    Status put(std::string& text) {
        if (encoding_ == "ansi") {
            TAZLO_TRY(auto bytes, worksheet::files::encode_windows1252(crlf_ ? crlf_lines(text) : text));
            TAZLO_CHECK(write_all(bytes));
        } else {
            TAZLO_CHECK(write_all(text));
        }
        text.clear();
        return {};
    }
    Status write_all(std::string_view data) {
        while (!data.empty()) {
            const ssize_t w = ::write(fd_, data.data(), data.size());
            if (w < 0) {
                if (errno == EINTR) continue;
                return fail(std::strerror(errno));
            }
            data.remove_prefix(std::size_t(w));
            bytes_ += std::uint64_t(w);
        }
        return {};
    }

private:
    int fd_;
    std::string encoding_;
    bool crlf_;
    std::uint64_t bytes_ = 0;
};

}  // namespace

Result<QueryExportOutcome> export_query_rows(db::conn::DbConn& conn, const QueryExportRequest& request,
                                             const db::sql::BindMap& binds,
                                             const std::function<void(std::uint64_t)>& progress) {
    const std::string& sql = request.sql;
    if (sql.find('\0') != std::string::npos) return fail(db::query::kNulInText);
    for (const auto& [name, value] : binds)
        if (value.find('\0') != std::string::npos) return fail(db::query::kNulInText);
    if (lib::paths::has_nul(request.path)) return fail(lib::paths::kNulInPath);
    if (request.columns.size() != request.names.size()) return fail("Each exported column needs its name.");
    const DelimitedFormat& format = request.format;
    if (format.encoding != "utf8" && format.encoding != "utf8bom" && format.encoding != "ansi")
        return fail(fmt::format("Unknown encoding \"{}\" (utf8, utf8bom or ansi).", lib::utf8_lossy(format.encoding)));
    if (format.escape != "double" && format.escape != "backslash")
        return fail(fmt::format("Unknown quote escape \"{}\" (double or backslash).", lib::utf8_lossy(format.escape)));
    ShortDates short_dates;
    for (auto k : request.short_dates) {
        if (k >= request.columns.size()) return fail("A short-date column is not one of the exported columns.");
        short_dates.watch(std::size_t(k));
    }
    if (short_dates.watching() && (format.quote.empty() || format.escape != "double" || format.encoding == "ansi"))
        return fail("Short dates are written with a quote character, doubled inner quotes and UTF-8 only.");
    const std::string executed = db::sql::substitute_binds(sql, binds);
    const bool changed = executed != sql;
    if (db::sql::transaction_effect(executed) != db::sql::TransactionEffect::ReadOnly)
        return fail(db::query::kRerunRefused);

    const fs::path target = final_target(request.path);
    struct stat dir {};
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    if (::stat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode))
        return fail(fmt::format("The folder of {} is not there.", request.path));
    struct stat old {};
    const bool present = ::stat(target.c_str(), &old) == 0;
    if (present && !S_ISREG(old.st_mode)) return fail(fmt::format("{} is not a regular file.", request.path));
    TAZLO_TRY(auto claims, FileClaims::take({target}));
    Job job = Job::start(request.job_id);

    auto made = lib::leftovers::create_file(folder, target.filename().string(), ".part", 0666);
    if (!made) return fail(fmt::format("{}: {}", request.path, made.message()));
    const fs::path working = made->path;
    // The replacement keeps the mode of the file it replaces.
    if (present) (void)::fchmod(made->fd, old.st_mode & 07777);
    Output out(made->fd, format.encoding, format.line_terminator == "\r\n");
    struct Unlink {
        const fs::path& path;
        bool keep = false;
        ~Unlink() {
            if (!keep) ::unlink(path.c_str());
        }
    } unlink_working{working};
    auto write_failed = [&](const Status& s) { return fail(fmt::format("{}: {}", request.path, s.message())); };

    // Windows-1252 lines are written with LF and turned into the chosen end with the rest.
    DelimitedFormat lines = format;
    if (format.encoding == "ansi") lines.line_terminator = "\n";
    const DelimitedText writer(lines);
    std::string text;
    text.reserve(kFlushAt + 65536);
    if (format.encoding == "utf8bom") text = "\xEF\xBB\xBF";
    if (format.header) writer.header(text, request.names);
    const std::size_t prefix_bytes = text.size();

    auto entered = db::query::ReadOnlyFrame::enter(conn);
    if (!entered) return fail(db::query::query_error(entered.error(), sql, executed, binds, 0, changed).message);
    db::query::ReadOnlyFrame frame = std::move(entered).value();
    auto declared = conn.query(std::string(kCursorPrefix) + executed, {});
    if (!declared) {
        auto e = db::query::query_error(declared.error(), sql, executed, binds, kCursorPrefix.size(), changed);
        if (declared.error().server && declared.error().server->sqlstate == "25006")
            e.message += std::string("\n\n") + db::query::kRerunWrote;
        return fail(e.message);
    }

    // A stop also reaches a batch the server is still working on (the first
    // may hold the whole sort); a cancelled batch ends the run as stopped.
    std::jthread watcher([&conn, &job](std::stop_token done) {
        while (!done.stop_requested()) {
            if (job.cancelled()) {
                (void)conn.cancel();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });

    QueryExportOutcome outcome;
    std::vector<std::size_t> columns(request.columns.begin(), request.columns.end());
    bool first = true;
    auto told = std::chrono::steady_clock::now();
    for (;;) {
        if (job.cancelled()) {
            outcome.cancelled = true;
            return outcome;
        }
        auto rows = conn.query(kFetch, {});
        if (!rows) {
            if (job.cancelled()) {
                outcome.cancelled = true;
                return outcome;
            }
            auto e = db::query::query_error(rows.error(), sql, executed, binds, 0, changed);
            if (rows.error().server && rows.error().server->sqlstate == "25006")
                e.message += std::string("\n\n") + db::query::kRerunWrote;
            return fail(e.message);
        }
        if (first) {
            for (std::size_t c : columns)
                if (c >= rows->columns.size())
                    return fail(fmt::format("The result has {} columns: column {} is not one of them.",
                                            rows->columns.size(), c + 1));
            first = false;
        }
        for (const auto& row : rows->rows) {
            writer.row(text, row, columns);
            if (short_dates.watching())
                for (auto k : request.short_dates)
                    if (const auto& cell = row[columns[k]]) short_dates.see(std::size_t(k), *cell);
            if (text.size() >= kFlushAt)
                if (auto put = out.put(text); !put) return write_failed(put);
        }
        outcome.rows += rows->rows.size();
        if (rows->rows.empty()) break;
        const auto now = std::chrono::steady_clock::now();
        if (now - told >= kEventGap) {
            progress(outcome.rows);
            told = now;
        }
    }
    watcher.request_stop();
    watcher.join();
    frame.leave();
    if (auto put = out.put(text); !put) return write_failed(put);
    outcome.bytes = out.bytes();
    const std::vector<bool> dates_only = short_dates.dates_only(columns.size());
    if (std::find(dates_only.begin(), dates_only.end(), true) != dates_only.end()) {
        auto again = lib::leftovers::create_file(folder, target.filename().string(), ".part", 0666);
        if (!again) return fail(fmt::format("{}: {}", request.path, again.message()));
        Output second(again->fd, "utf8", false);
        struct Unlink2 {
            fs::path path;
            bool keep = false;
            ~Unlink2() {
                if (!keep) ::unlink(path.c_str());
            }
        } unlink_second{again->path};
        if (present) (void)::fchmod(again->fd, old.st_mode & 07777);
        const int in = ::open(working.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (in < 0) return write_failed(fail(std::strerror(errno)));
        auto rewritten = rewrite_dates_only(in, again->fd, lines, dates_only, prefix_bytes);
        ::close(in);
        if (!rewritten) return write_failed(rewritten);
        struct stat now {};
        if (::fstat(again->fd, &now) == 0) outcome.bytes = std::uint64_t(now.st_size);
        if (auto synced = lib::durable::sync_and_close(second.release()); !synced) return write_failed(synced);
        if (auto renamed = lib::durable::rename_synced(again->path, target); !renamed) return write_failed(renamed);
        unlink_second.keep = true;
        progress(outcome.rows);
        return outcome;
    }
    // The data reaches the disk before the file gets its name.
    if (auto synced = lib::durable::sync_and_close(out.release()); !synced) return write_failed(synced);
    if (auto renamed = lib::durable::rename_synced(working, target); !renamed) return write_failed(renamed);
    unlink_working.keep = true;
    progress(outcome.rows);
    return outcome;
}

}  // namespace tazlo::copy
