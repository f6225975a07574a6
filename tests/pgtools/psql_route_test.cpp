// A newer pg_restore against this older server: its SQL goes through the
// pump into psql.
#include <thread>

#include "pgtools/pgtools_fixture.h"

namespace tazlo::pgtools {
namespace {

using namespace testing;

class PsqlRoute : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, but TearDown still runs, and src is
        // then empty.
        if (!test::pg()) GTEST_SKIP() << "no test cluster";
        fs::create_symlink(fs::path(TAZLO_SOURCE_DIR) / "tests/pgtools/standin/pg_restore", tools.path() / "pg_restore");
        fs::create_symlink(kBin + "/psql", tools.path() / "psql");
        src.emplace("pgt_route");
        // The timeout line also stands here as data: once as a column value and once as a line of
        // its own inside a function body. A filter that went by the text alone would damage both.
        psql(R"SQL(
create table t (a text, b int);
insert into t values ('SET transaction_timeout = 0;', 1), ('plain', 2);
create function f() returns text language sql as $f$select $q$
SET transaction_timeout = 0;
$q$$f$;
)SQL",
             src->name());
        archive = (dir.path() / "route.backup").string();
        BackupOptions b;
        b.file = archive;
        auto done = run_tool(src->profile(), backup_request("route-backup", b), [](const ToolEvent&) {});
        ASSERT_TRUE(done && done->success);
    }
    // The environment belongs to the whole process, so the variables are cleared here and not at
    // the end of a test, where a failed ASSERT would skip it and leave them set for the next one.
    void TearDown() override {
        ::unsetenv("TAZLO_STANDIN_INJECT");
        ::unsetenv("TAZLO_STANDIN_SLEEP");
    }
    ToolRequest request(const std::string& file, const std::string& db) {
        RestoreOptions r;
        r.file = file;
        r.database = db;
        // Four jobs are asked for on purpose: the psql route has to leave them out, since a
        // restore written to standard output is one stream, while the direct route has to keep
        // them.
        r.jobs = 4;
        auto req = restore_request(test::unique_id("route"), r);
        req.tools_folder = tools.path().string();
        return req;
    }
    test::TempDir tools, dir;
    // Optional because a Database can be made only once SetUp has found a cluster.
    std::optional<Database> src;
    std::string archive;
};

TEST_F(PsqlRoute, NoteStartedAndTheTimeoutLineDropped) {
    Database dst("pgt_route_dst");
    Events events;
    auto done = run_tool(src->profile(), request(archive, dst.name()), events.sink());
    ASSERT_TRUE(done) << done.message();
    EXPECT_TRUE(done->success) << (done->errors.empty() ? "" : done->errors.back());
    auto all = events.all();
    ASSERT_GE(all.size(), 2u);
    // The note has to come before the started event, so the order is checked and not just the
    // presence.
    EXPECT_EQ(all[0].kind, "line");
    EXPECT_EQ(all[0].text,
              "pg_restore 17.2 sets transaction_timeout, which this server (before PostgreSQL 17) does not know: "
              "pg_restore writes the restore as SQL without it, and psql runs it.");
    EXPECT_EQ(all[1].kind, "started");
    EXPECT_EQ(all[1].tool, "pg_restore");
    // The command shows both sides of the pipe. The four jobs asked for are gone, and --file=-
    // stands in front of the archive.
    EXPECT_EQ(all[1].command, "pg_restore --verbose --file=- " + archive + " | psql --no-psqlrc --dbname=" + dst.name());
    // The server would refuse the setting it does not know.
    for (const auto& l : events.lines()) EXPECT_EQ(l.find("unrecognized configuration"), std::string::npos) << l;
    EXPECT_TRUE(done->errors.empty()) << done->errors.front();
    // The row and the function body come back with the line intact, so only the statement itself
    // was dropped from the stream.
    EXPECT_EQ(psql("select a from t order by b", dst.name()), "SET transaction_timeout = 0;\nplain");
    EXPECT_EQ(psql("select f()", dst.name()), "\nSET transaction_timeout = 0;");
}

TEST_F(PsqlRoute, AnInjectedCommandStopsTheJob) {
    Database dst("pgt_route_dst");
    // The injected command would create this file, so its absence shows that psql never ran the
    // command, not merely that the job reported a failure.
    auto marker = dir.path() / "x";
    ::setenv("TAZLO_STANDIN_INJECT", ("\\! touch " + marker.string()).c_str(), 1);
    Events events;
    auto done = run_tool(src->profile(), request(archive, dst.name()), events.sink());
    // A job that ran and failed still gives a result; the failure is in success and errors.
    ASSERT_TRUE(done) << done.message();
    EXPECT_FALSE(done->success);
    ASSERT_FALSE(done->errors.empty());
    EXPECT_NE(done->errors.front().find("psql command \\! refused"), std::string::npos);
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(PsqlRoute, ADamagedArchiveKillsPsql) {
    Database dst("pgt_route_dst");
    std::string damaged = (dir.path() / "damaged.backup").string();
    {
        std::ifstream in(archive, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // The temporary stream is closed at the end of the statement, so the half archive is
        // complete on disk before the job reads it.
        std::ofstream(damaged, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    auto done = run_tool(src->profile(), request(damaged, dst.name()), [](const ToolEvent&) {});
    ASSERT_TRUE(done) << done.message();
    EXPECT_FALSE(done->success);
    // Two programs end here, and the one whose failure began it gives the exit code, not the psql
    // that was stopped after it.
    EXPECT_EQ(done->exit_code, 1);  // pg_restore's
}

TEST_F(PsqlRoute, CancelKillsPsql) {
    Database dst("pgt_route_dst");
    ::setenv("TAZLO_STANDIN_SLEEP", "1", 1);
    auto req = request(archive, dst.name());
    Events events;
    events.on_event = [&](const ToolEvent& e) {
        if (e.kind == "started") {
            // The callback must return for the job to go on, so the cancel comes from another
            // thread. That thread is detached and holds its own copy of the id, because it
            // outlives the callback.
            std::thread([id = req.job_id] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                pg_tool_cancel(id);
            }).detach();
        }
    };
    auto done = run_tool(src->profile(), req, events.sink());
    ASSERT_TRUE(done) << done.message();
    EXPECT_TRUE(done->cancelled);
    EXPECT_FALSE(done->success);
}

TEST_F(PsqlRoute, ARealPgRestore15GoesDirect) {
    Database dst("pgt_route_dst");
    auto req = request(archive, dst.name());
    req.tools_folder = kBin;
    Events events;
    auto done = run_tool(src->profile(), req, events.sink());
    ASSERT_TRUE(done && done->success);
    // No note comes first here: a pg_restore that does not set the timeout needs no detour, and
    // its own --jobs option stays.
    EXPECT_EQ(events.all().front().kind, "started");
    EXPECT_NE(events.all().front().command.find("--jobs=4"), std::string::npos);
}

TEST(PsqlRouteArgs, Rewrites) {
    RestoreOptions o;
    std::vector<std::string> args = {"--verbose", "--dbname=shop", "--jobs=4", "--exit-on-error",
                                     "--single-transaction", "--schema=s", "/a/b.backup"};
    // The options about the connection, the jobs and the transaction are taken out, as psql now
    // does that work. A filter such as --schema=s still shapes the SQL and stays, and the archive
    // remains the last argument.
    EXPECT_EQ(restore_to_stdout_args(args),
              (std::vector<std::string>{"--verbose", "--schema=s", "--file=-", "/a/b.backup"}));
    EXPECT_EQ(target_database(args), "shop");
    EXPECT_EQ(target_database({"--dbname="}), "");
    o.single_transaction = true;
    o.create = true;
    // With create set, the single transaction is left out although it was asked for: CREATE
    // DATABASE cannot run inside a transaction block.
    EXPECT_EQ(psql_args(o, "d"), (std::vector<std::string>{"--no-psqlrc", "--dbname=d"}));
    o.create = false;
    // A single transaction brings ON_ERROR_STOP with it, even though exit_on_error is not set.
    EXPECT_EQ(psql_args(o, "d"),
              (std::vector<std::string>{"--no-psqlrc", "--dbname=d", "--set=ON_ERROR_STOP=1", "--single-transaction"}));
    o = {};
    o.exit_on_error = true;
    EXPECT_EQ(psql_args(o, "d"), (std::vector<std::string>{"--no-psqlrc", "--dbname=d", "--set=ON_ERROR_STOP=1"}));
}

}  // namespace
}  // namespace tazlo::pgtools
