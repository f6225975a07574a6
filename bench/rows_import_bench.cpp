// The CSV import wizard's runner in the core against psql's \copy of the
// same rows, in one run, at two sizes (linear growth):
//   scripts/with-fixtures build/rows_import_bench [rows=1000000]
// "read" is the reading of the call's JSON arguments (the rows as the
// interface sends them); "run" the batches on the server. Medians of 3 turns.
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
#include "lib/from_json.h"
#include "fixture_profile.h"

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

double psql(const std::string& command) {
    std::vector<std::string> argv{"psql", "-X", "-q", "-h", env("TAZLO_TEST_PG_HOST"), "-p", env("TAZLO_TEST_PG_PORT"),
                                  "-U", env("TAZLO_TEST_PG_USER"), "-d", "postgres", "-c", command};
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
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
    if (env("TAZLO_TEST_PG_PORT").empty() || most < 10) {
        fmt::print(stderr, "needs the fixture servers (scripts/with-fixtures) and rows >= 10\n");
        return 2;
    }
    auto c = bench::fixture_profile("rows-import-bench");
    auto s = db::conn::DbConn::open(c);
    if (!s || !(*s)->batch("drop table if exists tazlo_bench_rows; create table tazlo_bench_rows (id bigint, amount numeric, label text)")) {
        fmt::print(stderr, "could not prepare the table\n");
        return 1;
    }
    for (long rows : {most / 10, most}) {
        const auto file = std::filesystem::temp_directory_path() / fmt::format("tazlo-rows-bench-{}.csv", ::getpid());
        Json args = {{"table", "tazlo_bench_rows"}, {"types", {"bigint", "numeric", "text"}},
                     {"targets", {{{"index", 0}, {"name", "id"}}, {{"index", 1}, {"name", "amount"}}, {{"index", 2}, {"name", "label"}}}},
                     {"options", {{"header", true}, {"batchSize", 500}}}, {"rows", Json::array()}, {"lines", Json::array()}};
        {
            std::ofstream out(file);
            out << "id,amount,label\n";
            for (long i = 1; i <= rows; ++i) {
                const std::string id = std::to_string(i), amount = fmt::format("{}.{:02}", i % 10000, i % 100),
                                  label = fmt::format("label {}", i);
                out << id << ',' << amount << ',' << label << '\n';
                args["rows"].push_back({id, amount, label});
                args["lines"].push_back(i + 1);
            }
        }
        const std::string text = args.dump();
        args = nullptr;
        std::vector<double> theirs, read, run;
        for (int turn = 0; turn < 3; ++turn) {
            (void)(*s)->batch("truncate tazlo_bench_rows");
            theirs.push_back(psql(fmt::format("\\copy tazlo_bench_rows from '{}' csv header", file.string())));
            (void)(*s)->batch("truncate tazlo_bench_rows");
            auto t0 = Clock::now();
            auto import = lib::from_json<copy::RowsImport>(Json::parse(text));
            read.push_back(ms_since(t0));
            if (!import) {
                fmt::print(stderr, "{}\n", import.message());
                return 1;
            }
            t0 = Clock::now();
            auto answer = copy::run_rows_import(c, fmt::format("rows-bench:{}", turn), fmt::format("rows-bench-{}", turn),
                                                *import, lib::Channel([](const Json&) { return true; }));
            run.push_back(ms_since(t0));
            if (answer.error || answer.result.imported != static_cast<std::uint64_t>(rows)) {
                fmt::print(stderr, "import failed: {}\n", answer.error.value_or("rows missing"));
                return 1;
            }
        }
        std::filesystem::remove(file);
        const double p = median(theirs), r = median(read), u = median(run);
        fmt::print("{:>9} rows: psql \\copy {:.0f} ms; core read {:.0f} ms + run {:.0f} ms = {:.2f}x psql\n", rows, p, r, u,
                   (r + u) / p);
    }
    (void)(*s)->batch("drop table tazlo_bench_rows");
    return 0;
}
