// The CSV import wizard's runner in the core (it reads and cuts the file
// itself, then copies each batch of 500 under its savepoint) against psql's
// \copy of the same file, in one run, at two sizes (linear growth), with and
// without a date column the server converts with the wizard's date format:
//   scripts/with-fixtures build/rows_import_bench [rows=1000000]
// Medians of 3 turns.
#include <fmt/format.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "connection/model/model.h"
#include "copy/rows_import.h"
#include "db/conn/conn.h"
#include "fixture_profile.h"

// POSIX leaves this declaration to the program; psql() hands it to the child as its environment.
extern char** environ;

using namespace tazlo;
using Clock = std::chrono::steady_clock;

namespace {

using bench::env;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs one command through psql without a shell, so the command needs no shell quoting, and
// returns the wall time in milliseconds, process start and login included. A failed spawn gives
// -1.
double psql(const std::string& command) {
    std::vector<std::string> argv{"psql", "-X", "-q", "-h", env("TAZLO_TEST_PG_HOST"), "-p", env("TAZLO_TEST_PG_PORT"),
                                  "-U", env("TAZLO_TEST_PG_USER"), "-d", "postgres", "-c", command};
    std::vector<char*> a;
    // The pointers lead into the strings of argv, which must stay unchanged until the process is
    // spawned.
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    // Has to come before the spawn, since the child gets its environment from environ at that
    // moment.
    setenv("PGPASSWORD", env("TAZLO_TEST_PG_PASSWORD").c_str(), 1);
    auto t0 = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "psql", &fa, nullptr, a.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&fa);
    return ms_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
    const long most = argc > 1 ? std::atol(argv[1]) : 1000000;
    // The smaller size is most / 10 in whole numbers, so anything below 10 would give a file with
    // no rows.
    if (env("TAZLO_TEST_PG_PORT").empty() || most < 10) {
        fmt::print(stderr, "needs the fixture servers (scripts/with-fixtures) and rows >= 10\n");
        return 2;
    }
    auto c = bench::fixture_profile("rows-import-bench");
    auto s = db::conn::DbConn::open(c);
    // The day column is there in both passes; the pass without dates doesn't name it, so it stays
    // null.
    if (!s || !(*s)->batch("drop table if exists tazlo_bench_rows; create table tazlo_bench_rows (id bigint, amount numeric, label text, day date)")) {
        fmt::print(stderr, "could not prepare the table\n");
        return 1;
    }
    for (bool dates : {false, true}) {
        // Being set is enough to skip the date pass, whatever the value.
        if (dates && std::getenv("NO_DATES")) continue;
        // A tenth and the whole, 100,000 and 1,000,000 by default: with linear growth the second
        // time is about ten times the first.
        for (long rows : {most / 10, most}) {
            const auto file = std::filesystem::temp_directory_path() / fmt::format("tazlo-rows-bench-{}.csv", ::getpid());
            {
                // The inner block closes the stream, and so flushes the last rows, before psql or
                // the import opens the file.
                std::ofstream out(file);
                out << (dates ? "id,amount,label,day\n" : "id,amount,label\n");
                for (long i = 1; i <= rows; ++i) {
                    // Row 12345 becomes 12345,2345.45,"label 12345, the ""26""". The comma and the
                    // doubled quotes inside the label make both readers do real CSV quoting work
                    // rather than a plain cut at commas.
                    out << i << ',' << fmt::format("{}.{:02}", i % 10000, i % 100) << ",\"label " << i << ", the \"\""
                        << i % 97 << "\"\"\"";
                    // The day runs from 1 to 28, so it exists in every month. Row 12345 gets
                    // 2015-10-26.
                    if (dates) out << fmt::format(",20{:02}-{:02}-{:02}", i % 30, 1 + i % 12, 1 + i % 28);
                    out << '\n';
                }
            }
            // targets pairs a column's position in the file, from zero, with its name in the
            // table. types follows the same order, so a column added to one list must be added to
            // the other.
            copy::RowsImport import;
            import.table = "tazlo_bench_rows";
            import.path = file.string();
            import.total = static_cast<std::uint64_t>(rows);
            import.targets = {{0, "id"}, {1, "amount"}, {2, "label"}};
            import.types = {"bigint", "numeric", "text"};
            if (dates) {
                import.targets.push_back({3, "day"});
                import.types.push_back("date");
            }
            import.options.date_format = "YYYY-MM-DD";
            if (const char* b = std::getenv("BATCH")) import.options.batch_size = std::strtoull(b, nullptr, 10);
            const std::string columns = dates ? "(id, amount, label, day)" : "(id, amount, label)";
            std::vector<double> theirs, ours;
            // The table is emptied before either side loads, outside both times, so neither pays
            // for rows left by the one before.
            for (int turn = 0; turn < 3; ++turn) {
                (void)(*s)->batch("truncate tazlo_bench_rows");
                theirs.push_back(psql(fmt::format("\\copy tazlo_bench_rows {} from '{}' csv header", columns, file.string())));
                (void)(*s)->batch("truncate tazlo_bench_rows");
                auto t0 = Clock::now();
                // Gets the profile c, not the open connection s, which here only prepares, empties
                // and drops the table. Progress events go to a callback that ignores them.
                auto answer = copy::run_rows_import(c, fmt::format("rows-bench:{}", turn), fmt::format("rows-bench-{}", turn),
                                                    import, lib::Channel([](const Json&) { return true; }));
                ours.push_back(ms_since(t0));
                // The row count is checked as well as the error, so a run that loaded only part of
                // the file can't enter the median as a fast one.
                if (answer.error || answer.result.imported != static_cast<std::uint64_t>(rows)) {
                    fmt::print(stderr, "import failed: {}\n", answer.error.value_or("rows missing"));
                    return 1;
                }
            }
            std::filesystem::remove(file);
            const double p = median(theirs), u = median(ours);
            // Above 1 the core is slower: 1500 ms against 1000 ms prints 1.50x.
            fmt::print("{:>9} rows{}: psql \\copy {:.0f} ms; core import {:.0f} ms = {:.2f}x psql\n", rows,
                       dates ? " with a date column" : "", p, u, u / p);
        }
    }
    (void)(*s)->batch("drop table tazlo_bench_rows");
    return 0;
}
