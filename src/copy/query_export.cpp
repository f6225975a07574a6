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

// The query goes on lines of its own inside the parentheses. If it ends in a "--" comment, the
// line feed that opens the suffix ends that comment, so the closing parenthesis still counts. The
// prefix length, 7 characters, is also passed along with errors from the wrapped statement.
constexpr std::string_view kCopyPrefix = "copy (\n";
constexpr std::string_view kCopySuffix = "\n) to stdout";
constexpr std::size_t kReadBuffer = 1 << 18;
// A threshold, not a cap: the size is tested after a whole row has been appended, so a piece can
// run past 1 MiB by up to one row.
constexpr std::size_t kFlushAt = 1 << 20;
constexpr auto kEventGap = std::chrono::milliseconds(250);

// The file a save over `path` changes: the end of its chain of links.
fs::path final_target(const fs::path& path) {
    // The save ends in a rename, which would replace a link itself and leave the file behind it
    // untouched. A link that cannot be resolved, such as one whose end does not exist, gives back
    // `path` unchanged.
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
        // "a\nb\r\n" becomes "a\r\nb\r\n". A line feed at index 0 has no visible predecessor and
        // gets a CR, which holds because the text is handed over in whole rows and no CR LF pair
        // is split between two calls.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
        out.push_back(text[i]);
    }
    return out;
}

// One line of COPY's text format split into its cells: tab between cells,
// \N for NULL, backslash escapes decoded into `scratch` (views point into
// the line or into scratch). False when the line has another count of cells.
bool decode_line(std::string_view line, std::vector<std::string_view>& cells, std::vector<char>& nulls,
                 std::vector<std::string>& scratch) {
    // The caller sizes cells, nulls and scratch alike, and that size is the expected count. With a
    // width of 2, "1\tx\ty" fails on entering a third cell and "1" fails at the final comparison.
    const std::size_t width = cells.size();
    std::size_t c = 0, pos = 0;
    for (;;) {
        if (c >= width) return false;
        std::size_t end = line.find('\t', pos);
        if (end == std::string_view::npos) end = line.size();
        const std::string_view raw = line.substr(pos, end - pos);
        // The comparison is made on the undecoded cell. A value that really consists of backslash
        // and N arrives with its backslash doubled, so it does not match and is decoded as text.
        nulls[c] = raw == "\\N";
        if (nulls[c] || raw.find('\\') == std::string_view::npos) {
            cells[c] = raw;
        } else {
            // Each column has its own buffer, so decoding a later cell leaves earlier views
            // intact. The views last until the next line is decoded.
            std::string& out = scratch[c];
            out.clear();
            for (std::size_t i = 0; i < raw.size(); ++i) {
                // A backslash that is the last character has nothing to escape and is kept as it
                // is.
                if (raw[i] != '\\' || i + 1 == raw.size()) {
                    out.push_back(raw[i]);
                    continue;
                }
                const char e = raw[++i];
                switch (e) {
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'v': out.push_back('\v'); break;
                // Covers the doubled backslash: the second one is pushed as itself.
                default: out.push_back(e); break;
                }
            }
            cells[c] = out;
        }
        ++c;
        if (end == line.size()) break;
        pos = end + 1;
    }
    return c == width;
}

// Owns the descriptor of a working file and counts the bytes written through it. The descriptor is
// closed on destruction unless release() has handed it on.
class Output {
public:
    Output(int fd, std::string encoding, bool crlf) : fd_(fd), encoding_(std::move(encoding)), crlf_(crlf) {}
    ~Output() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Leaving -1 behind keeps the destructor from closing the number again, when it might already
    // belong to another open file.
    int release() { return std::exchange(fd_, -1); }
    std::uint64_t bytes() const { return bytes_; }

    Status put(std::string& text) {
        // Only this encoding uses crlf_. For UTF-8 the row writer has already put the chosen line
        // end into the text.
        if (encoding_ == "ansi") {
            TAZLO_TRY(auto bytes, worksheet::files::encode_windows1252(crlf_ ? crlf_lines(text) : text));
            TAZLO_CHECK(write_all(bytes));
        } else {
            TAZLO_CHECK(write_all(text));
        }
        // Emptied only after a successful write; the caller goes on appending rows to the same
        // string.
        text.clear();
        return {};
    }
    Status write_all(std::string_view data) {
        TAZLO_CHECK(copy::write_all(fd_, data));
        bytes_ += data.size();
        return {};
    }

private:
    int fd_;
    std::string encoding_;
    bool crlf_;
    std::uint64_t bytes_ = 0;
};

}  // namespace

// Checks the request, streams the query through COPY into a ".part" file beside the target, and
// renames that file over the target at the end. Until the rename an existing target is untouched,
// so an error or a stop leaves the old file in place. A stop is not an error: it returns an
// outcome with `cancelled` set.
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
        // These numbers are positions in request.columns, not columns of the query's result.
        if (k >= request.columns.size()) return fail("A short-date column is not one of the exported columns.");
        short_dates.watch(std::size_t(k));
    }
    if (short_dates.watching() && (format.quote.empty() || format.escape != "double" || format.encoding == "ansi"))
        return fail("Short dates are written with a quote character, doubled inner quotes and UTF-8 only.");
    const std::string executed = db::sql::substitute_binds(sql, binds);
    const bool changed = executed != sql;
    // Judged on the text with the binds filled in, as that is what the server will run.
    if (db::sql::transaction_effect(executed) != db::sql::TransactionEffect::ReadOnly)
        return fail(db::query::kRerunRefused);

    const fs::path target = final_target(request.path);
    struct stat dir {};
    // A bare name such as "out.csv" has an empty parent path, which stat would reject, so the
    // current folder stands in.
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    if (::stat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode))
        return fail(fmt::format("The folder of {} is not there.", request.path));
    struct stat old {};
    const bool present = ::stat(target.c_str(), &old) == 0;
    // The final rename would put an ordinary file in the place of a device or pipe.
    if (present && !S_ISREG(old.st_mode)) return fail(fmt::format("{} is not a regular file.", request.path));
    TAZLO_TRY(auto claims, FileClaims::take({target}));
    // From here copy_cancel finds this id. The entry is removed when `job` goes out of scope, on
    // whichever return that happens.
    Job job = Job::start(request.job_id);

    // Created in the target's own folder because a rename cannot cross file systems.
    auto made = lib::leftovers::create_file(folder, target.filename().string(), ".part", 0666);
    if (!made) return fail(fmt::format("{}: {}", request.path, made.message()));
    const fs::path working = made->path;
    // The replacement keeps the mode of the file it replaces.
    if (present) (void)::fchmod(made->fd, old.st_mode & 07777);
    Output out(made->fd, format.encoding, format.line_terminator == "\r\n");
    // Removes the working file on every return that comes before `keep` is set, so failures and
    // stops need no clean-up of their own.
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
    // Line feeds inside cells are then converted together with the row ends, in one pass in
    // Output::put.
    if (format.encoding == "ansi") lines.line_terminator = "\n";
    const DelimitedText writer(lines);
    std::string text;
    text.reserve(kFlushAt + 65536);
    if (format.encoding == "utf8bom") text = "\xEF\xBB\xBF";
    if (format.header) writer.header(text, request.names);
    // Taken before any row is added: the length of the byte order mark and header, which the
    // second pass needs. With the mark alone it is 3.
    const std::size_t prefix_bytes = text.size();

    // A stop cancels the statement, also the description that waits behind
    // another session's lock; the COPY then ends with the server's error and
    // the session stays as it was (the frame undoes the rest).
    std::jthread watcher([&conn, &job](std::stop_token done) {
        // Polls the flag every 50 ms and sends at most one cancel. On an early return the
        // jthread's destructor asks for the stop and joins; `conn` and `job` outlive it.
        while (!done.stop_requested()) {
            if (job.cancelled()) {
                (void)conn.cancel();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    QueryExportOutcome outcome;
    auto entered = db::query::ReadOnlyFrame::enter(conn);
    if (!entered) return fail(db::query::query_error(entered.error(), sql, executed, binds, 0, changed).message);
    db::query::ReadOnlyFrame frame = std::move(entered).value();
    // Described alone first: the server takes the text as one whole
    // statement, so wrapped in COPY ( ) it cannot reach past its parentheses.
    auto described = conn.describe(executed);
    // Tested before `described`, since a cancelled description also comes back as an error and
    // would be reported as a failure.
    if (job.cancelled()) {
        watcher.request_stop();
        watcher.join();
        outcome.cancelled = true;
        return outcome;
    }
    if (!described) return fail(described.message());
    const std::size_t width = described->size();
    // Indexes count from 0 and the message from 1: index 5 in a result of 5 columns is reported as
    // column 6.
    for (auto c : request.columns)
        if (c >= width) return fail(fmt::format("The result has {} columns: column {} is not one of them.", width, c + 1));

    const std::vector<std::size_t> columns(request.columns.begin(), request.columns.end());
    const std::string statement = std::string(kCopyPrefix) + executed + std::string(kCopySuffix);
    // Three results: true when all rows were read, false when a stop ended the stream, and an
    // error otherwise.
    auto streamed = db::conn::outside_runtime([&]() -> Result<bool> {
        auto reader = conn.copy_out(statement, nullptr);
        if (!reader) {
            if (job.cancelled()) return false;
            auto e = db::query::query_error(reader.error(), sql, executed, binds, kCopyPrefix.size(), changed);
            if (reader.error().server && reader.error().server->sqlstate == "25006")
                e.message += std::string("\n\n") + db::query::kRerunWrote;
            return fail(e.message);
        }
        std::vector<char> buf(kReadBuffer);
        std::string carry;
        std::vector<std::string_view> cells(width);
        std::vector<char> nulls(width, 0);
        std::vector<std::string> scratch(width);
        auto told = std::chrono::steady_clock::now();
        Status failed;
        // Handles one complete line without its line feed. On false the reason is in `failed`,
        // which the callers return.
        auto take = [&](std::string_view line) -> bool {
            if (!decode_line(line, cells, nulls, scratch)) {
                failed = fail("The server's rows could not be read.");
                return false;
            }
            writer.row(text, cells, nulls, columns);
            if (short_dates.watching())
                for (auto k : request.short_dates)
                    if (!nulls[columns[k]]) short_dates.see(std::size_t(k), cells[columns[k]]);
            ++outcome.rows;
            if (text.size() >= kFlushAt)
                if (auto put = out.put(text); !put) {
                    failed = write_failed(put);
                    return false;
                }
            return true;
        };
        for (;;) {
            auto got = reader.value()->read(buf.data(), buf.size());
            if (!got) {
                if (job.cancelled()) return false;
                return fail(db::query::query_error(got.error(), sql, executed, binds, kCopyPrefix.size(), changed).message);
            }
            // No value and zero bytes both mean the end of the stream.
            const std::size_t n = got.value().value_or(0);
            if (n == 0) break;
            std::string_view chunk(buf.data(), n);
            // Rows may be cut between reads: the part after the last line end waits for the rest.
            if (!carry.empty()) {
                const std::size_t nl = chunk.find('\n');
                if (nl == std::string_view::npos) {
                    carry.append(chunk);
                    continue;
                }
                carry.append(chunk.substr(0, nl));
                if (!take(carry)) return failed;
                // Cleared only after take() has returned, because the cells it works on may point
                // into `carry`.
                carry.clear();
                chunk.remove_prefix(nl + 1);
            }
            std::size_t pos = 0;
            for (;;) {
                // COPY's text format writes a line feed inside a value as an escape, so a raw one
                // ends a row.
                const std::size_t nl = chunk.find('\n', pos);
                if (nl == std::string_view::npos) break;
                if (!take(chunk.substr(pos, nl - pos))) return failed;
                pos = nl + 1;
            }
            carry.assign(chunk.substr(pos));
            const auto now = std::chrono::steady_clock::now();
            if (now - told >= kEventGap) {
                progress(outcome.rows);
                told = now;
            }
        }
        return true;
    });
    if (!streamed) return fail(streamed.message());
    // The flag is read once more, so a stop that arrives after the last row still discards the
    // file.
    if (!*streamed || job.cancelled()) {
        outcome.cancelled = true;
        return outcome;
    }
    // Joined before the session is used again, so a late cancel cannot hit a later statement. The
    // flag is not read after this point: a stop from here on no longer prevents the save.
    watcher.request_stop();
    watcher.join();
    frame.leave();
    // Writes what stayed below the flush threshold. With no rows this is just the byte order mark
    // and header, if chosen.
    if (auto put = out.put(text); !put) return write_failed(put);
    outcome.bytes = out.bytes();
    const std::vector<bool> dates_only = short_dates.dates_only(columns.size());
    // Whether a column held nothing but dates is known only after the last row, when earlier rows
    // may already be on disk. The finished file is therefore copied into a second working file.
    if (std::find(dates_only.begin(), dates_only.end(), true) != dates_only.end()) {
        auto again = lib::leftovers::create_file(folder, target.filename().string(), ".part", 0666);
        if (!again) return fail(fmt::format("{}: {}", request.path, again.message()));
        // Serves only to own the descriptor. The rewrite writes to the descriptor directly and
        // bypasses its byte count, so the size is taken from fstat below.
        Output second(again->fd, "utf8", false);
        struct Unlink2 {
            fs::path path;
            bool keep = false;
            ~Unlink2() {
                if (!keep) ::unlink(path.c_str());
            }
        } unlink_second{again->path};
        if (present) (void)::fchmod(again->fd, old.st_mode & 07777);
        // A fresh descriptor starts reading at the beginning, while the one in `out` stands at the
        // end of the file.
        const int in = ::open(working.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (in < 0) return write_failed(fail(std::strerror(errno)));
        // `lines` equals the requested format here, as short dates with the "ansi" encoding were
        // refused above.
        auto rewritten = rewrite_dates_only(in, again->fd, lines, dates_only, prefix_bytes);
        ::close(in);
        if (!rewritten) return write_failed(rewritten);
        struct stat now {};
        if (::fstat(again->fd, &now) == 0) outcome.bytes = std::uint64_t(now.st_size);
        if (auto synced = lib::durable::sync_and_close(second.release()); !synced) return write_failed(synced);
        if (auto renamed = lib::durable::rename_synced(again->path, target); !renamed) return write_failed(renamed);
        // Only the second file is kept. `unlink_working.keep` stays false, so the first one is
        // removed on return.
        unlink_second.keep = true;
        progress(outcome.rows);
        return outcome;
    }
    // The data reaches the disk before the file gets its name.
    if (auto synced = lib::durable::sync_and_close(out.release()); !synced) return write_failed(synced);
    if (auto renamed = lib::durable::rename_synced(working, target); !renamed) return write_failed(renamed);
    // Set only after the rename: by then the working name is gone, and a failed rename still gets
    // its file removed.
    unlink_working.keep = true;
    progress(outcome.rows);
    return outcome;
}

}  // namespace tazlo::copy
