// The export job against the fixture cluster and real folders.
#include <fcntl.h>

#include <future>
#include <thread>

#include "copy_fixture.h"
#include "app/app.h"
#include "connection/model/model.h"
#include "db/conn/conn.h"
#include "lib/dispatcher.h"

namespace tazlo::copy {
namespace {

using namespace test;

// Runs copy_export from its early refusals to finished files, and checks the answer, the events
// and the folder's contents against each other. request_for builds the usual request, CSV with a
// header and a job id of its own, and the tests then change single fields such as where_clause or
// overwrite. Two tests go through the application's dispatcher with JSON arguments instead, which
// also covers how arguments are read and how the answer is written. Tests that need the server
// create their tables in a Schema that is dropped when they end, and write into a temporary
// folder.
ExportRequest request_for(const std::vector<TableRef>& tables, const fs::path& folder) {
    ExportRequest r;
    r.tables = tables;
    r.folder = folder.string();
    r.format = CopyFormat{.format = "csv", .header = true};
    r.job_id = tazlo::test::unique_id("export");
    return r;
}

// Has no TAZLO_REQUIRE_PG(): each of these requests must be refused from its own contents and the
// folder, before a server is needed.
TEST(CopyExport, RefusalsBeforeAnyWork) {
    tazlo::test::TempDir dir;
    const auto profile = tazlo::test::pg_profile("copy");
    // A regular file, to show that the folder must be a directory and not merely exist.
    write_file(dir.path() / "plain", "x");
    Events ev;
    struct Case {
        std::vector<TableRef> tables;
        std::string folder;
        std::string where;
        std::string want;
    };
    const std::string d = dir.path().string();
    // The first case also names a folder that is not there, so its message shows that the table
    // list is checked first. The last two are name clashes: a slash becomes an underscore in a
    // file name, so a/b.t and a_b.t meet in a_b.t.csv, and schema and table are joined by a dot,
    // so a.b with c meets a with b.c. The unrelated x.y must not appear in the message.
    const Case cases[] = {
        {{}, "/nowhere", "", "Choose at least one table."},
        {{{"s", "t"}}, d + "/missing", "", "The folder " + d + "/missing is not there."},
        {{{"s", "t"}}, d + "/plain", "", "The folder " + d + "/plain is not there."},
        {{{"s", "t"}}, d + std::string("\0x", 2), "", "The folder " + d + std::string("\0x", 2) + " is not there."},
        {{{"s", "t"}}, d, "a; b", "The WHERE clause must be a single condition."},
        {{{"a/b", "t"}, {"a_b", "t"}}, d, "",
         "The tables a/b.t and a_b.t would both be written to " + d + "/a_b.t.csv."},
        {{{"x", "y"}, {"a.b", "c"}, {"a", "b.c"}}, d, "",
         "The tables a.b.c and a.b.c would both be written to " + d + "/a.b.c.csv."},
    };
    for (const auto& c : cases) {
        auto r = request_for(c.tables, c.folder);
        r.where_clause = c.where;
        auto out = copy_export(profile, r, ev.sink());
        ASSERT_FALSE(out.ok()) << c.want;
        EXPECT_EQ(out.message(), c.want);
        // A refused job must not stay in the job table.
        EXPECT_FALSE(jobs::running(r.job_id));
    }
    // One Events object serves all the cases, so this covers every refusal at once.
    EXPECT_TRUE(ev.all().empty());
}

TEST(CopyExport, OverwriteRefusalNamesOnlyTheFileThere) {
    TAZLO_REQUIRE_PG();
    Schema s;
    psql("create table " + s.q("a") + " (x int); create table " + s.q("b") + " (x int); create table " + s.q("c") +
         " (x int); insert into " + s.q("b") + " values (1), (2)");
    tazlo::test::TempDir dir;
    const auto profile = tazlo::test::pg_profile("copy");
    const fs::path b = dir.path() / file_name(s.table("b"), "csv");
    // The file in the way belongs to the second table. That a's file is missing afterwards shows
    // that all targets are checked before the first one is written.
    write_file(b, "old");
    auto r = request_for({s.table("a"), s.table("b"), s.table("c")}, dir.path());
    Events ev;
    auto out = copy_export(profile, r, ev.sink());
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.message(), "These files are there already:\n" + b.string());
    EXPECT_EQ(read_file(b), "old");
    EXPECT_FALSE(present(dir.path() / file_name(s.table("a"), "csv")));
    EXPECT_TRUE(ev.all().empty());

    // The same request again, with only overwrite changed. The refused run sent no events, so
    // everything in ev from here on comes from this run.
    r.overwrite = true;
    out = copy_export(profile, r, ev.sink());
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_EQ(read_file(b), "x\n1\n2\n");
    EXPECT_EQ(out->tables, 3u);
    EXPECT_EQ(out->rows, 0u);
    // The tables a and c are empty and give just their header "x" with a newline, 2 bytes each; b
    // adds two rows of 2 bytes to its header, which makes 6.
    EXPECT_EQ(out->bytes, 2u + 6u + 2u);
    EXPECT_FALSE(out->cancelled);
    auto tables = ev.of<TableEvent>();
    ASSERT_EQ(tables.size(), 3u);
    // The index counts from 1, and count is the number of tables in the request.
    EXPECT_EQ(tables[1].index, 2u);
    EXPECT_EQ(tables[1].count, 3u);
    EXPECT_EQ(tables[1].name, "b");
    EXPECT_EQ(tables[1].file, b.string());
    // Small tables stream in well under the event gap.
    EXPECT_TRUE(ev.of<BytesEvent>().empty());
    // Each table logs one line in the order of the request, so entry 1 is b.
    EXPECT_EQ(ev.log()[1], s.name() + ".b: 6 bytes written to " + b.string());
}

TEST(CopyExport, FailingTableKeepsEarlierFilesAndStops) {
    TAZLO_REQUIRE_PG();
    Schema s;
    // t2 is the only one of the three exported tables without a column a, so the clause "a > 0"
    // works for t1 and fails for t2.
    psql("create table " + s.q("t1") + " (a int); insert into " + s.q("t1") + " values (1);" + "create table " +
         s.q("t2") + " (b int); create table " + s.q("t3") + " (a int); create table " + s.q("empty") + " (a int)");
    tazlo::test::TempDir dir;
    const auto profile = tazlo::test::pg_profile("copy");
    auto r = request_for({s.table("t1"), s.table("t2"), s.table("t3")}, dir.path());
    r.where_clause = "a > 0";
    Events ev;
    auto out = copy_export(profile, r, ev.sink());
    ASSERT_FALSE(out.ok());
    // rfind with position 0 tests for a prefix: the message opens with the failing table, followed
    // by the server's own error.
    EXPECT_EQ(out.message().rfind(s.name() + ".t2: ERROR: ", 0), 0u) << out.message();
    EXPECT_NE(out.message().find("SQLSTATE: 42703"), std::string::npos) << out.message();
    // Each export file stands by itself, so t1's stays after the later failure. An import, in
    // contrast, is rolled back as a whole.
    EXPECT_EQ(read_file(dir.path() / file_name(s.table("t1"), "csv")), "a\n1\n");
    // Just one name may be left: no part of t2's output and nothing for t3.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{file_name(s.table("t1"), "csv")});
    // t1 and t2 were announced; the job stopped before t3.
    EXPECT_EQ(ev.of<TableEvent>().size(), 2u);

    // An empty table: the header only, logged as 0 bytes without one.
    r = request_for({s.table("empty")}, dir.path());
    // With no rows and no header the CSV output has no bytes at all. The request was built anew,
    // so the failing clause is gone too.
    r.format.header = false;
    out = copy_export(profile, r, ev.sink());
    ASSERT_TRUE(out.ok()) << out.message();
    const fs::path e = dir.path() / file_name(s.table("empty"), "csv");
    EXPECT_EQ(read_file(e), "");
    EXPECT_EQ(ev.log().back(), s.name() + ".empty: 0 bytes written to " + e.string());
}

TEST(CopyExport, WorkingFileIsNeverALink) {
    TAZLO_REQUIRE_PG();
    Schema s;
    psql("create table " + s.q("t") + " (a text); insert into " + s.q("t") + " values ('new')");
    tazlo::test::TempDir dir;
    const auto profile = tazlo::test::pg_profile("copy");
    const fs::path final_path = dir.path() / file_name(s.table("t"), "csv");
    // A name next to the final file where something is planted before each export. The job must
    // neither write through it nor clear it away.
    const fs::path part = final_path.string() + ".part";
    const fs::path victim = dir.path() / "victim";
    struct Case {
        const char* label;
        std::function<void()> plant;
    };
    // The order matters: the second case creates victim, and the third removes it so that its link
    // points at nothing.
    const Case cases[] = {
        {"stale file", [&] { write_file(part, std::string(100000, 'z')); }},
        {"link to a file", [&] { write_file(victim, "keep"); fs::create_symlink(victim, part); }},
        {"dangling link", [&] { fs::remove(victim); fs::create_symlink(victim, part); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The request does not set overwrite, so the last round's file has to go or the export
        // would be refused. Removing part takes away the link itself and not the file it points
        // to.
        fs::remove(final_path);
        fs::remove(part);
        c.plant();
        // symlink_status looks at the link itself, while read_file follows it. In the second case
        // the type is therefore a link and the bytes are "keep", so the comparison after the
        // export also shows that victim is unchanged.
        const auto planted = fs::symlink_status(part).type();
        const std::string planted_bytes = read_file(part);
        Events ev;
        auto out = copy_export(profile, request_for({s.table("t")}, dir.path()), ev.sink());
        ASSERT_TRUE(out.ok()) << out.message();
        EXPECT_EQ(read_file(final_path), "a\nnew\n");
        EXPECT_FALSE(fs::is_symlink(final_path));
        // Whatever is under a name the job did not make stays as it was.
        EXPECT_EQ(fs::symlink_status(part).type(), planted);
        EXPECT_EQ(read_file(part), planted_bytes);
    }
    EXPECT_FALSE(present(victim));  // the dangling link was not followed into a new file
}

// A folder of the process file system takes no new files: the working file
// cannot be made there, and the failure names the file.
TEST(CopyExport, WorkingFileThatCannotBeMadeFailsWithItsPath) {
    TAZLO_REQUIRE_PG();
    Schema s;
    psql("create table " + s.q("t") + " (a int)");
    const fs::path folder = "/proc/self";
    Events ev;
    auto out = copy_export(tazlo::test::pg_profile("copy"), request_for({s.table("t")}, folder), ev.sink());
    ASSERT_FALSE(out.ok());
    const std::string final_path = (folder / file_name(s.table("t"), "csv")).string();
    // Only the start of the message is pinned, table and full path; the reason after it comes from
    // the system.
    EXPECT_EQ(out.message().rfind(s.name() + ".t: " + final_path + ": ", 0), 0u) << out.message();
}

// Two exports of one file: the second is refused while the first runs (by
// the folder itself, however it is spelt), and the first's answer counts the
// bytes its file holds.
TEST(CopyExport, OneFileOneExportAtATime) {
    TAZLO_REQUIRE_PG();
    Schema s;
    psql("create table " + s.q("t") + " (a int, b text); insert into " + s.q("t") +
         " select g, repeat('x', g % 7) from generate_series(1, 5000) g");
    tazlo::test::TempDir dir;
    const auto profile = tazlo::test::pg_profile("copy");
    const fs::path final_path = dir.path() / file_name(s.table("t"), "csv");
    // overwrite is set, so a refusal of the second export cannot come from a file that is there
    // already.
    auto args = [&](const std::string& folder, const std::string& id) {
        return Json{{"connection", connection::model::to_json(profile)},
                    {"request",
                     {{"tables", {{{"schema", s.name()}, {"name", "t"}}}},
                      {"folder", folder},
                      {"format", {{"format", "csv"}, {"header", true}}},
                      {"overwrite", true},
                      {"jobId", id}}},
                    {"events", 1}};
    };
    lib::CallContext ctx;
    // This channel accepts every event, so delivery plays no part in the test.
    ctx.make_channel = [](const Json&) { return lib::Channel([](const Json&) { return true; }); };
    // The first job waits on a lock of the table, its working file made.
    auto locker = db::conn::DbConn::open(profile);
    ASSERT_TRUE(locker) << locker.message();
    // An access exclusive lock conflicts even with the plain read lock that COPY takes, so the
    // first export waits until this transaction ends. Closing the connection is what ends it.
    ASSERT_TRUE((*locker)->batch("begin; lock table " + s.q("t") + " in access exclusive mode"));
    auto first = std::async(std::launch::async, [&] { return tazlo::app::dispatcher().call("copy_export", args(dir.path().string(), "one-1"), ctx); });
    // However the test leaves, the lock goes before the job is waited for.
    struct Unlock {
        Result<db::conn::DbConn::Ptr>& locker;
        // Locals are destroyed in reverse order, so this runs before the destructor of first,
        // which waits for the job as futures from std::async do. The other way round, a failed
        // assertion would leave the test waiting for a job that waits for the lock.
        ~Unlock() {
            if (locker) locker->reset();
        }
    } unlock{locker};
    // The working file is recognised by ".tazlo-" in its name. Once it is there, the first job has
    // claimed its target and a second export can be tried.
    auto working_made = [&] {
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename().string().find(".tazlo-") != std::string::npos) return true;
        return false;
    };
    // Polls for at most 2400 times 25 ms, which is 60 seconds.
    for (int i = 0; i < 2400 && !working_made(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(working_made());
    // The second spelling names the same folder with "/./" at its end, so comparing the paths as
    // text would not find the conflict.
    for (const std::string& folder : {dir.path().string(), dir.path().string() + "/./"}) {
        SCOPED_TRACE(folder);
        auto second = std::async(std::launch::async, [&] { return tazlo::app::dispatcher().call("copy_export", args(folder, "one-2"), ctx); });
        // Refused at once; should it wait on the lock instead, the lock goes after a while.
        if (second.wait_for(std::chrono::seconds(30)) != std::future_status::ready) locker->reset();
        auto r = second.get();
        // The dump is evaluated only when the assertion fails, and then r does hold a value.
        ASSERT_FALSE(r.ok()) << r->dump();
        EXPECT_NE(r.message().find("is being written by another export"), std::string::npos) << r.message();
    }
    // Lets the first export go on; waiting for its answer before this would not end.
    locker->reset();
    auto done = first.get();
    ASSERT_TRUE(done.ok()) << done.message();
    const std::string want = psql_copy_to("select * from " + s.q("t"), dir.path() / "peer.csv", "format csv, header");
    ASSERT_EQ(want, "");
    EXPECT_EQ(read_file(final_path), read_file(dir.path() / "peer.csv"));
    // Both exports wanted the same file, so a count that differs from its size would mean that the
    // refused one had touched it.
    EXPECT_EQ((*done)["bytes"], fs::file_size(final_path));
    EXPECT_EQ(psql("select count(*) from " + s.q("t")), "5000");
    EXPECT_FALSE(working_made());
}

TEST(CopyExport, NulInANameNeverReachesTheServerCut) {
    TAZLO_REQUIRE_PG();
    Schema s;
    psql("create table " + s.q("t") + " (a int)");
    tazlo::test::TempDir dir;
    Events ev;
    // The length is given because a C string would end at the NUL and name the table t, which
    // exists.
    auto r = request_for({{s.name(), std::string("t\0\"; drop table x", 16)}}, dir.path());
    auto out = copy_export(tazlo::test::pg_profile("copy"), r, ev.sink());
    ASSERT_FALSE(out.ok());
    EXPECT_NE(out.message().find(": The statement holds a NUL character."), std::string::npos) << out.message();
    r = request_for({s.table("t")}, dir.path());
    // Cut at the NUL, this would be the valid condition "a = 1", and the export would succeed with
    // other rows than were asked for. It has to be refused whole.
    r.where_clause = std::string("a = 1 \0 or true", 16);
    out = copy_export(tazlo::test::pg_profile("copy"), r, ev.sink());
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.message(), s.name() + ".t: The statement holds a NUL character.");
}

TEST(CopyExport, StandardStringsOffInTheStartUpSql) {
    TAZLO_REQUIRE_PG();
    Schema s;
    // A null and the two-character text \N are both here because they look alike in text format
    // unless the backslash is escaped.
    psql("create table " + s.q("t") + " (x text); insert into " + s.q("t") + " values (null), ('\\N'), ('a')");
    tazlo::test::TempDir dir;
    // The server's user can write here, so a missing marker file is not just the result of folder
    // permissions.
    const fs::path marker_dir = open_folder(dir.path());
    const fs::path marker = marker_dir / "marker";
    auto plain = tazlo::test::pg_profile("copy");
    auto off = plain;
    off.init_sql = "set standard_conforming_strings = off";
    // Exports the table into a folder of its own, so that no run meets the file of an earlier one,
    // and answers the file's bytes.
    auto export_with = [&](const connection::model::Connection& p, const std::string& sub,
                           const std::string& where) -> Result<std::string> {
        fs::path folder = dir.path() / sub;
        fs::create_directories(folder);
        auto r = request_for({s.table("t")}, folder);
        r.format = CopyFormat{.format = "text", .null_text = "\\N"};
        r.where_clause = where;
        Events ev;
        TAZLO_TRY(auto out, copy_export(p, r, ev.sink()));
        (void)out;
        return read_file(folder / file_name(s.table("t"), "text"));
    };
    auto a = export_with(plain, "on", "");
    auto b = export_with(off, "off", "");
    ASSERT_TRUE(a.ok() && b.ok());
    // The null is written as \N, the text \N with its backslash doubled, and a as it is. The next
    // check holds the other session to the same bytes, although its start-up SQL changed the
    // setting.
    EXPECT_EQ(*a, "\\N\n\\\\N\na\n");
    EXPECT_EQ(*a, *b);
    // Read with backslash escapes this clause would leave the parentheses
    // and run a program on the server; the job's session reads it as a
    // plain comparison.
    const std::string escaping =
        "x = '\\' or x = ')) TO PROGRAM $$touch " + marker.string() + "$$ --'";
    auto c = export_with(off, "escape", escaping);
    ASSERT_TRUE(c.ok()) << c.message();
    // Read with standard strings, the clause compares x with a single backslash and with one long
    // text. No row equals either, so the file is empty.
    EXPECT_EQ(*c, "");
    EXPECT_FALSE(present(marker));
}

TEST(CopyExport, ThroughTheDispatcherWithAChannelThatIsGone) {
    TAZLO_REQUIRE_PG();
    Schema s;
    psql("create table " + s.q("t") + " (a int); insert into " + s.q("t") + " values (7)");
    tazlo::test::TempDir dir;
    std::atomic<int> offered{0};
    lib::CallContext ctx;
    ctx.make_channel = [&](const Json&) {
        // Returning false tells the job that nobody receives the event. The export must finish all
        // the same.
        return lib::Channel([&](const Json&) {
            ++offered;
            return false;
        });
    };
    Json args = {{"connection", Json::parse(R"({})")},
                 {"request",
                  {{"tables", {{{"schema", s.name()}, {"name", "t"}}}},
                   {"folder", dir.path().string()},
                   {"format", {{"format", "csv"}}},
                   {"jobId", "gone"}}},
                 {"events", 1}};
    auto profile = tazlo::test::pg_profile("copy");
    args["connection"] = {{"id", profile.id},         {"name", profile.name},         {"type", "Basic"},
                          {"hostname", *profile.hostname}, {"port", *profile.port},
                          {"username", *profile.username}, {"password", *profile.password},
                          {"database", "postgres"}};
    auto out = tazlo::app::dispatcher().call("copy_export", args, ctx);
    ASSERT_TRUE(out.ok()) << out.message();
    // The exact text pins the names and the order of the answer's fields. The 2 bytes are "7" and
    // a newline, as no header was asked for.
    EXPECT_EQ(out->dump(), R"({"tables":1,"rows":0,"bytes":2,"cancelled":false})");
    // The second offer shows that a failed delivery does not keep the job from sending the next
    // event.
    EXPECT_EQ(offered.load(), 2);  // table and log, both undelivered
    EXPECT_EQ(read_file(dir.path() / file_name(s.table("t"), "csv")), "7\n");

    // Cancelling a job that does not exist succeeds with a null answer, so a cancel that arrives
    // after the job's end is no error.
    auto cancel = tazlo::app::dispatcher().call("copy_cancel", {{"jobId", "no such job"}});
    ASSERT_TRUE(cancel.ok());
    EXPECT_TRUE(cancel->is_null());
    // The empty table list would be refused too, but the missing folder is found earlier, while
    // the arguments are read.
    auto bad = tazlo::app::dispatcher().call("copy_export", {{"connection", args["connection"]},
                                                            {"request", {{"tables", Json::array()}}},
                                                            {"events", 1}});
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.message().find("missing field `folder`"), std::string::npos) << bad.message();
}

}  // namespace
}  // namespace tazlo::copy
