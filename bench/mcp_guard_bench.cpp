// The read-only check that run_query makes before each statement, against
// the same query run in psql: the check's added time as a ratio.
//   scripts/with-fixtures build/mcp_guard_bench [rounds=200]
// Both run on one machine in one run: psql runs the 10,000-row select
// `rounds` times in one session (its per-query time is the difference to a
// run of one, so its start-up is left out); the check runs `rounds` times on
// one session inside a read-only transaction, as the MCP server runs it.
// Target: (psql + check) / psql <= 1.2.
#include <fmt/format.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "connection/model/model.h"
#include "db/conn/conn.h"
#include "db/guard/guard.h"
#include "fixture_profile.h"

extern char** environ;

using namespace tazlo;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kQuery = "select g, md5(g::text) as h, now() as at from generate_series(1, 10000) g";

using bench::env;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// psql over the fixture's socket with the statements of a file; the milliseconds.
double psql_file(const std::filesystem::path& file) {
    std::vector<std::string> argv{"psql", "-X", "-q", "-h", env("TAZLO_TEST_PG_SOCKET"), "-p", env("TAZLO_TEST_PG_PORT"),
                                  "-U", env("TAZLO_TEST_PG_USER"), "-d", "postgres", "-f", file.string()};
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    auto t0 = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "psql", &fa, nullptr, a.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&fa);
    return ms_since(t0);
}

std::filesystem::path file_of(int copies) {
    auto p = std::filesystem::temp_directory_path() / fmt::format("tazlo-guard-bench-{}-{}.sql", ::getpid(), copies);
    std::ofstream out(p);
    for (int i = 0; i < copies; ++i) out << kQuery << ";\n";
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    if (env("TAZLO_TEST_PG_PORT").empty() || rounds < 2) {
        fmt::print(stderr, "needs the fixture servers (scripts/with-fixtures) and rounds >= 2\n");
        return 2;
    }
    auto c = bench::fixture_profile("guard-bench");
    auto s = db::conn::DbConn::open(c);
    if (!s) {
        fmt::print(stderr, "{}\n", s.message());
        return 1;
    }
    auto one = file_of(1), many = file_of(rounds);
    // Turns, so that both see the same load of the machine.
    double psql_ms = 0, check_ms = 0;
    for (int turn = 0; turn < 3; ++turn) {
        psql_ms += (psql_file(many) - psql_file(one)) / (rounds - 1);
        if (!(*s)->batch("begin transaction read only")) return 1;
        auto t0 = Clock::now();
        for (int i = 0; i < rounds; ++i) {
            auto v = db::guard::check(**s, kQuery);
            if (!v.allowed()) {
                fmt::print(stderr, "refused: {}\n", v.reason);
                return 1;
            }
        }
        check_ms += ms_since(t0) / rounds;
        (void)(*s)->batch("rollback");
    }
    psql_ms /= 3;
    check_ms /= 3;
    std::filesystem::remove(one);
    std::filesystem::remove(many);
    fmt::print("10,000-row select in psql: {:.3f} ms a query\n", psql_ms);
    fmt::print("read-only check before it: {:.3f} ms a statement\n", check_ms);
    fmt::print("ratio (psql + check) / psql: {:.3f} (target <= 1.2)\n", (psql_ms + check_ms) / psql_ms);
    return 0;
}
