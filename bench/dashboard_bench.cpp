// Metric queries against psql on the fixture cluster, in one run.
//   scripts/with-fixtures build/dashboard_bench [calls]
// 1. `calls` one-row metrics through dashboard_query (pooled) against the
//    same query `calls` times in one psql session: the time added per call
//    (target <= 2 ms on loopback).
// 2. A 12-part tab at 4 parts at a time against its 12 queries in sequence
//    in one psql session: the ratio of the two.
#include <fmt/format.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "connection/model/model.h"
#include "lib/dispatcher.h"
#include "fixture_profile.h"

extern char** environ;
using namespace tazlo;
using Clock = std::chrono::steady_clock;

namespace {

using bench::env;

Json connection() {
    auto c = bench::fixture_profile("bench-dashboard");
    return connection::model::to_json(c);
}

// psql over TCP on one file of statements; answers the seconds.
double psql_file(const std::string& path) {
    const std::string bin = env("TAZLO_TEST_PG_BIN").empty() ? "/usr/bin/psql" : env("TAZLO_TEST_PG_BIN") + "/psql";
    std::vector<std::string> argv = {bin, "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1", "-h", env("TAZLO_TEST_PG_HOST"),
                                     "-p", env("TAZLO_TEST_PG_PORT"), "-U", env("TAZLO_TEST_PG_USER"), "-d", "postgres",
                                     "-f", path};
    std::vector<std::string> envs = {"PGPASSWORD=" + env("TAZLO_TEST_PG_PASSWORD"), "PATH=/usr/bin:/bin"};
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : envs) e.push_back(s.data());
    e.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    const auto t0 = Clock::now();
    pid_t pid;
    if (posix_spawn(&pid, a[0], &fa, nullptr, a.data(), e.data()) != 0) std::exit(1);
    int status = 0;
    waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&fa);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "psql failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void call(const std::string& sql, const Json& binds) {
    auto r = tazlo::app::dispatcher().call(
        "dashboard_query", Json{{"connection", connection()}, {"sql", sql}, {"binds", binds}, {"timeoutSeconds", 60}});
    if (!r.ok()) {
        std::fprintf(stderr, "dashboard_query: %s\n", r.message().c_str());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (env("TAZLO_TEST_PG_PORT").empty()) {
        std::fprintf(stderr, "run under scripts/with-fixtures\n");
        return 2;
    }
    const int calls = argc > 1 ? std::atoi(argv[1]) : 1000;
    const std::string file = fmt::format("/tmp/tazlo-dashboard-bench-{}.sql", ::getpid());

    // 1. one-row metric, pooled
    const std::string metric = "select count(*) as n from pg_class where relkind = :kind and relpages >= :pages";
    {
        std::ofstream f(file);
        for (int i = 0; i < calls; ++i) f << "select count(*) as n from pg_class where relkind = 'r' and relpages >= (0);\n";
    }
    const Json binds = Json::array({Json{{"name", "kind"}, {"kind", "text"}, {"value", "r"}},
                                    Json{{"name", "pages"}, {"kind", "number"}, {"value", "0"}}});
    call(metric, binds);  // the pooled session exists before the clock starts, as psql's is opened inside its time
    const double psql_s = psql_file(file);
    const auto t0 = Clock::now();
    for (int i = 0; i < calls; ++i) call(metric, binds);
    const double ours_s = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("one-row metric x%d: dashboard_query %.3f s, psql %.3f s, added per call %.3f ms (target <= 2 ms)\n",
                calls, ours_s, psql_s, (ours_s - psql_s) * 1000.0 / calls);

    // 2. a 12-part tab at 4 at a time against the queries in sequence
    const std::string part = "select sum(g) as s from generate_series(1, 400000) g where g % 13 <> :n";
    {
        std::ofstream f(file);
        for (int i = 0; i < 12; ++i) f << fmt::format("select sum(g) as s from generate_series(1, 400000) g where g % 13 <> ({});\n", i);
    }
    for (int i = 0; i < 4; ++i) call(part, Json::array({Json{{"name", "n"}, {"kind", "number"}, {"value", "0"}}}));
    const double seq_s = psql_file(file);
    std::atomic<int> next{0};
    const auto t1 = Clock::now();
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&] {
            for (int i; (i = next++) < 12;)
                call(part, Json::array({Json{{"name", "n"}, {"kind", "number"}, {"value", std::to_string(i)}}}));
        });
    for (auto& t : workers) t.join();
    const double tab_s = std::chrono::duration<double>(Clock::now() - t1).count();
    std::printf("12-part tab: parallel 4 %.3f s, psql in sequence %.3f s, ratio %.2f\n", tab_s, seq_s, tab_s / seq_s);
    std::remove(file.c_str());
    return 0;
}
