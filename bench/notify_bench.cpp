// Notifications arriving at the core's listener, side by side with a minimal
// libpq LISTEN loop in the same run against the fixture cluster (run under
// scripts/with-fixtures):
//   1. 100,000 NOTIFYs sent in one transaction: the time from the send until
//      the last one is received, `notify::notify_listen` against the loop;
//   2. one NOTIFY: the time until the core's listener hands it on.
// Each figure is the median of several runs, the two sides alternating.
//   notify_bench [runs] [count]
#include <fmt/format.h>
#include <libpq-fe.h>
#include <sys/select.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "notify/notify.h"
#include "fixture_profile.h"

using Clock = std::chrono::steady_clock;

namespace {

using bench::env;

std::string conninfo() {
    return fmt::format("host={} port={} user={} password={} dbname=postgres sslmode=disable", env("TAZLO_TEST_PG_HOST"),
                       env("TAZLO_TEST_PG_PORT"), env("TAZLO_TEST_PG_USER"), env("TAZLO_TEST_PG_PASSWORD"));
}

PGconn* connect() {
    PGconn* c = PQconnectdb(conninfo().c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        fmt::print(stderr, "connect failed: {}", PQerrorMessage(c));
        std::exit(2);
    }
    return c;
}

void exec(PGconn* c, const std::string& sql) {
    PGresult* r = PQexec(c, sql.c_str());
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK) {
        fmt::print(stderr, "{} failed: {}", sql, PQerrorMessage(c));
        std::exit(2);
    }
    PQclear(r);
}

std::string send_sql(const std::string& channel, int count) {
    return fmt::format("select pg_notify('{}', g::text) from generate_series(1, {}) g", channel, count);
}

// Seconds from the send until `count` notifications came through a plain loop.
double libpq_loop(int count) {
    PGconn* listener = connect();
    exec(listener, "LISTEN bench_loop");
    PGconn* sender = connect();
    const auto t0 = Clock::now();
    exec(sender, send_sql("bench_loop", count));
    int got = 0;
    while (got < count) {
        const int fd = PQsocket(listener);
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        if (select(fd + 1, &set, nullptr, nullptr, nullptr) < 0) break;
        PQconsumeInput(listener);
        while (PGnotify* n = PQnotifies(listener)) {
            ++got;
            PQfreemem(n);
        }
    }
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    PQfinish(sender);
    PQfinish(listener);
    return s;
}

struct Counter {
    std::mutex m;
    std::condition_variable cv;
    std::atomic<int> got = 0;
    Clock::time_point last{};
};

tazlo::connection::model::Connection profile() {
    auto p = bench::fixture_profile("bench-notify");
    p.name = "bench";
    p.ssl_mode = "disable";
    return p;
}

// Seconds from the send until the core's listener handed on `count` events.
double core_listener(int count, const std::string& id) {
    Counter c;
    // as little as a receiver can do: count, and wake the waiter at the end
    tazlo::lib::Channel events([&c, count](const tazlo::Json& r) {
        const std::string kind = r.value("kind", "");
        int n = kind == "notification" ? 1 : 0;
        if (kind == "notifications")
            for (const auto& run : r["runs"]) n += int(run["payloads"].size());
        if (n == 0) return true;
        if ((c.got += n) >= count && c.got - n < count) {
            std::lock_guard lock(c.m);
            c.last = Clock::now();
            c.cv.notify_all();
        }
        return true;
    });
    auto st = tazlo::notify::notify_listen(profile(), id, {"bench_core"}, events);
    if (!st) {
        fmt::print(stderr, "notify_listen failed: {}\n", st.message());
        std::exit(2);
    }
    PGconn* sender = connect();
    const auto t0 = Clock::now();
    exec(sender, send_sql("bench_core", count));
    {
        std::unique_lock lock(c.m);
        c.cv.wait_for(lock, std::chrono::seconds(120), [&] { return c.got.load() >= count; });
    }
    const double s = std::chrono::duration<double>(c.last - t0).count();
    tazlo::notify::notify_stop(id);
    PQfinish(sender);
    if (c.got.load() < count) fmt::print(stderr, "the core listener received {} of {}\n", c.got.load(), count);
    return s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100000;
    if (env("TAZLO_TEST_PG_PORT").empty()) {
        fmt::print(stderr, "Run under scripts/with-fixtures (needs the fixture cluster).\n");
        return 2;
    }
    std::vector<double> loop, core, single;
    for (int i = 0; i < runs; ++i) {
        loop.push_back(libpq_loop(count));
        core.push_back(core_listener(count, fmt::format("bench-{}", i)));
        // the listener thread ends by itself within its wait period
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        single.push_back(core_listener(1, fmt::format("bench-single-{}", i)));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    const double l = median(loop), c = median(core);
    fmt::print("{} notifications in one transaction, median of {} runs:\n", count, runs);
    fmt::print("  libpq LISTEN loop     {:8.3f} s\n", l);
    fmt::print("  notify_listen (core)  {:8.3f} s   ratio {:.2f}x\n", c, c / l);
    fmt::print("one notification through the core: {:.1f} ms\n", median(single) * 1000);
    return 0;
}
