// The export job: one file per table, all read from one snapshot.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>

#include <fmt/format.h>

#include "copy/claims.h"
#include "copy/copy.h"
#include "copy/session.h"
#include "lib/durable_file.h"
#include "lib/leftovers.h"
#include "lib/paths.h"

namespace tazlo::copy {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kReadBuffer = 262144;
constexpr std::size_t kWriteBuffer = 8192;
// The least time between two progress events, so a fast copy does not flood the sink.
constexpr auto kEventGap = std::chrono::milliseconds(250);

// Worked out for each table before the session opens, so a bad request fails before a file is
// made.
struct PlanEntry {
    TableRef table;
    std::string statement;
    fs::path final_path;
};

// The working file: an 8 KiB buffer in front of it.
class BufferedFile {
public:
    // Takes the descriptor over: the destructor closes it unless release() has given it away. The
    // destructor does not flush, so what is still buffered is lost unless flush() was called.
    explicit BufferedFile(int fd) : fd_(fd) { buf_.reserve(kWriteBuffer); }
    ~BufferedFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Leaves -1 behind, so the descriptor is not closed a second time.
    int release() { return std::exchange(fd_, -1); }

    // errno of the failure, 0 when written.
    int write(const char* data, std::size_t n) {
        // What is held goes out first, which keeps the bytes in order. With 8000 held and 300
        // coming, the 8000 are written and the 300 start a fresh buffer.
        if (buf_.size() + n > kWriteBuffer) {
            if (int e = flush()) return e;
        }
        // A piece as large as the buffer gains nothing from being copied into it.
        if (n >= kWriteBuffer) return write_all(data, n);
        buf_.insert(buf_.end(), data, data + n);
        return 0;
    }
    int flush() {
        int e = write_all(buf_.data(), buf_.size());
        // Cleared after a failure too, so a failed flush cannot be repeated; callers give the file
        // up on the first error.
        buf_.clear();
        return e;
    }

private:
    int write_all(const char* data, std::size_t n) {
        while (n > 0) {
            // write() may take fewer bytes than asked for, so the loop moves on by what was taken
            // and repeats a call that a signal interrupted.
            ssize_t w = ::write(fd_, data, n);
            if (w < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            data += w;
            n -= std::size_t(w);
        }
        return 0;
    }
    int fd_;
    std::vector<char> buf_;
};

}  // namespace

// Ends in one of three ways: a failure, Stopped, or Done with the byte count. `fd` is owned from
// here on and closed on every path, but the working file stays on disk for copy_export to rename
// or remove.
Result<StreamEnd> export_one_here(db::conn::DbConn& session, const std::string& statement,
                                  const fs::path& working, int fd, const Job& job, const EventSink& events) {
    const std::string shown = working.string();
    auto sys = [&](int e) { return fail(fmt::format("{}: {}", shown, std::strerror(e))); };
    BufferedFile file(fd);

    return db::conn::outside_runtime([&]() -> Result<StreamEnd> {
        auto reader = session.copy_out(statement, job.flag());
        if (!reader) return fail(db::conn::describe_error(reader.error()));
        // An empty value without an error means that the job was stopped before the copy began.
        if (!reader.value()) return StreamEnd{Stopped{}};
        std::vector<char> buf(kReadBuffer);
        std::uint64_t count = 0;
        auto timer = std::chrono::steady_clock::now();
        while (!job.cancelled()) {
            auto got = reader.value()->read(buf.data(), buf.size());
            if (!got) return fail(db::conn::describe_error(got.error()));
            if (!got.value()) break;  // stopped while waiting
            const std::size_t n = *got.value();
            // Zero bytes is the regular end of the data, unlike the empty value above. The order
            // matters: the buffer is flushed while the file still owns the descriptor, and only
            // then is the descriptor released to be synced and closed.
            if (n == 0) {
                if (int e = file.flush()) return sys(e);
                // The data reaches the disk before the file gets its name.
                auto synced = lib::durable::sync_and_close(file.release());
                if (!synced) return fail(fmt::format("{}: {}", shown, synced.message()));
                return StreamEnd{Done{count}};
            }
            if (int e = file.write(buf.data(), n)) return sys(e);
            count += n;
            auto now = std::chrono::steady_clock::now();
            if (now - timer >= kEventGap) {
                // The length of a COPY is not known ahead, hence a total of 0.
                events(BytesEvent{.done = count, .total = 0});
                timer = now;
            }
        }
        return StreamEnd{Stopped{}};
    });
}

// Checks the whole request first, then copies table after table over one session. Each file is
// written under a working name and renamed when complete, so files finished before a failure or a
// stop remain in the folder.
Result<CopyOutcome> copy_export(const connection::model::Connection& profile, const ExportRequest& request,
                                const EventSink& events) {
    if (request.tables.empty()) return fail("Choose at least one table.");
    struct stat st {};
    // The NUL check comes first because c_str() would end at the NUL and stat() would look at a
    // shorter path.
    if (lib::paths::has_nul(request.folder) || ::stat(request.folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return fail(fmt::format("The folder {} is not there.", request.folder));

    std::vector<PlanEntry> plan;
    std::map<fs::path, std::size_t> by_path;
    for (const auto& t : request.tables) {
        TAZLO_TRY(auto statement, export_sql(t, request.where_clause, request.format));
        fs::path final_path = fs::path(request.folder) / file_name(t, request.format.format);
        // plan.size() is the index this entry is about to get, so on a clash it->second leads back
        // to the earlier table for the message.
        auto [it, fresh] = by_path.emplace(final_path, plan.size());
        if (!fresh) {
            const TableRef& a = plan[it->second].table;
            return fail(fmt::format("The tables {}.{} and {}.{} would both be written to {}.", a.schema, a.name,
                                    t.schema, t.name, final_path.string()));
        }
        plan.push_back(PlanEntry{t, std::move(statement), std::move(final_path)});
    }

    if (!request.overwrite) {
        std::vector<std::string> present;
        for (const auto& e : plan) {
            struct stat s {};
            // lstat() does not follow links, so a link counts as present even when its target is
            // gone.
            if (::lstat(e.final_path.c_str(), &s) == 0) present.push_back(e.final_path.string());
        }
        if (!present.empty())
            return fail(fmt::format("These files are there already:\n{}", fmt::join(present, "\n")));
    }

    // One export at a time writes a file: a second would publish over the
    // first's, and one of them would report what is no longer there.
    std::vector<fs::path> finals;
    for (const auto& e : plan) finals.push_back(e.final_path);
    // Kept in a local variable so that the claims last until the function returns, past the last
    // rename.
    TAZLO_TRY(auto claims, FileClaims::take(finals));
    Job job = Job::start(request.job_id);
    TAZLO_TRY(auto session, open_job_session(profile));
    // REPEATABLE READ makes every COPY see the same snapshot; under READ COMMITTED each statement
    // would take a new one, and related tables could disagree.
    TAZLO_CHECK(session->batch("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));

    CopyOutcome outcome;
    const std::uint64_t n = plan.size();
    for (std::uint64_t i = 1; i <= n; ++i) {
        const PlanEntry& e = plan[i - 1];
        events(TableEvent{.index = i, .count = n, .schema = e.table.schema, .name = e.table.name,
                          .file = e.final_path.string()});
        // A working name of its own, made afresh and never through a link:
        // another job's working file is never this one.
        auto made = lib::leftovers::create_file(e.final_path.parent_path(), e.final_path.filename().string(), ".part",
                                                0666);
        if (!made)
            return fail(fmt::format("{}.{}: {}: {}", e.table.schema, e.table.name, e.final_path.string(), made.message()));
        const fs::path working = made->path;
        auto end = export_one_here(*session, e.statement, working, made->fd, job, events);
        if (!end) {
            ::unlink(working.c_str());
            return fail(fmt::format("{}.{}: {}", e.table.schema, e.table.name, end.message()));
        }
        if (std::holds_alternative<Stopped>(*end)) {
            ::unlink(working.c_str());
            events(LogEvent{.lines = {fmt::format("Stopped at {}.{}: its file was not written.", e.table.schema,
                                                  e.table.name)}});
            // Counts finished tables only: a stop at the third gives 2, and outcome.bytes holds
            // the sum of those two.
            outcome.tables = i - 1;
            outcome.cancelled = true;
            return outcome;
        }
        const std::uint64_t b = std::get<Done>(*end).count;
        // Until this rename the final path is untouched, so a table that fails or is stopped
        // leaves an existing file there as it was.
        auto renamed = lib::durable::rename_synced(working, e.final_path);
        if (!renamed) return fail(fmt::format("{}: {}", e.final_path.string(), renamed.message()));
        events(LogEvent{.lines = {fmt::format("{}.{}: {} written to {}", e.table.schema, e.table.name,
                                              size_text(b), e.final_path.string())}});
        outcome.bytes += b;
    }
    // The snapshot was only read: it ends with the session, and no COMMIT is
    // waited for (a server that stopped answering would hold the job there,
    // past any Cancel, with every file already written).
    outcome.tables = n;
    return outcome;
}

}  // namespace tazlo::copy
