// A restore by a pg_restore of 17 or later into an older server: pg_restore
// writes SQL to its output, the pump drops what the server does not know
// and refuses psql commands, and psql runs the rest.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <fmt/format.h>

#include "pgtools/job.h"

namespace tazlo::pgtools {

// "--dbname=shop" gives "shop". A bare "--dbname=" has exactly nine characters, fails the size
// test and is passed over, so a later non-empty one can still be found.
std::string target_database(const std::vector<std::string>& args) {
    for (const auto& a : args)
        if (a.size() > 9 && a.starts_with("--dbname=")) return a.substr(9);
    return "";
}

// Turns arguments for a direct restore into ones that print SQL: {"--jobs=4", "--clean", "a.dump"}
// becomes {"--clean", "--file=-", "a.dump"}. The database, the stop on error and the single
// transaction move to psql through psql_args.
std::vector<std::string> restore_to_stdout_args(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    for (const auto& a : args) {
        if (a.starts_with("--dbname=") || a.starts_with("--jobs=") || a == "--exit-on-error" ||
            a == "--single-transaction")
            continue;
        out.push_back(a);
    }
    // The last argument is taken to be the archive, so callers must keep it last. The test also
    // keeps back() and pop_back() off an empty vector.
    if (!out.empty()) {
        std::string archive = out.back();
        out.pop_back();
        out.push_back("--file=-");
        out.push_back(archive);
    }
    return out;
}

std::vector<std::string> psql_args(const RestoreOptions& o, std::string_view database) {
    std::vector<std::string> a{"--no-psqlrc", "--dbname=" + std::string(database)};
    // Without ON_ERROR_STOP psql carries on after a failed statement. A single transaction sets it
    // too, since one failure already dooms the whole.
    if (o.exit_on_error || (o.single_transaction && !o.create)) a.push_back("--set=ON_ERROR_STOP=1");
    // Left out together with create, because PostgreSQL refuses CREATE DATABASE inside a
    // transaction block.
    if (o.single_transaction && !o.create) a.push_back("--single-transaction");
    return a;
}

namespace {

double seconds_since(std::chrono::steady_clock::time_point t) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t).count();
    return static_cast<double>(ns / 1000000000) + static_cast<double>(ns % 1000000000) / 1e9;
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        // A signal that interrupts the write has moved no bytes, so the same data is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // A pipe may take only part of the data; the loop goes on with the rest.
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A refusal sets both members; error without refused means that reading or writing failed.
struct PumpResult {
    bool error = false;
    std::optional<std::string> refused;  // the line that stopped it
};

// pg_restore's output to psql's input, line by line, as bytes.
PumpResult pump(int from, int to) {
    // A write to a psql that has ended fails with EPIPE instead of ending
    // the whole program; the signal stays with this thread and goes with it.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    PumpResult r;
    // One scanner serves the whole stream, because open quotes, comments and COPY data carry over
    // from line to line.
    ScriptScanner scanner;
    std::string pending;
    char buf[8192];
    // Handles one line and tells the loops below whether to go on. A dropped line counts as
    // handled.
    auto one = [&](std::string_view line) {
        switch (scanner.feed(line)) {
            case ScriptScanner::Verdict::Drop: return true;
            case ScriptScanner::Verdict::Refuse: {
                std::string_view shown = line;
                while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.remove_suffix(1);
                r.refused = fmt::format("line {}: psql command {} refused: {}", scanner.line(), scanner.refused(),
                                        std::string(shown));
                r.error = true;
                return false;
            }
            case ScriptScanner::Verdict::Pass: break;
        }
        // This also fails when psql has ended early, for instance after an error under
        // ON_ERROR_STOP.
        if (!write_all(to, line)) {
            r.error = true;
            return false;
        }
        return true;
    };
    bool going = true;
    while (going) {
        ssize_t n = ::read(from, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            r.error = true;
            break;
        }
        if (n == 0) {
            // The last line may lack a line break, so what is left is still scanned and passed on
            // at the end of input.
            if (!pending.empty()) going = one(pending);
            break;
        }
        // A read can end in the middle of a line. After "ab\ncd" the line "ab\n" is passed on and
        // "cd" waits here for the next read.
        pending.append(buf, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (;;) {
            auto nl = pending.find('\n', start);
            if (nl == std::string::npos) break;
            if (!one(std::string_view(pending).substr(start, nl + 1 - start))) {
                // Leaving the loops leads to the close of the read end, so pg_restore's next write
                // fails instead of blocking on a full pipe, and the wait for it can return.
                going = false;
                break;
            }
            start = nl + 1;
        }
        // Erased only after the inner loop, since the views handed to one() point into this
        // string.
        pending.erase(0, start);
    }
    ::close(from);
    return r;
}

}  // namespace

// Needs restore_tool.path to be set, as it is used unchecked; run_job tests it before coming here.
Result<ToolOutcome> run_restore_through_psql(const ToolRequest& request, const RestoreOptions& options,
                                             const ToolInfo& restore_tool, const std::vector<std::string>& restore_args,
                                             const std::vector<std::pair<std::string, std::string>>& env,
                                             const EventSink& sink) {
    std::string folder = std::filesystem::path(*restore_tool.path).parent_path().string();
    ToolInfo psql = find_tool("psql", folder);
    if (!psql.path) psql = find_tool("psql", request.tools_folder);
    if (!psql.path) return fail(not_found("psql"));
    auto dump_args = restore_to_stdout_args(restore_args);
    // The database is read from the original arguments, because dump_args no longer holds it.
    auto sql_args = psql_args(options, target_database(restore_args));
    std::string version = restore_tool.version.value_or("");
    sink(ToolEvent{"line", "", "", "",
                   fmt::format("pg_restore {} sets transaction_timeout, which this server (before PostgreSQL 17) does "
                               "not know: pg_restore writes the restore as SQL without it, and psql runs it.",
                               version)});
    sink(ToolEvent{"started", "pg_restore", version,
                   command_text("pg_restore", dump_args) + " | " + command_text("psql", sql_args), ""});
    auto t0 = std::chrono::steady_clock::now();

    connection::child::StartOptions so;
    so.pipe_stdin = so.pipe_stdout = so.pipe_stderr = true;
    so.env_remove = libpq_variables();
    so.env = env;
    std::vector<std::string> argv{*psql.path};
    argv.insert(argv.end(), sql_args.begin(), sql_args.end());
    // Entered before either program starts, so both start failures below have to remove it again.
    auto entry = jobs::insert(request.job_id);
    auto psql_started = connection::child::start(argv, so);
    if (!psql_started) {
        jobs::remove(request.job_id, entry);
        return fail(fmt::format("psql could not start: {}", psql_started.message()));
    }
    std::shared_ptr<connection::child::Started> psql_child(std::move(*psql_started));

    // The same options serve both programs; only psql gets a pipe as its standard input.
    so.pipe_stdin = false;
    argv = {*restore_tool.path};
    argv.insert(argv.end(), dump_args.begin(), dump_args.end());
    auto dump_started = connection::child::start(argv, so);
    if (!dump_started) {
        jobs::remove(request.job_id, entry);
        // psql is already running and waiting for input, so it must not be left behind.
        psql_child->kill_group();
        return fail(fmt::format("pg_restore could not start: {}", dump_started.message()));
    }
    auto& dump = **dump_started;
    entry->attach(psql_child);

    int psql_in = psql_child->take_stdin();
    int dump_out = dump.take_stdout();
    PumpResult pumped;
    // Runs beside this thread, which waits for pg_restore meanwhile. The result is written through
    // a reference and may be read only after the join.
    std::thread pump_thread([&] { pumped = pump(dump_out, psql_in); });

    ToolOutcome outcome;
    std::optional<connection::child::Exit> dump_exit;
    {
        std::shared_ptr<Lines> lines = std::make_shared<Lines>();
        std::vector<std::thread> readers;
        // The readers start before the wait, since a program whose output pipe is full would stop
        // and never end.
        for (int fd : {dump.take_stderr(), psql_child->take_stdout(), psql_child->take_stderr()}) {
            lines->open_sender();
            readers.emplace_back(read_lines, fd, lines);
        }
        auto waited = dump.wait();
        pump_thread.join();
        // The script is complete only if pg_restore ended with 0 and the pump delivered
        // everything.
        bool clean_end = waited && waited->exit_code == 0 && !pumped.error;
        if (waited) dump_exit = *waited;
        if (clean_end) ::close(psql_in);
        else {
            // Killed before its input is closed: psql takes the end of input as the end of the
            // script, and under --single-transaction it could commit a restore that was cut short.
            psql_child->kill_group();
            ::close(psql_in);
        }
        if (pumped.refused) keep_error(outcome.errors, *pumped.refused);
        // Comes after psql's input is closed or psql is killed, because its output ends only when
        // psql does.
        while (auto line = lines->receive()) {
            if (is_error_line(*line, false)) keep_error(outcome.errors, *line);
            sink(ToolEvent{"line", "", "", "", *line});
        }
        for (auto& t : readers) t.join();
        outcome.success = clean_end;
    }
    auto psql_exit = psql_child->wait();
    jobs::remove(request.job_id, entry);
    bool cancelled = entry->cancelled();
    if (!dump_exit) return fail("pg_restore could not be waited for");
    if (!psql_exit) return std::move(psql_exit).error();
    // pg_restore's failure goes first: codes 1 and 3 report 1, while 0 and 3 report psql's 3.
    const auto& reported = dump_exit->exit_code != 0 ? *dump_exit : *psql_exit;
    outcome.exit_code = reported.exit_code;
    outcome.success = outcome.success && psql_exit->exit_code == 0 && !cancelled;
    outcome.cancelled = cancelled;
    outcome.seconds = seconds_since(t0);
    return outcome;
}

}  // namespace tazlo::pgtools
