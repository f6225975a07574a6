// The core's write of all rows of a query to a CSV file (export_query_rows,
// what "All rows of the query" runs) against psql's \copy of the same query,
// side by side in one run, 100,000 and 1,000,000 rows, medians; the files are
// compared byte for byte.
//   scripts/with-fixtures build/query_export_bench [rounds]
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "copy/copy.h"
#include "db/conn/conn.h"
#include "fixture_profile.h"

using namespace tazlo;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

using bench::env;

// The arguments are pasted into a shell line as they stand, so the caller does its own quoting.
// Only stdout is thrown away: psql's errors still reach the terminal, and its exit status comes
// back through std::system.
std::string psql_command(const std::string& args) {
    return "PGDATESTYLE='ISO, YMD' psql -X -q -h '" + env("TAZLO_TEST_PG_SOCKET") + "' -p " + env("TAZLO_TEST_PG_PORT") +
           " -U " + env("TAZLO_TEST_PG_USER") + " -d postgres " + args + " >/dev/null";
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Takes a copy, so the caller's times keep their order. v must not be empty; with an even count
// the upper of the two middle values is taken, for example index 2 of 4.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

int main(int argc, char** argv) {
    if (env("TAZLO_TEST_PG_PORT").empty()) {
        fmt::print(stderr, "run under scripts/with-fixtures\n");
        return 2;
    }
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    auto p = bench::fixture_profile("query-export-bench");
    // The first matching case decides note: row 70 is null although 7 divides it, row 35 is an
    // empty string, and row 5 is say "x", ok, which needs CSV quoting. chr(34) makes the double
    // quote inside SQL because a literal one would end the shell's quoted argument.
    const std::string make =
        "drop table if exists query_export_b; create table query_export_b as select g as id, 'name ' || g as name, "
        "(g % 1000) * 1.25 as amount, date '2026-01-01' + (g % 365) as day, "
        "timestamptz '2026-01-01 00:00:00+00' + g * interval '1 second' as at, "
        "case when g % 10 = 0 then null when g % 7 = 0 then '' when g % 5 = 0 then 'say ' || chr(34) || 'x' || "
        "chr(34) || ', ok' else 'n' || g end as note from generate_series(1, 1000000) g";
    if (std::system(psql_command("-c \"" + make + "\"").c_str()) != 0) return 1;
    auto conn = db::conn::DbConn::open(p);
    if (!conn) {
        fmt::print(stderr, "{}\n", conn.message());
        return 1;
    }
    const fs::path dir = fs::temp_directory_path() / fmt::format("query-export-bench-{}", ::getpid());
    fs::create_directories(dir);
    for (int rows : {100000, 1000000}) {
        // Without the order by, the two writers could get the rows in different orders and the
        // byte comparison would mean nothing.
        const std::string query = fmt::format(
            "select id, name, amount, day, at, note from query_export_b where id <= {} order by id", rows);
        std::vector<double> ours, theirs;
        bool same = true;
        for (int r = 0; r < rounds; ++r) {
            auto t0 = Clock::now();
            const std::string copy = "-c \"\\copy (" + query + ") to '" + (dir / "psql.csv").string() + "' csv header\"";
            if (std::system(psql_command(copy).c_str()) != 0) return 1;
            theirs.push_back(seconds_since(t0));
            copy::QueryExportRequest q;
            q.sql = query;
            q.path = (dir / "ours.csv").string();
            q.columns = {0, 1, 2, 3, 4, 5};
            q.names = {"id", "name", "amount", "day", "at", "note"};
            // psql's CSV ends lines with a bare newline and writes an empty string as "" but a
            // null as nothing. The request has to give the same bytes, or the comparison below
            // turns false.
            q.format = copy::DelimitedFormat{.keep_empty = true, .line_terminator = "\n"};
            // Counted from zero, 4 is the timestamptz column at; the plain date column day is 3.
            q.short_dates = {4};
            q.job_id = "query-export-bench";
            // The clock restarts here, so filling the request is not counted.
            t0 = Clock::now();
            auto done = copy::export_query_rows(**conn, q, {}, [](std::uint64_t) {});
            ours.push_back(seconds_since(t0));
            if (!done) {
                fmt::print(stderr, "{}\n", done.message());
                return 1;
            }
            // Read after both times are taken. Once a round differs, same stays false and later
            // rounds skip reading the files.
            same = same && slurp(dir / "ours.csv") == slurp(dir / "psql.csv");
        }
        fmt::print("{:>9} rows: core {:.3f} s, psql \\copy {:.3f} s, ratio {:.2f}x, byte for byte equal {}\n", rows,
                   median(ours), median(theirs), median(ours) / median(theirs), same);
    }
    fs::remove_all(dir);
    std::system(psql_command("-c 'drop table query_export_b'").c_str());
    return 0;
}
