// The time from copy_cancel to the job's answer, for an export and an
// import of a 1,000,000-row table, against the fixture cluster.
//   scripts/with-fixtures build/copy_cancel_bench [rounds]
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "copy/copy.h"
#include "fixture_profile.h"

using namespace tazlo;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

using bench::env;

// The statement goes to the shell inside double quotes, so sql may hold single quotes, as in
// repeat('x', 80), but no double quotes, $ or backquotes. Errors still reach stderr, and a failure
// ends the benchmark.
void psql(const std::string& sql) {
    std::string cmd = "psql -X -q -h '" + env("TAZLO_TEST_PG_SOCKET") + "' -p " + env("TAZLO_TEST_PG_PORT") +
                      " -U " + env("TAZLO_TEST_PG_USER") + " -d postgres -c \"" + sql + "\" >/dev/null";
    if (std::system(cmd.c_str()) != 0) std::exit(1);
}

// v must not be empty. Five times give v[2], the third smallest; four also give v[2], the upper of
// the middle two. Sorting a copy leaves the caller's order alone.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (env("TAZLO_TEST_PG_PORT").empty()) {
        fmt::print(stderr, "run under scripts/with-fixtures\n");
        return 2;
    }
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    auto p = bench::fixture_profile("cancel-bench");
    psql("drop table if exists cancel_b; create table cancel_b (id int, t text); insert into cancel_b select g, "
         "repeat('x', 80) || g from generate_series(1, 1000000) g; create table if not exists cancel_in (like "
         "cancel_b)");
    fs::path dir = fs::temp_directory_path() / fmt::format("copy-cancel-{}", ::getpid());
    fs::create_directories(dir);

    copy::ExportRequest ex;
    ex.tables = {{"public", "cancel_b"}};
    ex.folder = dir.string();
    ex.format = {.format = "csv"};
    ex.overwrite = true;
    ex.job_id = "bench-export";
    // A full file to import.
    if (!copy::copy_export(p, ex, [](const copy::CopyEvent&) {}).ok()) return 1;
    copy::ImportRequest im;
    im.items = {{(dir / copy::file_name(ex.tables[0], "csv")).string(), {"public", "cancel_in"}, {}}};
    im.format = ex.format;
    im.job_id = "bench-import";
    // The cancelled exports go to a folder of their own, so they can't replace the full file that
    // the import rounds read.
    fs::path exdir = dir / "out";
    fs::create_directories(exdir);
    ex.folder = exdir.string();

    for (bool import : {false, true}) {
        std::vector<double> ms;
        for (int i = 0; i < rounds; ++i) {
            // The async policy starts the job at once on its own thread; a deferred one would not
            // begin until get(). The references it captures stay valid because get() runs before
            // the round ends.
            auto job = std::async(std::launch::async, [&] {
                return import ? copy::copy_import(p, im, [](const copy::CopyEvent&) {})
                              : copy::copy_export(p, ex, [](const copy::CopyEvent&) {});
            });
            // Gives the job time to get under way, so that the cancel meets running work. A job
            // that finishes within this time fails the check below.
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            auto t0 = Clock::now();
            copy::copy_cancel(import ? im.job_id : ex.job_id);
            auto out = job.get();
            double d = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            // A cancelled job answers ok with its cancelled flag set, so an error and a normal
            // finish both end the run instead of counting as a time.
            if (!out.ok() || !out->cancelled) {
                fmt::print(stderr, "the job was not cancelled: {}\n", out.ok() ? "finished" : out.message());
                return 1;
            }
            ms.push_back(d);
        }
        fmt::print("{}: copy_cancel to answer, median of {}: {:.1f} ms (max {:.1f} ms)\n",
                   import ? "import" : "export", rounds, median(ms), *std::max_element(ms.begin(), ms.end()));
    }
    psql("drop table cancel_b; drop table cancel_in");
    fs::remove_all(dir);
    return 0;
}
