/*
 * Gives each debugger test a schema of its own, filled with small PL/pgSQL routines, plus a
 * connection profile and a session id that stand for one worksheet window. Tests start a run with
 * start or must_start, move it with step and end it with stop, all going through the command
 * dispatcher as calls from the interface do. Breakpoint lines are not written as numbers: line_of
 * looks them up by the comments placed in the routines. Checks that must not disturb the debugged
 * session go through psql, which uses a connection apart from it.
 */
#pragma once
// A schema of routines on the fixture cluster, with helpers that call the
// debug commands through the dispatcher and find shown lines by their text.
#include <gtest/gtest.h>

#include <future>
#include <sstream>
#include <string>

#include "debugger/debugger.h"
#include "support/commands.h"
#include "support/fixtures.h"
#include "support/pg_profile.h"

namespace tazlo::debugger::test {

using tazlo::test::psql;

class DebugFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip ends only SetUp and the test body. GoogleTest still calls TearDown, which is
        // why the same check stands there again.
        if (!tazlo::test::pg()) GTEST_SKIP() << "no fixture cluster";
        psql("create extension if not exists pldbgapi");
        schema = tazlo::test::unique_id("dbg");
        // A hyphen would force the name to be quoted, and the SQL here puts it in unquoted.
        for (char& c : schema)
            if (c == '-') c = '_';
        psql("create schema " + schema + ";\n" + routines());
        profile = tazlo::test::pg_profile("dbg");
        session_id = profile.id + ":w1";
    }
    // The run is stopped and its session closed before the schema goes, so no routine is dropped
    // while a session is still paused in it. Both results are ignored because many tests have
    // already ended their run.
    void TearDown() override {
        if (!tazlo::test::pg()) return;
        (void)debugger::debug_stop(session_id);
        (void)session::manager::close(session_id, false);
        psql("drop schema " + schema + " cascade");
    }

    // The trailing comments, such as "inner step", are the markers that line_of searches for, so
    // changing one breaks the tests that name it. A marker has to be unique within its routine but
    // may recur in another, as "ov body" does in the two overloads, which are told apart by
    // signature. Calls between routines carry the schema name, so they do not depend on the search
    // path.
    std::string routines() const {
        const std::string& s = schema;
        return "create function " + s +
               ".inner_f(a int) returns int language plpgsql as $$\n"
               "declare\n"
               "  x int := a * 2;\n"
               "begin\n"
               "  x := x + 1; -- inner step\n"
               "  return x; -- inner return\n"
               "end\n$$;\n"
               "create function " + s +
               ".outer_f(n int) returns int language plpgsql as $$\n"
               "declare\n"
               "  total int := 0;\n"
               "  note text := 'start';\n"
               "begin\n"
               "  total := total + 1; -- outer first\n"
               "  total := total + " + s + ".inner_f(n); -- outer call\n"
               "  note := note || '!'; -- outer after\n"
               "  return total; -- outer return\n"
               "end\n$$;\n"
               "create function " + s +
               ".fact(n int) returns int language plpgsql as $$\n"
               "begin\n"
               "  if n <= 1 then -- fact base\n"
               "    return 1;\n"
               "  end if;\n"
               "  return n * " + s + ".fact(n - 1); -- fact rec\n"
               "end\n$$;\n"
               "create function " + s +
               ".ov(a int) returns text language plpgsql as $$\n"
               "begin\n"
               "  return 'int ' || a; -- ov body\n"
               "end\n$$;\n"
               "create function " + s +
               ".ov(a text) returns text language plpgsql as $$\n"
               "begin\n"
               "  return 'text ' || a; -- ov body\n"
               "end\n$$;\n"
               "create function " + s + ".sql_f() returns int language sql as 'select 1';\n"
               "create procedure " + s +
               ".proc(inout r int) language plpgsql as $$\n"
               "begin\n"
               "  r := r + 10; -- proc body\n"
               "end\n$$;\n"
               "create function " + s +
               ".slow_f(secs float8) returns int language plpgsql as $$\n"
               "begin\n"
               "  perform pg_sleep(0); -- slow first\n"
               "  perform pg_sleep(secs); -- slow sleep\n"
               "  return 1; -- slow end\n"
               "end\n$$;\n"
               "create function " + s +
               ".looper(n int) returns int language plpgsql as $$\n"
               "declare\n"
               "  i int := 0;\n"
               "begin\n"
               "  while i < n loop\n"
               "    i := i + 1; -- loop body\n"
               "  end loop;\n"
               "  return i; -- loop end\n"
               "end\n$$;\n";
    }

    // The shown line (pg_get_functiondef's) of the first line holding `marker`.
    std::int64_t line_of(const std::string& signature, const std::string& marker) const {
        std::string def = psql("select pg_get_functiondef('" + schema + "." + signature + "'::regprocedure)");
        std::istringstream in(def);
        std::string l;
        for (std::int64_t n = 1; std::getline(in, l); ++n)
            if (l.find(marker) != std::string::npos) return n;
        ADD_FAILURE() << marker << " not in " << def;
        // Counting starts at 1, so 0 cannot be mistaken for a line that was found. The failure is
        // already recorded, and the test goes on.
        return 0;
    }

    Json bp(const std::string& id, const std::string& name, std::int64_t line, bool enabled = true,
              const std::string& kind = "FUNCTION") const {
        // `condition` is not sent, and `enabled` always is, since the reader refuses a breakpoint
        // without it.
        return {{"id", id}, {"owner", schema}, {"name", name}, {"unitType", kind}, {"line", line}, {"enabled", enabled}};
    }

    // Hands back the raw result, so that tests of refusals can read the message. Tests that expect
    // a run use must_start.
    Result<Json> start(const std::string& block, Json breakpoints, Json options = nullptr) {
        return tazlo::test::call("debug_start", {{"connection", lib::to_json(profile)},
                                                 {"sessionId", session_id},
                                                 {"block", block},
                                                 {"binds", nullptr},
                                                 {"breakpoints", std::move(breakpoints)},
                                                 {"options", std::move(options)}});
    }
    Json must_start(const std::string& block, Json breakpoints, Json options = nullptr) {
        auto r = start(block, std::move(breakpoints), std::move(options));
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.message());
        // A failed start gives an empty value instead of reading a result that is not there. The
        // message has been recorded by then, so the later checks fail with the cause already
        // shown.
        return r.ok() ? *r : Json();
    }
    Json step(const std::string& action, Json cursor = nullptr) {
        return tazlo::test::must_call("debug_step", {{"sessionId", session_id}, {"action", action}, {"cursor", cursor}});
    }
    // Runs SQL as the window does; none when it has not answered within
    // the time (its backend is then ended, so that nothing is left waiting).
    std::optional<Json> run_in_window(const std::string& sql, int seconds = 15) {
        // The command runs on another thread because it may block for as long as the session is
        // held by a paused run.
        auto f = std::async(std::launch::async, [this, sql] {
            return tazlo::test::call("execute_worksheet_statement",
                                     {{"connection", lib::to_json(profile)}, {"sessionId", session_id}, {"sql", sql},
                                      {"binds", Json::object()}, {"options", {{"pageSize", 100}}}});
        });
        if (f.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
            // The unique schema name in the query text picks out this test's backends. The query
            // typed here contains that name too, so its own backend has to be excluded.
            psql("select pg_terminate_backend(pid) from pg_stat_activity where query like '%" + schema +
                 "%' and pid <> pg_backend_pid()");
            // Ending the backend makes the blocked call return. Waiting for it here keeps the
            // thread from using this fixture after the test is over.
            f.wait();
            return std::nullopt;
        }
        auto r = f.get();
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.message());
        // Three outcomes stay apart: no value for a timeout, an empty value for a command that
        // failed, and the answer itself otherwise.
        return r.ok() ? *r : Json();
    }
    // Backends of this test other than psql's own that still run something.
    std::string busy_backends() const {
        // The count comes back as psql's text, so a test compares it with "0" and not with a
        // number. Sessions that are idle do not count, even if their last query named the schema.
        return psql("select count(*) from pg_stat_activity where state = 'active' and query like '%" + schema +
                    "%' and pid <> pg_backend_pid()");
    }
    Json stop() { return tazlo::test::must_call("debug_stop", {{"sessionId", session_id}}); }

    std::string schema;
    connection::model::Connection profile;
    std::string session_id;
};

}  // namespace tazlo::debugger::test
