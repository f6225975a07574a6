// Starting a debug run: the first stop, the script's end, and the refusals.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "db/pool/pool.h"
#include "debugger/fixture.h"

namespace tazlo::debugger::test {

using DebugStart = DebugFixture;

// Follows one run from its start to its end. The script calls outer_f, which calls inner_f, where
// the breakpoint sits, so the first answer is already the paused state. Resuming lets the script
// finish, and its result then arrives in the outcome.
TEST_F(DebugStart, BreakpointStopsWithItsNumberAndDefinitionLine) {
    auto line = line_of("inner_f(int)", "inner step");
    auto state = must_start("select " + schema + ".outer_f(3)", Json::array({bp("b1", "inner_f", line)}));
    EXPECT_EQ(state["status"], "paused") << state.dump();
    EXPECT_EQ(state["reason"], "breakpoint");
    // This is the number given to the breakpoint when it was set, counted from 1, not the id "b1"
    // that the interface sent.
    EXPECT_EQ(state["breakpoint"], 1);
    EXPECT_EQ(state["location"]["line"], line);
    EXPECT_EQ(state["location"]["name"], "inner_f");
    // The signature is written with the server's full type name, although the routine was created
    // with `int`.
    EXPECT_EQ(state["location"]["signature"], "a integer");
    // Two frames are open, inner_f on top of outer_f. The script itself is not counted.
    EXPECT_EQ(state["stackDepth"], 2);
    EXPECT_EQ(state["breakpoints"][0]["status"], "set");
    EXPECT_TRUE(tazlo::test::must_call("debug_is_active", Json::object()).get<bool>());

    auto done = step("resume");
    EXPECT_EQ(done["status"], "completed") << done.dump();
    // With n = 3, inner_f returns 7 and outer_f adds it to 1, so the row holds 8, as text.
    EXPECT_EQ(done["outcome"]["result"]["rows"][0][0], "8") << done.dump();
    EXPECT_TRUE(done["location"].is_null());
    EXPECT_EQ(done["stackDepth"], 0);
    EXPECT_FALSE(debugger::debug_is_active());
}

TEST_F(DebugStart, ScriptsThatStopNowhereAndRoutinesThatCannotBeDebugged) {
    auto line = line_of("inner_f(int)", "inner step");
    // The script never reaches inner_f, so it runs to its end and the start answers at once with
    // the result.
    auto missed = must_start("select 41 + 1", Json::array({bp("b1", "inner_f", line)}));
    EXPECT_EQ(missed["status"], "completed") << missed.dump();
    EXPECT_EQ(missed["outcome"]["result"]["rows"][0][0], "42");
    EXPECT_TRUE(missed["breakpoints"].empty());
    // The window can start again, and is caught this time.
    auto caught = must_start("select " + schema + ".outer_f(1)", Json::array({bp("b1", "inner_f", line)}));
    EXPECT_EQ(caught["status"], "paused");
    // One window holds one run. The refusal leaves the paused run as it was, which the stop below
    // still finds and ends.
    EXPECT_EQ(start("select 1", Json::array({bp("b1", "inner_f", line)})).message(),
              "This window is already debugging: stop it first.");
    EXPECT_EQ(stop()["status"], "terminated");

    // Naming a routine in the options stops the run on entering it, so no breakpoint is needed.
    auto proc = must_start("call " + schema + ".proc(1)", Json::array(),
                           {{"routine", {{"owner", schema}, {"name", "proc"}, {"unitType", "PROCEDURE"}, {"signature", "INOUT r integer"}}}});
    EXPECT_EQ(proc["status"], "paused") << proc.dump();
    EXPECT_EQ(proc["location"]["unitType"], "PROCEDURE");
    // Entry means the first statement that runs, which in proc is the line that adds 10, and not
    // the header or begin.
    EXPECT_EQ(proc["location"]["line"], line_of("proc(int)", "proc body"));
    // The call passes 1 and the procedure adds 10, so its INOUT parameter comes back as 11.
    EXPECT_EQ(step("resume")["outcome"]["result"]["rows"][0][0], "11");

    // Starts that are turned down before the script runs. A disabled breakpoint counts as none, a
    // routine in another language is named together with that language, and for an overloaded name
    // the signature has to fit: ov exists for integer and text, so boolean is not found.
    struct Case {
        Json breakpoints, options;
        std::string message;
    } cases[] = {
        {Json::array(), nullptr,
         "Set a breakpoint in a PL/pgSQL function or procedure the script calls: the debugger stops there."},
        {Json::array({bp("d", "inner_f", line, false)}), nullptr,
         "Set a breakpoint in a PL/pgSQL function or procedure the script calls: the debugger stops there."},
        {Json::array(), {{"routine", {{"owner", schema}, {"name", "sql_f"}, {"unitType", "FUNCTION"}}}},
         schema + ".sql_f is written in sql: the debugger steps through PL/pgSQL only."},
        {Json::array(), {{"routine", {{"owner", schema}, {"name", "ov"}, {"unitType", "FUNCTION"}, {"signature", "boolean"}}}},
         schema + ".ov was not found."},
        // Names go to the catalogue as values, never as SQL.
        {Json::array(), {{"routine", {{"owner", schema + "' or ''='"}, {"name", "inner_f"}, {"unitType", "FUNCTION"}}}},
         schema + "' or ''='.inner_f was not found."},
    };
    // The rows share one session id, so each refusal also has to leave the window free. If one did
    // not, the next row would get the message about a window already debugging.
    for (const auto& c : cases) {
        auto r = start("select " + schema + ".outer_f(1)", c.breakpoints, c.options);
        ASSERT_FALSE(r.ok()) << r->dump();
        EXPECT_EQ(r.message(), c.message);
    }
    // The breakpoint lacks `enabled`, so the reader refuses the whole command and names the field.
    auto bad_spec = start("select 1", Json::array({{{"id", "x"}, {"owner", schema}, {"name", "f"}, {"unitType", "FUNCTION"}, {"line", 1}}}));
    ASSERT_FALSE(bad_spec.ok());
    EXPECT_NE(bad_spec.message().find("enabled"), std::string::npos) << bad_spec.message();
}

TEST_F(DebugStart, ADatabaseWithoutTheExtensionIsNamed) {
    // The schema name is already unique, so the database named after it does not clash with one
    // left by an earlier run.
    std::string db = schema + "_noext";
    psql("create database " + db);
    auto other = profile;
    // A profile id of its own keeps this connection apart from the fixture's, which leads to a
    // different database.
    other.id = profile.id + "-noext";
    other.database = db;
    auto r = tazlo::test::call("debug_start", {{"connection", lib::to_json(other)}, {"sessionId", other.id + ":w"},
                                               {"block", "select 1"}, {"binds", nullptr},
                                               {"breakpoints", Json::array({bp("b", "inner_f", 8)})}, {"options", nullptr}});
    EXPECT_EQ(r.message(),
              "The debugger needs the pldebugger extension in this database: CREATE EXTENSION pldbgapi (its server "
              "package installed, and plugin_debugger in shared_preload_libraries).");
    (void)session::manager::close(other.id + ":w", false);
    // The pool may still hold connections for this profile, which no later test will use.
    db::pool::forget(other.id);
    // The database stays: a drop waits for every backend of the cluster.
}

// A small cluster of its own, without the preload.
TEST_F(DebugStart, AServerThatDoesNotLoadTheLibraryIsNamed) {
    const auto* f = tazlo::test::pg();
    tazlo::test::TempDir dir;
    std::string d = dir.path().string();
    auto sh = [](const std::string& c) { return std::system(c.c_str()); };
    // initdb refuses to run as root, so the directory is handed to the postgres user and the
    // commands run under that account. Trust authentication spares the test a password.
    ASSERT_EQ(sh("chown postgres '" + d + "' && runuser -u postgres -- " + f->bin + "/initdb -D '" + d +
                 "/data' -U postgres --auth=trust >/dev/null 2>&1"), 0);
    // A port the kernel has just given out; another server may still take it
    // first, so a start that fails tries the next one.
    auto free_port = [] {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The port in the address is still zero, which asks the kernel to choose a free one, and
        // getsockname then tells which it was. If either call fails the result is "0".
        int got = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                          ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0
                      ? ntohs(a.sin_port)
                      : 0;
        ::close(fd);
        // The socket has to be closed before the server starts, since the server binds the same
        // port.
        return std::to_string(got);
    };
    std::string port;
    int started = -1;
    for (int tries = 0; tries < 5 && started != 0; ++tries) {
        port = free_port();
        // `-w` waits until the server accepts connections, so the next command can connect
        // straight away. The socket goes into the temporary directory, apart from the fixture
        // cluster's, and fsync is off because the data is thrown away.
        started = sh("runuser -u postgres -- " + f->bin + "/pg_ctl -D '" + d + "/data' -l '" + d + "/log' -w -o \"-p " +
                     port + " -k '" + d + "' -c listen_addresses=127.0.0.1 -c fsync=off\" start >/dev/null 2>&1");
    }
    ASSERT_EQ(started, 0);
    // The extension can be created without the library being preloaded. That is the state wanted
    // here: without this step the other message, about the missing extension, would be expected.
    ASSERT_EQ(sh("psql -X -q -h '" + d + "' -p " + port + " -U postgres -c 'create extension pldbgapi' >/dev/null 2>&1"), 0);
    auto other = profile;
    other.id = profile.id + "-nopreload";
    other.hostname = "127.0.0.1";
    other.port = port;
    // This new cluster has no inner_f at all, yet the answer is about the preload, so the server's
    // setup is checked before the breakpoint's routine is looked up.
    auto r = tazlo::test::call("debug_start", {{"connection", lib::to_json(other)}, {"sessionId", other.id + ":w"},
                                               {"block", "select 1"}, {"binds", nullptr},
                                               {"breakpoints", Json::array({bp("b", "inner_f", 8)})}, {"options", nullptr}});
    EXPECT_EQ(r.message(),
              "pldebugger is installed, but the server does not load it: add plugin_debugger to shared_preload_libraries "
              "(postgresql.conf) and restart PostgreSQL.");
    // The pooled connections are let go before their server stops. The immediate mode does not
    // wait for clients, and the server has to be down before the temporary directory is removed at
    // the end of the test.
    db::pool::forget(other.id);
    sh("runuser -u postgres -- " + f->bin + "/pg_ctl -D '" + d + "/data' -m immediate stop >/dev/null 2>&1");
}

}  // namespace tazlo::debugger::test
