/*
 * Carries out one saved task and records how it went. The recording function takes the task's
 * lock, empties its log, fills the passwords into a copy of the connection, lets the kind of task
 * choose the work, and writes the result into the task list. Once the log stage is reached, a
 * failure of the work is an outcome like a success: it is logged and saved as the last run. Only
 * trouble before that, such as a task already running, comes back as an error. The lock is held
 * until the result has been written.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <fmt/format.h>

#include "connection/child/child.h"
#include "connection/commands/query.h"
#include "connection/password/password.h"
#include "connection/protection/protection.h"
#include "connection/storage/storage.h"
#include "db/conn/conn.h"
#include "lib/durable_file.h"
#include "lib/leftovers.h"
#include "tasks/tasks.h"

namespace tazlo::tasks {

namespace fs = std::filesystem;
using connection::child::os_error;
using connection::model::Connection;
using Clock = std::chrono::system_clock;

namespace {

std::string local_text(Clock::time_point t, const char* format) {
    std::time_t tt = Clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[64];
    // A result that doesn't fit the 64 bytes gives length 0 and so an empty text.
    std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

void replace_all(std::string& s, std::string_view from, const std::string& to) {
    // The search goes on after the inserted text, so a replacement that holds the placeholder
    // itself can't loop forever.
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
}

std::string_view trim(std::string_view s) {
    const char* ws = " \t\r\n\f\v";
    auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    // A character that is no blank exists here, so the second search can't fail. For "  abc " b is
    // 2 and the last is 4, which gives length 3.
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

std::string plural(std::uint64_t n) { return n == 1 ? "" : "s"; }

// A file descriptor closed with the object.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

Outcome failure(std::string m) { return Outcome{false, std::move(m)}; }

Outcome run_sql(const Task& task, const Connection& profile, const LineHandler& record) {
    if (trim(task.sql).empty()) return failure("The task has no SQL.");
    auto conn = db::conn::DbConn::open(profile);
    if (!conn) return failure(conn.message());
    record(fmt::format("Connected to {}.", profile.name));
    // The line break before ";commit;" ends a "--" comment on the last line of the SQL; without it
    // the commit would be part of that comment.
    std::string text = task.single_transaction ? "begin;\n" + task.sql + "\n;commit;" : task.sql;
    auto reply = (*conn)->simple(text);
    if (!reply) return failure(db::conn::describe_error(reply.error()));
    std::uint64_t count = reply->sets.size();
    for (auto& notice : (*conn)->take_notices()) record(notice);
    return Outcome{true, fmt::format("{} statement{} run.", count, plural(count))};
}

// A sibling of `file` to write into and rename over it at the end.
struct Working {
    std::string path;
    int fd = -1;
    lib::leftovers::Hold hold;  // a start after a kill removes the file
};

Result<Working> working_sibling(const fs::path& file) {
    Working w;
    // A bare name such as "out.csv" has an empty parent, hence ".". The sibling must be in the
    // target's own folder, because a rename can't cross file systems.
    auto made = lib::leftovers::create_file(file.parent_path().empty() ? fs::path(".") : file.parent_path(),
                                            "." + file.filename().string(), "", 0600);
    if (!made) return fail(fmt::format("{}: {}", file.string(), made.message()));
    w.path = made->path.string();
    w.fd = made->fd;
    w.hold = std::move(made->hold);
    // The mask can only be read by setting it, so it is put back at once. The file starts as 0600
    // and gets the mode of an ordinary new file: with mask 022 that is 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    (void)::fchmod(w.fd, 0666 & ~mask);
    return w;
}

// Gathers output and writes it in blocks of about 8 KiB. It does not own the descriptor, and has
// no destructor that writes the rest, so the caller must flush before it finishes the file. After
// a failed write the caller must stop adding text.
class Buffered {
public:
    explicit Buffered(int fd) : fd_(fd) { buf_.reserve(8192); }
    bool put(std::string_view s) {
        buf_.append(s);
        return buf_.size() < 8192 || flush();
    }
    bool flush() {
        std::size_t done = 0;
        while (done < buf_.size()) {
            // A write may take only part: if 5000 of 8192 bytes went out, the next turn starts at
            // 5000 with 3192 left.
            ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                // Kept at once, because the clean-up closes and unlinks the file before the
                // message is made, and either call can change errno.
                error_ = errno;
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        buf_.clear();
        return true;
    }
    int error() const { return error_; }

private:
    int fd_;
    int error_ = 0;
    std::string buf_;
};

Outcome run_query_csv(const Task& task, const Connection& profile, Clock::time_point moment,
                      const LineHandler& record, bool locked) {
    std::string_view query = trim(task.query), output = trim(task.output);
    if (query.empty() || output.empty()) return failure("The task needs a query and the file to write.");
    // One statement cannot end the read-only transaction it runs in.
    if (locked && db::query::split_sql_statements(query).size() != 1)
        return failure(connection::protection::refusal("a query of several statements"));
    std::string path = expand(output, moment);
    // System calls end a path at the first NUL and would name another file than the one shown to
    // the user.
    if (path.find('\0') != std::string::npos) return failure(fmt::format("{}: the path holds a NUL character", path));
    // Checked before connecting, so a text of several statements costs no connection and leaves no
    // file.
    if (auto one = one_query(task); !one) return failure(one.message());
    auto conn = db::conn::DbConn::open(profile);
    if (!conn) return failure(conn.message());
    if (locked)
        if (auto begun = (*conn)->batch("begin transaction read only"); !begun) return failure(begun.message());
    record(fmt::format("Connected to {}; writing {}.", profile.name, path));
    while (!query.empty() && query.back() == ';') query.remove_suffix(1);
    if (locked)
        if (auto escapes = connection::protection::refuse_escapes(**conn, query); !escapes)
            return failure(escapes.message());

    // Rows stream into a sibling of the file, renamed over it at the end:
    // a failed run keeps the previous file.
    auto w = working_sibling(path);
    if (!w) return failure(w.message());
    Buffered out(w->fd);
    bool header = false, ok = true;
    std::uint64_t rows = 0;
    std::string line;
    // One statement by the extended protocol: the server itself refuses a
    // text of several, whose rows would share one header.
    db::conn::RowSink sink;
    sink.columns = [&](const std::vector<db::conn::Column>& columns) {
        // One header per file, and nothing more once a write has failed.
        if (header || !ok) return;
        header = true;
        line.clear();
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i) line += ',';
            line += csv_field(columns[i].name);
        }
        line += '\n';
        ok = out.put(line);
    };
    sink.row = [&](db::conn::Row&& row) {
        ++rows;
        // False asks the stream for no more rows after a failed write.
        if (!ok) return false;
        line.clear();
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i) line += ',';
            line += csv_field(row[i]);
        }
        line += '\n';
        ok = out.put(line);
        return ok;
    };
    auto streamed = (*conn)->stream(query, {}, sink);
    auto drop = [&] {
        ::close(w->fd);
        ::unlink(w->path.c_str());
    };
    // The stream's own error comes first: a query that broke off must not replace the old file,
    // even if every write succeeded.
    if (!streamed) {
        drop();
        return failure(db::conn::describe_error(streamed.error()));
    }
    // The last rows, less than a full block, are still in memory; renaming without this flush
    // would lose them.
    if (ok) ok = out.flush();
    if (!ok) {
        drop();
        return failure(os_error(out.error()));
    }
    auto s = lib::durable::sync_and_rename(w->fd, w->path, path);
    if (!s) {
        ::unlink(w->path.c_str());
        return failure(s.message());
    }
    return Outcome{true, fmt::format("{} row{} written to {}.", rows, plural(rows), path)};
}

Outcome run_backup(const Task& task, const Connection& profile, Clock::time_point moment,
                   const LineHandler& record) {
    if (!task.backup) return failure("The task has no backup options.");
    pgtools::ToolRequest request;
    request.job_id = "task-" + task.id;
    request.backup = *task.backup;
    // Expanded in the request's copy, so the saved task keeps its placeholders and the next run
    // gets a name of its own.
    request.backup->file = expand(task.backup->file, moment);
    auto outcome = pgtools::run_tool(profile, request, [&](const pgtools::ToolEvent& e) {
        if (e.kind == "started") record(e.command);
        else if (e.kind == "line") record(e.text);
    });
    if (!outcome) return failure(outcome.message());
    if (outcome->success)
        return Outcome{true, fmt::format("Backup written to {} ({} bytes).", request.backup->file,
                                         outcome->bytes.value_or(0))};
    // The most telling reason is chosen: the tool's last error, then its exit code. With neither,
    // it did not end by itself.
    if (!outcome->errors.empty()) return failure(outcome->errors.back());
    if (outcome->exit_code) return failure(fmt::format("pg_dump ended with exit code {}.", *outcome->exit_code));
    return failure("pg_dump was stopped before it ended.");
}

// A lock that marks a task as running in some process.
Result<int> running_lock(const fs::path& folder, const Task& task) {
    fs::path file = log_file(folder, task.id);
    // Takes the log's name, so "t1" has "t1.log" and "t1.lock" and two tasks share a lock only if
    // they share a log.
    file.replace_extension(".lock");
    // The lock belongs to the open descriptor. Close-on-exec keeps a started program from
    // inheriting it and holding the lock after this run is over. The file itself stays; only the
    // lock on it counts.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(fmt::format("{}: {}", file.string(), os_error(errno)));
    // Doesn't wait: a second start of the same task is refused at once instead of queueing behind
    // the first.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        // Saved because close can change errno before the two cases are told apart.
        int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK) return fail(fmt::format("The task {} is already running.", task.name));
        return fail(fmt::format("{}: {}", file.string(), os_error(e)));
    }
    return fd;
}

}  // namespace

std::string expand(std::string_view text, Clock::time_point moment) {
    std::string s(text);
    replace_all(s, "{date}", local_text(moment, "%Y-%m-%d"));
    // Hours and minutes have no colon, so 09:30 gives "0930". Both placeholders use the one moment
    // passed in.
    replace_all(s, "{time}", local_text(moment, "%H%M"));
    return s;
}

std::string csv_field(const std::optional<std::string>& value) {
    // NULL becomes nothing between the commas, while the empty text becomes two quotes.
    if (!value) return {};
    // The empty text is quoted to tell it from NULL, and "\." is quoted as
    // COPY's CSV does, so no line reads as the end of the data.
    if (!value->empty() && *value != "\\." && value->find_first_of(",\"\r\n") == std::string::npos) return *value;
    std::string out = "\"";
    for (char c : *value) {
        // A quote inside a quoted field is doubled: a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

Status one_query(const Task& task) {
    if (task.kind != "queryCsv") return {};
    const std::size_t n = db::query::split_sql_statements(task.query).size();
    // An empty query passes here; the run itself refuses it with a message of its own.
    if (n <= 1) return {};
    return fail(fmt::format("The query of {} holds {} statements: a query-to-CSV task runs one query, whose rows "
                            "go under one header.",
                            task.name, n));
}

fs::path log_file(const fs::path& folder, std::string_view task_id) {
    std::string name;
    bool plain = true;
    // Bytes of one UTF-8 character give one underscore.
    for (std::size_t i = 0; i < task_id.size(); ++i) {
        // Unsigned, so bytes above 127 compare as large values and not as negative ones.
        unsigned char c = static_cast<unsigned char>(task_id[i]);
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        plain = plain && keep;
        // Continuation bytes add nothing: "é" is two bytes, the first gives "_" and the second is
        // skipped. The test for a plain id comes before this, so it sees every byte.
        if ((c & 0xC0) == 0x80) continue;
        if (name.size() < 100) name += keep ? static_cast<char>(c) : '_';
    }
    // Ids that differ only where underscores stand ("s.1", "s_1") keep logs
    // and locks of their own: a hash of the whole id follows. A plain id
    // holds no underscore, so it never meets such a name.
    if (!plain) {
        std::uint64_t h = 1469598103934665603ULL;
        // Existing logs are found again only through this name, so a change to the hash or to the
        // replaced characters cuts tasks off from their old logs.
        for (unsigned char c : task_id) h = (h ^ c) * 1099511628211ULL;
        name += fmt::format("-{:016x}", h);
    }
    return folder / "task-logs" / (name + ".log");
}

Outcome run_task(const Task& task, const Connection& profile, Clock::time_point moment, const LineHandler& record,
                 bool locked) {
    if (task.kind == "sql") {
        // Free SQL could change data, so a locked connection refuses it before any connection is
        // opened.
        if (locked) return failure(connection::protection::refusal("a SQL task"));
        return run_sql(task, profile, record);
    }
    if (task.kind == "queryCsv") return run_query_csv(task, profile, moment, record, locked);
    if (task.kind == "backup") return run_backup(task, profile, moment, record);
    return failure(fmt::format("Unknown kind of task: {}.", task.kind));
}

Result<Connection> task_profile(const fs::path& folder, const Task& task) {
    TAZLO_TRY(auto list, connection::storage::load_connections_without_passwords_from(
                             folder / connection::storage::kFileName));
    for (auto& c : list)
        if (c.id == task.connection_id) return std::move(c);
    return fail("The task's connection is no longer saved.");
}

Status fill_secrets(Connection& c) {
    namespace pw = connection::password;
    // Without a saved password the connection goes on unchanged and the keyring isn't touched; an
    // unset option counts as off.
    if (!c.save_password.value_or(false)) return {};
    // Tried first, so an unreachable keyring gives advice on what to do instead of the bare error
    // of the first lookup.
    auto session = pw::platform::connect();
    if (!session)
        return fail(fmt::format(
            "The connection's password is in the keyring, which could not be reached ({}). Unlock the keyring "
            "for this run, or turn Save password off for the connection and keep its password in PostgreSQL's "
            "password file (~/.pgpass).",
            session.message()));
    // Secrets are stored under the connection's id: "c1" for the database, "c1.ssh" for the tunnel
    // and "c1.proxy" for the proxy. An error part way leaves the connection partly filled, so it
    // must not be used then.
    TAZLO_TRY(c.password, pw::load_password(c.id));
    if (c.ssh) {
        TAZLO_TRY(c.ssh->secret, pw::load_password(c.id + ".ssh"));
    }
    if (c.proxy) {
        TAZLO_TRY(c.proxy->secret, pw::load_password(c.id + ".proxy"));
    }
    return {};
}

void find_session_bus() {
    const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // An address already given wins; an empty one counts as missing.
    if (addr && *addr) return;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string dir = runtime && *runtime ? std::string(runtime) : fmt::format("/run/user/{}", ::getuid());
    std::string bus = dir + "/bus";
    struct stat st {};
    // Only a real socket owned by this user is taken, and a symbolic link is not followed.
    // Otherwise the environment stays as it was.
    if (::lstat(bus.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) return;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus).c_str(), 1);
}

Result<Recorded> run_and_record(const fs::path& folder, const Task& task, const Connection& stored,
                                const LineHandler& handler, bool locked) {
    // The duration comes from the steady clock, so setting the system time during a run doesn't
    // distort it.
    auto start = std::chrono::steady_clock::now();
    std::string started = local_text(Clock::now(), "%Y-%m-%d %H:%M:%S");
    fs::path log = log_file(folder, task.id);
    std::error_code ec;
    // The error is not looked at here: without the folder, opening the lock file fails next and
    // reports it.
    fs::create_directories(log.parent_path(), ec);
    // Taken before the log is opened, because opening empties it; a refused second start would
    // otherwise wipe the log of the run in progress.
    TAZLO_TRY(int lock_fd, running_lock(folder, task));
    Fd lock{lock_fd};

    // A log that can't be opened doesn't stop the task; its lines then reach only the handler.
    Fd log_fd{::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
    auto record = [&](const std::string& line) {
        if (log_fd.fd >= 0) {
            std::string l = line + "\n";
            std::size_t done = 0;
            while (done < l.size()) {
                ssize_t n = ::write(log_fd.fd, l.data() + done, l.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
        }
        handler(line);
    };
    record(fmt::format("{}  {} ({})", started, task.name, task.kind));
    // The passwords go into this copy, so the caller's connection never holds them.
    Connection profile = stored;
    Outcome outcome;
    if (auto s = fill_secrets(profile); !s) {
        outcome = failure(s.message());
    } else {
        outcome = run_task(task, profile, Clock::now(), record, locked);
    }
    record(fmt::format("{}: {}", outcome.success ? "Done" : "Failed", outcome.message));

    Recorded r;
    r.run.at = started;
    r.run.success = outcome.success;
    r.run.message = outcome.message;
    r.run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto s = update_tasks(folder, [&](TaskList& list) -> Status {
        // The result goes into the list as handed over here, found by id, and changes only the
        // last run. If the task is no longer in it, nothing is written and that is no error.
        for (auto& t : list)
            if (t.id == task.id) {
                t.last_run = r.run;
                break;
            }
        return {};
    });
    // Kept apart from the outcome: the task may have succeeded although its result could not be
    // saved.
    if (!s) r.write_back_error = s.message();
    return r;
}

}  // namespace tazlo::tasks
