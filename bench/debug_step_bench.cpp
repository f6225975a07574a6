// debug_step "stepOver" against a bare libpq loop of pldbg_step_over and
// pldbg_get_stack in a transaction block, on a looping function of the
// fixture cluster: time per step of each and their ratio, for two counts.
//   scripts/with-fixtures build/debug_step_bench [steps...]   (default 100 1000)
#include <fmt/format.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "debugger/debugger.h"
#include "session/manager/manager.h"
#include "fixture_profile.h"

using namespace tazlo;
using Clock = std::chrono::steady_clock;

namespace {

using bench::env;

PGconn* connect() {
    // The values stand unquoted in the connection string, so none of them may contain a space.
    auto info = fmt::format("host={} port={} user={} password={} dbname=postgres", env("TAZLO_TEST_PG_HOST"),
                            env("TAZLO_TEST_PG_PORT"), env("TAZLO_TEST_PG_USER"), env("TAZLO_TEST_PG_PASSWORD"));
    PGconn* c = PQconnectdb(info.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        fmt::print(stderr, "{}\n", PQerrorMessage(c));
        std::exit(1);
    }
    return c;
}

// Reports a failure and leaves the decision to the caller: the step loop breaks on false and keeps
// the steps already made, while exec ends the program.
bool try_exec(PGconn* c, const std::string& sql) {
    PGresult* r = PQexec(c, sql.c_str());
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    if (!ok) fmt::print(stderr, "{}: {}", sql, PQerrorMessage(c));
    PQclear(r);
    return ok;
}

void exec(PGconn* c, const std::string& sql) {
    if (!try_exec(c, sql)) std::exit(1);
}

// Steps made of those asked (a signal can interrupt the extension's wait).
int made = 0;

// Collects the target's notices, because the port to attach to arrives in a notice and not in a
// result row.
std::string notice_text;
void on_notice(void*, const char* message) { notice_text += message; }

// Milliseconds per step of the bare loop.
double bare(int steps, const std::string& oid) {
    PGconn* target = connect();
    PQsetNoticeProcessor(target, on_notice, nullptr);
    notice_text.clear();
    exec(target, "select pldbg_oid_debug(" + oid + ")");
    // Sent without waiting, since the call stops at the breakpoint and would block this thread.
    // The loop count is ten times the steps, 1000 for 100 steps, so the function can't end before
    // the measurement does.
    PQsendQuery(target, fmt::format("select bench_dbg.looper({})", steps * 10).c_str());
    // Polls until the marker arrives. PQconsumeInput only reads the socket; PQisBusy parses what
    // was read, and that is what calls on_notice.
    while (notice_text.find("PLDBGBREAK:") == std::string::npos) {
        PQconsumeInput(target);
        PQisBusy(target);
    }
    // The marker is 11 characters long, so the text from there starts with the port number; atoi
    // further down stops at the first character that is not a digit.
    auto port = notice_text.substr(notice_text.rfind("PLDBGBREAK:") + 11);
    PGconn* proxy = connect();
    // Waiting for a breakpoint can take long, so the server's statement limit is lifted. The calls
    // that follow all run in this one transaction block.
    exec(proxy, "set statement_timeout = 0; begin");
    PGresult* r = PQexec(proxy, ("select pldbg_attach_to_port(" + std::to_string(std::atoi(port.c_str())) + ")").c_str());
    std::string handle = PQgetvalue(r, 0, 0);
    PQclear(r);
    // The first stop is taken before the clock starts, so attaching and waiting for it are not
    // part of the step time.
    exec(proxy, "select * from pldbg_wait_for_breakpoint(" + handle + ")");
    auto t0 = Clock::now();
    made = 0;
    // made rises only after both the step and the stack query succeed, as break skips the
    // increment.
    for (int i = 0; i < steps; ++i, ++made)
        if (!try_exec(proxy, "select func::text, linenumber::text from pldbg_step_over(" + handle + ")") ||
            !try_exec(proxy, "select level, func, linenumber from pldbg_get_stack(" + handle + ") order by level"))
            break;
    // Divides by the steps made, not those asked: an interruption after 40 of 100 divides by 40.
    // The max avoids a division by zero when the first step fails.
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / std::max(made, 1);
    if (made < steps) fmt::print("bare loop interrupted after {} steps\n", made);
    (void)try_exec(proxy, "select * from pldbg_abort_target(" + handle + ")");
    // The target's query is drained after the abort request, as PQgetResult blocks until that
    // query ends.
    PQfinish(proxy);
    while (PGresult* x = PQgetResult(target)) PQclear(x);
    PQfinish(target);
    return ms;
}

// Measures the same function with the same loop count as bare, but through the debugger module.
// Starting the session and reaching the first pause stay outside the clock.
double ours(int steps, const connection::model::Connection& profile) {
    std::string id = profile.id + ":bench";
    debugger::DebugOptions options;
    options.routine = debugger::DebugRoutine{"bench_dbg", "looper", "FUNCTION", std::nullopt};
    auto first = debugger::debug_start(profile, id, fmt::format("select bench_dbg.looper({})", steps * 10), {}, {},
                                       options);
    if (!first || first->status != "paused") {
        fmt::print(stderr, "start: {}\n", first ? first->status : first.message());
        std::exit(1);
    }
    auto t0 = Clock::now();
    made = 0;
    for (int i = 0; i < steps; ++i, ++made) {
        auto s = debugger::debug_step(id, "stepOver", std::nullopt);
        // Any status but paused ends the loop, and the average then covers the steps made so far.
        if (!s || s->status != "paused") {
            fmt::print("debug_step ended after {} steps: {}\n", made,
                       s ? s->status + " " + s->message.value_or("") : s.message());
            break;
        }
    }
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / std::max(made, 1);
    (void)debugger::debug_stop(id);
    (void)session::manager::close(id, false);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    if (env("TAZLO_TEST_PG_PORT").empty()) {
        fmt::print(stderr, "run under scripts/with-fixtures\n");
        return 2;
    }
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {100, 1000};
    PGconn* admin = connect();
    exec(admin, "create extension if not exists pldbgapi");
    exec(admin, "drop schema if exists bench_dbg cascade; create schema bench_dbg");
    exec(admin,
         "create function bench_dbg.looper(n int) returns int language plpgsql as $$\n"
         "declare\n  i int := 0;\nbegin\n  while i < n loop\n    i := i + 1;\n  end loop;\n  return i;\nend\n$$");
    // Looked up after the function is created, because dropping and recreating the schema gives it
    // a new oid on each run.
    PGresult* r = PQexec(admin, "select 'bench_dbg.looper(int)'::regprocedure::oid::text");
    std::string oid = PQgetvalue(r, 0, 0);
    PQclear(r);
    auto p = bench::fixture_profile("debug-step-bench");
    fmt::print("steps  bare ms/step  debug_step ms/step  ratio  overhead ms\n");
    for (int n : counts) {
        double b = bare(n, oid);
        double o = ours(n, p);
        // With 0.50 ms bare and 0.60 ms for debug_step, the row shows ratio 1.20 and overhead
        // 0.10.
        fmt::print("{:5}  {:12.2f}  {:18.2f}  {:5.2f}  {:11.2f}\n", n, b, o, o / b, o - b);
    }
    exec(admin, "drop schema bench_dbg cascade");
    PQfinish(admin);
}
