// Opening sessions against the fixture cluster, measured against psql.
//   scripts/with-fixtures build-dev/connect_bench [rounds]
// 1. test_connection (one process per run, through tazlo-call) against
//    psql -c 'select 1' on the same profile: target ratio <= 1.2.
// 2. connect_to_database twice in a row: the second reuses the pooled
//    session: target ratio second/first <= 0.2.
#include <fmt/format.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "connection/model/model.h"
#include "db/conn/conn.h"
#include "db/pool/pool.h"
#include "lib/dispatcher.h"
#include "fixture_profile.h"

// The environment of this process, copied for tazlo-call further down.
extern char** environ;

using namespace tazlo;
using Clock = std::chrono::steady_clock;

namespace {

using bench::env;

connection::model::Connection profile(const std::string& id) {
    auto c = bench::fixture_profile(id);
    return c;
}

// Runs a program to its end with the given environment; answers the seconds.
double run(const std::vector<std::string>& argv, const std::vector<std::string>& envs) {
    // posix_spawn wants arrays of pointers ending in a null pointer. They point into the caller's
    // strings, which stay in place because both vectors are taken by reference.
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (auto& s : envs) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Only standard output is discarded; a child's error messages still reach the terminal.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    // The time runs from before the start of the process until it has been waited for, so starting
    // the program is part of the figure.
    auto t0 = Clock::now();
    pid_t pid;
    // Failure is told by a non-zero return value. PATH isn't searched, so the program has to be
    // given with its path.
    if (posix_spawn(&pid, a[0], &fa, nullptr, a.data(), e.data()) != 0) {
        std::fprintf(stderr, "cannot start %s\n", a[0]);
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    posix_spawn_file_actions_destroy(&fa);
    // A child killed by a signal counts as failed too. Ending the benchmark here keeps failed
    // runs, which may be short, out of the medians.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", a[0]);
        std::exit(1);
    }
    return secs;
}

// Needs at least one sample, so the number of rounds must be 1 or more. An even count gives the
// upper middle value: 30 samples give the one at index 15.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (env("TAZLO_TEST_PG_PORT").empty()) {
        std::fprintf(stderr, "run under scripts/with-fixtures\n");
        return 2;
    }
    int rounds = argc > 1 ? std::atoi(argv[1]) : 30;
    auto self = std::filesystem::canonical("/proc/self/exe").parent_path();
    auto call = (self / "tazlo-call").string();

    // 1. test_connection against psql, one process per run each.
    auto p = profile("bench-test");
    // The profile is translated into libpq's environment variables, so psql connects with the same
    // settings without any connection options on its command line.
    auto libpq = db::conn::libpq_environment(p, std::nullopt);
    if (!libpq) {
        std::fprintf(stderr, "%s\n", libpq.message().c_str());
        return 1;
    }
    std::vector<std::string> psql_env, call_env;
    // psql gets these variables and nothing else, while tazlo-call inherits the full environment,
    // including the fixture's.
    for (auto& [k, v] : *libpq) psql_env.push_back(k + "=" + v);
    for (char** e = environ; *e; ++e) call_env.push_back(*e);
    std::string args = Json{{"connection", connection::model::to_json(p)}}.dump();
    std::vector<double> ours, theirs;
    // One run of each per round, so that changes in the load of the machine touch both medians
    // alike.
    for (int i = 0; i < rounds; ++i) {
        theirs.push_back(run({"/usr/bin/psql", "-X", "-q", "-c", "select 1"}, psql_env));
        ours.push_back(run({call, "test_connection", args}, call_env));
    }
    // The medians are in seconds and are multiplied by 1e3 only for printing. 24 ms against 20 ms
    // gives a ratio of 1.20, just on the target.
    double t_ours = median(ours), t_psql = median(theirs);
    std::printf("test_connection (tazlo-call)  median %.2f ms\n", t_ours * 1e3);
    std::printf("psql -c 'select 1'            median %.2f ms\n", t_psql * 1e3);
    std::printf("ratio test_connection / psql  %.2f (target <= 1.2)\n", t_ours / t_psql);

    // The same in the running program (no process start for ours).
    const auto& d = tazlo::app::dispatcher();
    // Parsing the arguments happens within the timed span, so these figures contain it as well.
    std::vector<double> inproc;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = Clock::now();
        auto r = d.call("test_connection", Json::parse(args));
        inproc.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        if (!r) {
            std::fprintf(stderr, "%s\n", r.message().c_str());
            return 1;
        }
    }
    std::printf("test_connection (in process)  median %.2f ms, ratio to psql %.2f\n", median(inproc) * 1e3,
                median(inproc) / t_psql);

    // 2. connect_to_database twice per profile.
    std::vector<double> first, second;
    // A new profile id in each round keeps the first call from finding the session of an earlier
    // round; only the second call has one to reuse.
    for (int i = 0; i < rounds; ++i) {
        auto q = profile("bench-connect-" + std::to_string(i));
        Json a{{"connection", connection::model::to_json(q)}};
        auto t0 = Clock::now();
        auto r1 = d.call("connect_to_database", a);
        auto t1 = Clock::now();
        auto r2 = d.call("connect_to_database", a);
        auto t2 = Clock::now();
        // Checked after both calls are timed, so that the test doesn't fall between the clock
        // readings.
        if (!r1 || !r2) {
            std::fprintf(stderr, "connect failed\n");
            return 1;
        }
        first.push_back(std::chrono::duration<double>(t1 - t0).count());
        second.push_back(std::chrono::duration<double>(t2 - t1).count());
        // Drops the round's pooled session, so that idle ones don't pile up on the server over the
        // rounds.
        db::pool::forget(q.id);
    }
    double f = median(first), s = median(second);
    std::printf("connect_to_database first     median %.3f ms\n", f * 1e3);
    std::printf("connect_to_database second    median %.3f ms\n", s * 1e3);
    // A first call of 10 ms and a second of 1 ms give 0.100, well within the target.
    std::printf("ratio second / first          %.3f (target <= 0.2)\n", s / f);
    return 0;
}
