// One client-program job: program and arguments, environment, start, the
// lines streamed as events, the end and its outcome.
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "db/conn/conn.h"
#include "lib/durable_file.h"
#include "lib/leftovers.h"
#include "lib/paths.h"
#include "lib/runtime.h"
#include "pgtools/job.h"

namespace tazlo::pgtools {

using connection::child::os_error;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t).count();
    return static_cast<double>(ns / 1000000000) + static_cast<double>(ns % 1000000000) / 1e9;
}

// Blanks inside the text stay, and a text of blanks alone becomes empty, which run_job treats as
// no database given.
std::string trimmed(std::string_view s) {
    auto sp = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && sp(s.front())) s.remove_prefix(1);
    while (!s.empty() && sp(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// Only ASCII letters and digits of the id are kept, so it cannot add a path separator: "a/../b-7"
// gives "tazlo-restore-ab7.list".
std::string list_name(const std::string& job_id) {
    std::string kept;
    for (char c : job_id)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) kept += c;
    return "tazlo-restore-" + kept + ".list";
}

// The backup's working copy beside its final name: a file, or an empty
// folder for the directory format.
Result<std::pair<std::filesystem::path, lib::leftovers::Hold>> make_working(const std::filesystem::path& final_path,
                                                                             bool folder) {
    // A bare name such as "db.dump" has an empty parent path, which stands for the current folder.
    const auto parent = final_path.parent_path().empty() ? std::filesystem::path(".") : final_path.parent_path();
    const std::string name = final_path.filename().string();
    if (folder) {
        TAZLO_TRY(auto made, lib::leftovers::create_folder(parent, name, ".part"));
        return std::pair(std::move(made.path), std::move(made.hold));
    }
    // Only the path and the hold are passed on; pg_dump opens the file itself by name, so the
    // descriptor is closed at once.
    TAZLO_TRY(auto made, lib::leftovers::create_file(parent, name, ".part", 0666));
    ::close(made.fd);
    return std::pair(std::move(made.path), std::move(made.hold));
}

// Whether a folder holds only what pg_dump writes in its directory format:
// toc.dat, blobs.toc and the numbered data files (compressed or not).
bool is_directory_archive_entry(const std::string& name) {
    if (name == "toc.dat" || name == "blobs.toc") return true;
    std::string_view n(name);
    // "blob_16384.dat.gz" loses its prefix, then its five digits, and ".dat.gz" matches.
    // "notes.dat" fails for having no digits, and "12.dat.bak" for its ending.
    if (n.starts_with("blob_")) n.remove_prefix(5);
    std::size_t digits = 0;
    while (digits < n.size() && n[digits] >= '0' && n[digits] <= '9') ++digits;
    if (digits == 0) return false;
    n.remove_prefix(digits);
    return n == ".dat" || n == ".dat.gz" || n == ".dat.lz4" || n == ".dat.zst";
}

// A directory-format backup replaces only an empty folder or an earlier
// backup of that format: anything else there is the user's.
Status replaceable_backup_folder(const std::filesystem::path& final_path) {
    struct stat st {};
    if (::lstat(final_path.c_str(), &st) != 0) return {};
    // lstat does not follow links, so a link to a folder is refused here as well.
    if (!S_ISDIR(st.st_mode))
        return fail(fmt::format("{} is there already and is not a folder: a directory-format backup needs a folder.",
                                final_path.string()));
    std::error_code ec;
    bool has_toc = false, empty = true;
    // A failed increment also ends the loop; ec is what tells a broken read from a finished one.
    for (std::filesystem::directory_iterator it(final_path, ec), end; !ec && it != end; it.increment(ec)) {
        empty = false;
        const std::string name = it->path().filename().string();
        struct stat e {};
        // The type counts as well as the name: a subfolder or a link called toc.dat is refused.
        if (::lstat(it->path().c_str(), &e) != 0 || !S_ISREG(e.st_mode) || !is_directory_archive_entry(name))
            return fail(fmt::format("The folder {} holds {}, which is not part of a backup: choose an empty folder, an "
                                    "earlier directory-format backup or a new name.",
                                    final_path.string(), name));
        has_toc = has_toc || name == "toc.dat";
    }
    // Tested before the contents are judged, otherwise a folder that could not be opened would
    // pass as empty.
    if (ec) return fail(fmt::format("{} cannot be read: {}", final_path.string(), os_error(ec.value())));
    // An empty folder passes, and so does toc.dat with 3051.dat, but 3051.dat alone does not.
    if (!empty && !has_toc)
        return fail(fmt::format("The folder {} holds no toc.dat: it is not an earlier backup.", final_path.string()));
    return {};
}

void sync_path(const std::filesystem::path& p) {
    // With O_NOFOLLOW the open fails on a link, so a link's target is never synced. Read-only
    // opening works for files and folders alike.
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

// The working copy under the final name, its data and the folder synced.
Status publish(const std::filesystem::path& working, const std::filesystem::path& final_path, bool folder) {
    // Data is synced before the name changes, so that after a crash the final name does not lead
    // to contents that were never written out.
    std::error_code ec;
    if (folder) {
        for (std::filesystem::directory_iterator it(working, ec), end; !ec && it != end; it.increment(ec))
            sync_path(it->path());
        sync_path(working);
        // Checked again: the folder may have been filled while pg_dump ran.
        TAZLO_CHECK(replaceable_backup_folder(final_path));
        struct stat st {};
        // RENAME_EXCHANGE needs both names to exist, so a new name takes the plain rename at the
        // end instead.
        if (::lstat(final_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            // An earlier backup folder: swapped in one step, then removed.
            if (::syscall(SYS_renameat2, AT_FDCWD, working.c_str(), AT_FDCWD, final_path.c_str(), RENAME_EXCHANGE) != 0)
                return fail(os_error(errno));
            // After the swap the working path names the old backup, and that is what gets removed.
            // An error here does not fail the job, as the new backup is already in place.
            std::filesystem::remove_all(working, ec);
            lib::durable::sync_folder(final_path.parent_path().empty() ? "." : final_path.parent_path());
            return {};
        }
    } else {
        sync_path(working);
    }
    return lib::durable::rename_synced(working, final_path);
}

// Keeps the reader threads and the queue they fill together; each thread also holds its own share
// of the queue.
struct Readers {
    std::shared_ptr<Lines> lines = std::make_shared<Lines>();
    std::vector<std::thread> threads;
    void add(int fd) {
        // Opened before the thread starts. If the thread cannot be created, the sender is closed
        // again, so the receiving loop does not wait for a reader that never ran.
        lines->open_sender();
        try {
            threads.emplace_back(read_lines, fd, lines);
        } catch (const std::system_error&) {
            ::close(fd);
            lines->close_sender();
        }
    }
    // Can be called twice: run_job calls it and the destructor does so again, which then finds
    // nothing joinable.
    void join() {
        for (auto& t : threads)
            if (t.joinable()) t.join();
    }
    // Covers an early exit by exception, since destroying a std::thread that is still joinable
    // ends the program.
    ~Readers() { join(); }
};

// Prepares and checks everything before a program is started: arguments, list file, script and
// environment. Then it either hands over to run_restore_through_psql or runs the program itself,
// and publishes a backup only after success.
Result<ToolOutcome> run_job(const connection::model::Connection& profile, const ToolRequest& request,
                            const EventSink& sink) {
    TAZLO_TRY(JobFolder folder, JobFolder::create());
    Invocation inv;
    std::optional<std::string> database_override;
    std::optional<std::filesystem::path> output;  // a backup's final path
    bool output_is_folder = false;
    std::optional<RestoreOptions> restore;
    if (request.backup) {
        TAZLO_TRY(inv, backup_args(*request.backup));
        // "mydocs/" names the entry mydocs itself (never a link's target).
        std::string file = trimmed(request.backup->file);
        while (file.size() > 1 && file.back() == '/') file.pop_back();
        // Set only for a backup; this is what later decides whether there is a working copy to
        // make and publish.
        output = file;
        output_is_folder = request.backup->format == "directory";
        // Checked before pg_dump runs, so that a long backup does not fail at the end over a
        // folder that was unsuitable from the start. publish checks once more.
        if (output_is_folder) TAZLO_CHECK(replaceable_backup_folder(*output));
    } else if (!request.restore) {
        return fail("Nothing to run.");
    } else {
        restore = *request.restore;
        std::optional<std::filesystem::path> list;
        // With no items chosen, no list file is written and restore_args gets an empty list.
        if (!restore->items.empty()) {
            std::string text;
            for (const auto& item : restore->items) {
                // One item, one line of the list: a line break would add another.
                if (item.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos)
                    return fail("An archive item holds a line break or a NUL character.");
                text += item + "\n";
            }
            TAZLO_CHECK(folder.write_file(list_name(request.job_id), text));
            list = folder.path() / list_name(request.job_id);
        }
        std::string database = trimmed(restore->database);
        if (!database.empty()) {
            // Set only for a name given in the request. The fallback below is the profile's own
            // database, so the environment needs no override for it.
            database_override = database;
        } else {
            TAZLO_TRY(auto env, db::conn::libpq_environment(profile, std::nullopt));
            for (const auto& [k, v] : env)
                if (k == "PGDATABASE") {
                    database = v;
                    break;
                }
        }
        TAZLO_TRY(inv, restore_args(*restore, database, list));
    }
    // A program receives its arguments as C strings, so a NUL would silently cut one short.
    for (const auto& a : inv.args)
        if (lib::paths::has_nul(a)) return fail(lib::paths::kNulInPath);
    // The whole script is scanned before psql starts, so a refused command near its end still
    // leaves the database untouched.
    if (inv.program == "psql" && restore) {
        if (auto refused = refused_meta_command(trimmed(restore->file))) return fail(*refused);
    }

    ToolInfo tool = find_tool(inv.program, request.tools_folder);
    if (!tool.path) return fail(not_found(inv.program));
    TAZLO_TRY(auto libpq_env, db::conn::libpq_environment(profile, database_override));
    // The message names the variable and not its value, which may be a password.
    for (const auto& [k, v] : libpq_env)
        if (lib::paths::has_nul(v)) return fail("The connection settings hold a NUL character (" + k + ").");
    TAZLO_TRY(auto env, folder.child_environment(std::move(libpq_env)));

    // A tool of 17 with a server of 16 goes through psql; with a server of 17 it runs directly. So
    // does a restore whose server version could not be found out. The handover comes before the
    // job is entered and announced, because the other function does both itself.
    if (restore && inv.program == "pg_restore" && tool.major && *tool.major >= 17) {
        auto server = server_major(profile);
        if (server && *server < 17) return run_restore_through_psql(request, *restore, tool, inv.args, env, sink);
    }

    // A backup is written beside its final name and renamed at the end.
    std::optional<std::filesystem::path> working;
    lib::leftovers::Hold working_hold;
    if (output) {
        TAZLO_TRY(auto made, make_working(*output, output_is_folder));
        working = std::move(made.first);
        working_hold = std::move(made.second);
        // pg_dump is pointed at the working copy. This happens before the started event, so the
        // command shown there holds the working path too.
        for (auto& a : inv.args)
            if (a.starts_with("--file=")) a = "--file=" + working->string();
    }
    // Every failure from here on must go through this, or a partial backup stays behind. The hold
    // is released only after the copy is removed; without a working copy there is nothing to
    // remove.
    auto drop_working = [&] {
        if (working) {
            std::error_code ec;
            std::filesystem::remove_all(*working, ec);
            working.reset();
        }
        working_hold.release();
    };

    sink(ToolEvent{"started", inv.program, tool.version.value_or(""), command_text(inv.program, inv.args), ""});
    auto t0 = std::chrono::steady_clock::now();
    connection::child::StartOptions so;
    so.pipe_stdout = so.pipe_stderr = true;
    so.env_remove = libpq_variables();
    so.env = env;
    std::vector<std::string> argv{*tool.path};
    argv.insert(argv.end(), inv.args.begin(), inv.args.end());
    // Entered before the start, so a failed start has to remove it again.
    auto entry = jobs::insert(request.job_id);
    auto started = connection::child::start(argv, so);
    if (!started) {
        jobs::remove(request.job_id, entry);
        drop_working();
        return fail(fmt::format("{} could not start: {}", inv.program, started.message()));
    }
    std::shared_ptr<connection::child::Started> child(std::move(*started));
    entry->attach(child);
    ToolOutcome outcome;
    {
        Readers readers;
        readers.add(child->take_stdout());
        readers.add(child->take_stderr());
        // Ends when both output streams are done. Reading comes before the wait, since a program
        // blocked on a full pipe would never exit.
        while (auto line = readers.lines->receive()) {
            if (is_error_line(*line, true)) keep_error(outcome.errors, *line);
            sink(ToolEvent{"line", "", "", "", *line});
        }
        readers.join();
    }
    auto exit = child->wait();
    jobs::remove(request.job_id, entry);
    // Read after the program has ended, so a cancel that came during the run is seen.
    bool cancelled = entry->cancelled();
    if (!exit) {
        drop_working();
        return std::move(exit).error();
    }
    outcome.cancelled = cancelled;
    outcome.exit_code = exit->exit_code;
    // A cancelled job is no success even if the program still managed to exit with 0.
    outcome.success = exit->exit_code == 0 && !cancelled;
    // Ended from outside (killed, out of memory): the reason is the signal.
    if (exit->signal && !cancelled) {
        // Signal 9 gives "KILL" and so " (SIGKILL)"; for a number it does not know the function
        // returns null and only the number is shown.
        const char* abbrev = ::sigabbrev_np(*exit->signal);
        keep_error(outcome.errors, fmt::format("{} was ended by signal {}{} before it finished.", inv.program,
                                               *exit->signal, abbrev ? fmt::format(" (SIG{})", abbrev) : ""));
    }
    if (working) {
        // Measured now, because both publish and drop_working take the working path away.
        auto written = size_of(*working);
        if (outcome.success) {
            if (auto st = publish(*working, *output, output_is_folder); !st) {
                // The exit code stays 0 here, as pg_dump itself succeeded; success is the field
                // that tells the failure.
                outcome.success = false;
                keep_error(outcome.errors, st.message());
                drop_working();
            } else {
                // The copy now lives under its final name, so the working path is forgotten and
                // only the hold is released.
                working.reset();
                working_hold.release();
                outcome.bytes = size_of(*output);
            }
        } else {
            // A failed backup reports how much was written before it is deleted; zero bytes count
            // as no size.
            outcome.bytes = written && *written > 0 ? written : std::nullopt;
            drop_working();
        }
    }
    // Taken last, so the time includes syncing and publishing the backup.
    outcome.seconds = seconds_since(t0);
    return outcome;
}

}  // namespace

Result<ToolOutcome> run_tool(const connection::model::Connection& profile, const ToolRequest& request,
                             const EventSink& sink) {
    // The job blocks its worker for its whole length: other commands move on.
    return lib::runtime::block_in_place([&] { return run_job(profile, request, sink); });
}

}  // namespace tazlo::pgtools
