// The first page of a large query in an SQL window, and a page deep inside
// it, each side by side with psql in the same run against the fixture
// cluster (run under scripts/with-fixtures):
//   1. time to the first 100 rows of a 1,000,000-row query:
//      `tazlo-call execute_worksheet_statement` vs `psql` with FETCH_COUNT=100
//      (both whole processes: start, connect, query, first rows);
//   2. peak resident memory of the core doing it, for 100,000 and
//      1,000,000 rows, for a query (paged by the server) and for a
//      statement whose rows are streamed (WITH ... INSERT ... RETURNING);
//   3. `tazlo-call fetch_result_rows` of rows 900,001-900,100 vs psql
//      running the same query.
// Each figure is the median of several runs; measure an optimised build
// (-DCMAKE_BUILD_TYPE=Release).
//   worksheet_paging_bench [runs]
#include <fmt/format.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "process_run.h"
#include "connection/model/model.h"
#include "lib/json.h"

namespace fs = std::filesystem;

using namespace bench;

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    if (env("TAZLO_TEST_PG_PORT").empty()) {
        fmt::print(stderr, "Run under scripts/with-fixtures (needs the fixture cluster).\n");
        return 2;
    }
    const fs::path self = fs::canonical("/proc/self/exe");
    const std::string call = (self.parent_path() / "tazlo-call").string();
    const std::string bin = env("TAZLO_TEST_PG_BIN").empty() ? "/usr/lib/postgresql/15/bin" : env("TAZLO_TEST_PG_BIN");
    const std::string psql = bin + "/psql";
    const std::string host = env("TAZLO_TEST_PG_HOST"), port = env("TAZLO_TEST_PG_PORT"),
                      user = env("TAZLO_TEST_PG_USER");
    setenv("PGPASSWORD", env("TAZLO_TEST_PG_PASSWORD").c_str(), 1);
    // The core's settings and logs go to a folder of their own.
    const fs::path home = fs::temp_directory_path() / fmt::format("tazlo-bench-{}", getpid());
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);

    auto sql = [&](const std::string& text) {
        return std::vector<std::string>{psql, "-X", "-q", "-A", "-t", "-h", host, "-p", port, "-U", user, "-d",
                                        "postgres", "-c", text};
    };
    fmt::print("setting up bench_rows_100k and bench_rows_1m ...\n");
    for (const auto& [name, n] : {std::pair<std::string, int>{"bench_rows_100k", 100000}, {"bench_rows_1m", 1000000}}) {
        (void)spawn(sql(fmt::format("drop table if exists {0}; create table {0} as select g as id, md5(g::text) as h, "
                                    "now() - g * interval '1 second' as at from generate_series(1, {1}) g; analyze {0}",
                                    name, n)),
                    kExit);
    }
    (void)spawn(sql("drop table if exists bench_sink; create unlogged table bench_sink (id int)"), kExit);

    tazlo::connection::model::Connection p;
    p.id = "bench";
    p.name = "bench";
    p.type = "Basic";
    p.hostname = host;
    p.port = port;
    p.username = user;
    p.password = env("TAZLO_TEST_PG_PASSWORD");
    p.database = "postgres";
    p.ssl_mode = "disable";
    const std::string profile = tazlo::connection::model::to_json(p).dump();

    auto statement = [&](const std::string& text) {
        tazlo::Json a = {{"connection", tazlo::Json::parse(profile)},
                         {"sessionId", "bench:1"},
                         {"sql", text},
                         {"options", {{"pageSize", 100}}}};
        return std::vector<std::string>{call, "execute_worksheet_statement", a.dump()};
    };
    auto fetch = [&](const std::string& text, std::uint64_t offset) {
        tazlo::Json a = {{"connection", tazlo::Json::parse(profile)}, {"sql", text}, {"offset", offset}, {"count", 100}};
        return std::vector<std::string>{call, "fetch_result_rows", a.dump()};
    };
    auto psql_first = [&](const std::string& text) {
        auto v = sql(text);
        v.insert(v.begin() + 1, {"-v", "FETCH_COUNT=100"});
        return v;
    };

    fmt::print("median of {} runs, taken in turns; each a whole process (start, connect, work)\n\n", runs);

    const std::string q1m = "select * from bench_rows_1m";
    auto [ours, theirs] = side_by_side(statement(q1m), kAnswer, psql_first(q1m), rows(100), runs);
    fmt::print("first page of 100 rows of a 1,000,000-row query\n");
    fmt::print("  execute_worksheet_statement  {:8.1f} ms   (to its answer)\n", ours.ms);
    fmt::print("  psql FETCH_COUNT=100         {:8.1f} ms   (to its 100th row)\n", theirs.ms);
    fmt::print("  ratio                        {:8.2f}x  (target <= 1.2)\n\n", ours.ms / theirs.ms);

    const std::string q100k = "select * from bench_rows_100k";
    auto small = median(statement(q100k), kExit, 3);
    auto big = median(statement(q1m), kExit, 3);
    auto stream_small = median(statement("with w as (insert into bench_sink select id from bench_rows_100k returning "
                                         "id, md5(id::text)) select * from w"),
                               kExit, 1);
    auto stream_big = median(statement("with w as (insert into bench_sink select id from bench_rows_1m returning id, "
                                       "md5(id::text)) select * from w"),
                             kExit, 1);
    (void)spawn(sql("truncate bench_sink"), kExit);
    auto psql_rss = median(psql_first(q1m), kExit, 1);
    fmt::print("peak resident memory of the core (tazlo-call process)\n");
    fmt::print("  query,      100,000 rows     {:8.1f} MB\n", small.rss_kb / 1024.0);
    fmt::print("  query,    1,000,000 rows     {:8.1f} MB\n", big.rss_kb / 1024.0);
    fmt::print("  streamed,   100,000 rows     {:8.1f} MB   (WITH ... INSERT ... RETURNING, not paged)\n",
               stream_small.rss_kb / 1024.0);
    fmt::print("  streamed, 1,000,000 rows     {:8.1f} MB\n", stream_big.rss_kb / 1024.0);
    fmt::print("  psql FETCH_COUNT=100, all 1,000,000 rows {:6.1f} MB\n\n", psql_rss.rss_kb / 1024.0);

    auto [deep, deep_psql] = side_by_side(
        fetch(q1m, 900000), kAnswer,
        sql("select * from (\nselect * from bench_rows_1m\n) tazlo_page offset 900000 limit 101"), kExit, runs);
    fmt::print("rows 900,001-900,100 of the 1,000,000-row query\n");
    fmt::print("  fetch_result_rows            {:8.1f} ms   (to its answer)\n", deep.ms);
    fmt::print("  psql, same query             {:8.1f} ms   (to its end)\n", deep_psql.ms);
    fmt::print("  ratio                        {:8.2f}x\n", deep.ms / deep_psql.ms);

    (void)spawn(sql("drop table bench_rows_100k, bench_rows_1m, bench_sink"), kExit);
    fs::remove_all(home);
    return 0;
}
