// Large cells, large-value loads, source files and git status, each side by
// side with its peer in the same run (run under scripts/with-fixtures; an
// optimised build gives the figures that count):
//   B7  a 64 MB bytea through save_cell_to_file and fetch_cell_value (cap
//       above it, answer serialised) vs psql "\copy ... (format binary)":
//       time ratio and peak memory as a multiple of the value;
//   B8  load_lob_from_file of 64 MB vs psql running the same UPDATE from a file;
//   B10 read/write_source_file of 50 MB: UTF-8 vs cp, Windows-1252 vs iconv
//       both ways; git_status of 1,000 and 10,000 files vs git status itself.
// Each core operation runs in a forked child, so its peak resident memory
// is its own. Figures are medians of several runs.
//   files_cells_git_bench [runs]
#include <fmt/format.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "connection/model/model.h"
#include "lib/dispatcher.h"
#include "lib/json.h"
#include "worksheet/files/source.h"
#include "fixture_profile.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using bench::env;

// One measured process: wall time, peak resident memory and whether it exited with 0. ok starts as
// false, so a Run counts as good only once finish has seen the exit status.
struct Run {
    double ms = 0;
    long max_rss_kb = 0;
    bool ok = false;
};

// wait4 reaps this one child and returns its own usage, where RUSAGE_CHILDREN would give the
// largest of all children so far. On Linux ru_maxrss is in kilobytes. start is taken before the
// fork, so the time includes creating the process.
Run finish(pid_t pid, Clock::time_point start) {
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    Run r;
    r.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    r.max_rss_kb = ru.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

// A core operation in a child of its own.
Run in_child(const std::function<bool()>& work) {
    const auto start = Clock::now();
    pid_t pid = fork();
    // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
    // otherwise run or be written a second time.
    if (pid == 0) _exit(work() ? 0 : 1);
    return finish(pid, start);
}

// A peer program, its output discarded.
Run program(const std::vector<std::string>& argv) {
    const auto start = Clock::now();
    pid_t pid = fork();
    // Only stdout is discarded, so a peer's error messages stay visible. execvp returns only on
    // failure, and the 127 then makes finish set ok to false.
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return finish(pid, start);
}

// Returns the middle run by time as a whole, so its memory figure belongs to that same run and is
// not a median of its own. Three runs give index 1, six give index 3. ok holds only if every run
// succeeded. runs must be at least 1.
Run median(int runs, const std::function<Run()>& one) {
    std::vector<Run> all;
    for (int i = 0; i < runs; ++i) all.push_back(one());
    std::sort(all.begin(), all.end(), [](const Run& a, const Run& b) { return a.ms < b.ms; });
    Run m = all[all.size() / 2];
    for (const auto& r : all) m.ok = m.ok && r.ok;
    return m;
}

// Calls a command by name in this process. A false result becomes exit code 1 in in_child. With
// serialise, the answer is also turned into JSON text, so the time and memory of that step count
// too.
bool call(const std::string& name, tazlo::Json args, bool serialise = false) {
    auto r = tazlo::app::dispatcher().call(name, std::move(args));
    if (!r) {
        fmt::print(stderr, "{}: {}\n", name, r.message());
        return false;
    }
    if (serialise) {
        std::string text = r->dump();
        if (text.empty()) return false;
    }
    return true;
}

// A ratio above 1 means ours is slower: 300 ms against 200 ms gives 1.50. For a 64 MB value, a
// peak of 131072 KB is 128 MB, or 2.00x. Without value_mb the memory part is left out.
void report(const std::string& what, const Run& ours, const Run& peer, double value_mb = 0) {
    fmt::print("{:<58} {:>9.1f} ms  peer {:>9.1f} ms  ratio {:>5.2f}", what, ours.ms, peer.ms, ours.ms / peer.ms);
    if (value_mb > 0) fmt::print("  peak {:>6.1f} MB = {:.2f}x the value", ours.max_rss_kb / 1024.0, ours.max_rss_kb / 1024.0 / value_mb);
    if (!ours.ok || !peer.ok) fmt::print("  (FAILED: ours {} peer {})", ours.ok, peer.ok);
    fmt::print("\n");
}

// A failed set-up command is reported but doesn't stop the program.
void sh(const std::string& line) {
    if (std::system(line.c_str()) != 0) fmt::print(stderr, "failed: {}\n", line);
}

}  // namespace

int main(int argc, char** argv) {
    // Unbuffered output leaves nothing pending in the buffer that a forked child could inherit.
    setvbuf(stdout, nullptr, _IONBF, 0);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const fs::path dir = fs::temp_directory_path() / fmt::format("tazlo-bench-{}", getpid());
    fs::create_directories(dir);
    constexpr std::size_t kValue = 64u << 20;
    const double value_mb = kValue / 1048576.0;

    if (!env("TAZLO_TEST_PG_PORT").empty()) {
        const std::string psql = env("TAZLO_TEST_PG_BIN") + "/psql";
        // libpq reads these variables and the forked children inherit them, so the psql command
        // lines need no connection options.
        setenv("PGHOST", env("TAZLO_TEST_PG_HOST").c_str(), 1);
        setenv("PGPORT", env("TAZLO_TEST_PG_PORT").c_str(), 1);
        setenv("PGUSER", env("TAZLO_TEST_PG_USER").c_str(), 1);
        setenv("PGPASSWORD", env("TAZLO_TEST_PG_PASSWORD").c_str(), 1);
        setenv("PGDATABASE", "postgres", 1);
        auto c = bench::fixture_profile(fmt::format("bench-{}", getpid()));
        const tazlo::Json profile = tazlo::connection::model::to_json(c);
        // Each md5 text has 32 hex digits and decodes to 16 bytes, so kValue / 16 = 4194304 rows
        // add up to exactly 64 MB.
        sh(psql + " -qX -c \"drop table if exists tazlo_bench_lob; create table tazlo_bench_lob (id int primary key, b bytea);"
                  " insert into tazlo_bench_lob select 1, decode(string_agg(md5(g::text), ''), 'hex') from generate_series(1, " +
           std::to_string(kValue / 16) + ") g\" >/dev/null");
        const std::string q = "select b from tazlo_bench_lob where id = 1";
        // Written by the save runs and read again below, for update.sql and for
        // load_lob_from_file, so the save measurement has to come first.
        const fs::path out = dir / "cell.bin";
        Run save = median(runs, [&] {
            return in_child([&] {
                return call("save_cell_to_file", {{"connection", profile}, {"sql", q}, {"rowIndex", 0}, {"column", 0},
                                                  {"path", out.string()}});
            });
        });
        // Measured once and used as the peer of both the save and the fetch.
        Run copy = median(runs, [&] {
            return program({psql, "-qX", "-c", "\\copy (" + q + ") to '" + (dir / "copy.bin").string() + "' (format binary)"});
        });
        report("B7 save_cell_to_file 64 MB vs psql \\copy binary", save, copy, value_mb);
        Run fetch = median(runs, [&] {
            return in_child([&] {
                // The limit of 1 GiB lies well above the value, even in Base64, where 64 MB grow
                // to about 85 MB.
                return call("fetch_cell_value", {{"connection", profile}, {"sql", q}, {"rowIndex", 0}, {"column", 0},
                                                 {"maxBytes", 1u << 30}},
                            true);
            });
        });
        report("B7 fetch_cell_value 64 MB (Base64, serialised) vs psql", fetch, copy, value_mb);

        // The same bytes back into the row.
        {
            // The block closes update.sql, which flushes it before psql reads it, and frees the 64
            // MB string before the next children are forked.
            std::ifstream in(out, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), {});
            std::ofstream sql(dir / "update.sql", std::ios::binary);
            static constexpr char kHex[] = "0123456789abcdef";
            // The file receives two backslashes before the x; the E'' string reduces them to one,
            // which starts PostgreSQL's hex format for bytea.
            sql << "update tazlo_bench_lob set b = E'\\\\x";
            // unsigned char keeps bytes from 0x80 up from becoming negative indexes. 0xC3 gives
            // kHex[12] and kHex[3], so c3.
            for (unsigned char b : bytes) sql << kHex[b >> 4] << kHex[b & 15];
            sql << "'::bytea where id = 1;\n";
        }
        Run load = median(runs, [&] {
            return in_child([&] {
                // Table and column are passed as SQL text that is already quoted, and whereSql is
                // a bare condition that picks the one row.
                return call("load_lob_from_file", {{"connection", profile}, {"table", "\"public\".\"tazlo_bench_lob\""},
                                                   {"column", "\"b\""}, {"whereSql", "id = 1"}, {"path", out.string()}});
            });
        });
        Run update = median(runs, [&] { return program({psql, "-qX", "-f", (dir / "update.sql").string()}); });
        report("B8 load_lob_from_file 64 MB vs psql -f the same UPDATE", load, update, value_mb);
        sh(psql + " -qX -c 'drop table tazlo_bench_lob' >/dev/null");
    } else {
        fmt::print("B7, B8: no fixture cluster (run under scripts/with-fixtures)\n");
    }

    // B10: 50 MB of SQL-like text, UTF-8 and Windows-1252.
    constexpr std::size_t kText = 50u << 20;
    {
        // The same letter is the two bytes C3 A9 here and the single byte E9 in the Windows-1252
        // line below. Neither that E9 before a space nor a lone 80 is valid UTF-8, so the second
        // file can't pass for UTF-8.
        std::string line = "select 'caf\xC3\xA9', 42, now() from dual where x = 'a long line of text';\r\n";
        std::ofstream f(dir / "u.sql", std::ios::binary);
        // Writes whole lines until the size is reached, so the file may exceed 50 MB by part of a
        // line.
        for (std::size_t n = 0; n < kText; n += line.size()) f << line;
        std::string latin = "select 'caf\xE9 \x80', 42, now() from dual where x = 'a long line of text';\r\n";
        std::ofstream g(dir / "a.sql", std::ios::binary);
        for (std::size_t n = 0; n < kText; n += latin.size()) g << latin;
    }
    const double text_mb = kText / 1048576.0;
    auto read_as = [&](const fs::path& p) {
        return in_child([&] { return call("read_source_file", {{"path", p.string()}}, true); });
    };
    // The text to save comes as the interface sends it: LF only.
    auto write_as = [&](const fs::path& from, const fs::path& to, const char* encoding) {
        // Read here without the command runtime: a fork keeps no threads.
        std::string content = tazlo::worksheet::files::read_source_as(from.string(), std::nullopt)->content;
        // The text is read once in the parent, outside the clock, and each child inherits it.
        // Copying it into the JSON arguments happens in the child and is counted.
        return median(runs, [&] {
            return in_child([&] {
                return call("write_source_file",
                            {{"path", to.string()}, {"content", content}, {"encoding", encoding}, {"lineEnding", "crlf"}});
            });
        });
    };
    report("B10 read_source_file 50 MB UTF-8 vs cp", median(runs, [&] { return read_as(dir / "u.sql"); }),
           median(runs, [&] { return program({"cp", (dir / "u.sql").string(), (dir / "u.copy").string()}); }), text_mb);
    // The same read without turning the answer into JSON text; the difference to the row above is
    // the cost of serialising.
    report("B10 read_source_file 50 MB UTF-8, answer not serialised",
           median(runs, [&] { return in_child([&] { return call("read_source_file", {{"path", (dir / "u.sql").string()}}); }); }),
           median(runs, [&] { return program({"cp", (dir / "u.sql").string(), (dir / "u.copy").string()}); }), text_mb);
    report("B10 write_source_file 50 MB UTF-8 CRLF vs cp", write_as(dir / "u.sql", dir / "u.out", "utf8"),
           median(runs, [&] { return program({"cp", (dir / "u.sql").string(), (dir / "u.copy").string()}); }), text_mb);
    report("B10 read_source_file 50 MB Windows-1252 vs iconv", median(runs, [&] { return read_as(dir / "a.sql"); }),
           median(runs, [&] { return program({"iconv", "-f", "WINDOWS-1252", "-t", "UTF-8", (dir / "a.sql").string()}); }),
           text_mb);
    // The peer starts from u.sql because iconv converts from UTF-8 here, while our side gets the
    // text already decoded from a.sql.
    report("B10 write_source_file 50 MB Windows-1252 vs iconv", write_as(dir / "a.sql", dir / "a.out", "ansi"),
           median(runs, [&] { return program({"iconv", "-f", "UTF-8", "-t", "WINDOWS-1252", (dir / "u.sql").string()}); }),
           text_mb);

    for (int files : {1000, 10000}) {
        const fs::path repo = dir / fmt::format("repo{}", files);
        fs::create_directories(repo);
        // The identity is set in the repository itself, so the commit below works without any
        // global git configuration.
        sh("cd '" + repo.string() + "' && git init -q && git config user.name b && git config user.email b@x");
        for (int i = 0; i < files; ++i) {
            // Puts 100 files in each directory: file 250 becomes d2/f250.sql.
            const fs::path sub = repo / fmt::format("d{}", i / 100);
            fs::create_directories(sub);
            std::ofstream(sub / fmt::format("f{}.sql", i)) << "select " << i << ";\n";
        }
        // The commit has to come before the edits below, or git would have no earlier state to
        // compare them with.
        sh("cd '" + repo.string() + "' && git add -A && git commit -qm seed");
        // A tenth changed, a tenth new.
        for (int i = 0; i < files; i += 10) std::ofstream(repo / fmt::format("d{}", i / 100) / fmt::format("f{}.sql", i)) << "changed\n";
        // For 1000 files this adds 100 untracked ones at the root, next to the 100 tracked files
        // changed above.
        for (int i = 0; i < files / 10; ++i) std::ofstream(repo / fmt::format("new{}.sql", i)) << "new\n";
        // Twice the usual number of runs: the default of 3 gives 6, of which median takes the
        // fourth fastest.
        Run ours = median(runs * 2, [&] { return in_child([&] { return call("git_status", {{"root", repo.string()}}, true); }); });
        Run peer = median(runs * 2, [&] {
            // Lists each untracked file by itself instead of folding a new directory into one
            // entry, with NUL between entries.
            return program({"git", "-C", repo.string(), "status", "--porcelain=v1", "-z", "--branch", "--untracked-files=all"});
        });
        report(fmt::format("B10 git_status of {} files vs git status", files), ours, peer);
    }
    fs::remove_all(dir);
    return 0;
}
