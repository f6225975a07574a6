// Backups in the four formats through the job runner, each restored into a
// new database and compared with its source.
#include "pgtools/pgtools_fixture.h"
#include "app/app.h"

#include <fstream>
#include <functional>

#include "lib/dispatcher.h"
#include "support/files.h"

namespace tazlo::pgtools {
namespace {

using namespace testing;

// Each object here can be lost or changed on its own in a dump: a sequence moved on to 77 from a
// start of 40, text with quotes, a backslash, a tab and a line break, a trigger, a table with its
// own access method, and a large object that belongs to no table. The tests load it into a source
// database and compare fingerprints after the restore.
const char* kSourceSql = R"SQL(
create schema sales;
create table public.customer (id int primary key, name text);
create table sales.orders (id serial primary key, customer int references public.customer, note text);
create table public.audit (at timestamptz default now(), what text);
create sequence public.ticket start 40;
select setval('public.ticket', 77);
create view sales.big as select * from sales.orders where id > 1;
create function public.stamp() returns trigger language plpgsql as $$
begin new.note := coalesce(new.note, 'none'); return new; end $$;
create trigger orders_stamp before insert on sales.orders for each row execute function public.stamp();
create access method heap2 type table handler heap_tableam_handler;
create table public.other_am (a int) using heap2;
insert into public.customer values (1, 'Ann'), (2, 'Bo, "the" \ one');
insert into sales.orders (customer, note) values (1, null), (2, 'tab	in it'), (1, E'line\nbreak');
insert into public.audit (at, what) values ('2026-01-01', 'x');
insert into public.other_am values (5);
select lo_from_bytea(0, '\x00ff10'::bytea);
)SQL";

// The source is fingerprinted once. Each format then goes through the same steps: dump, list the
// archive where the format has a list, restore into another database, and compare that database
// with the first fingerprint.
TEST(ToolRoundTrip, FourFormatsRestoreEqual) {
    TAZLO_REQUIRE_PG();
    Database src("pgt_src");
    psql(kSourceSql, src.name());
    const std::string want = fingerprint(src.name());
    // If the fingerprint left out large objects, the comparisons below would pass even when a
    // restore lost them.
    ASSERT_NE(want.find("lo "), std::string::npos);
    test::TempDir dir;

    struct Case {
        const char* format;
        const char* file;
        bool create;  // restored with "create" from a copy that is then dropped
    };
    // Only the directory case also covers create and parallel jobs.
    const Case cases[] = {{"custom", "shop.backup", false},
                          {"plain", "shop.sql", false},
                          {"directory", "shop.dir", true},
                          {"tar", "shop.tar", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // The "create" case dumps a copy, drops it and has the restore make it again.
        std::optional<Database> copy;
        std::string dumped = src.name();
        if (c.create) {
            // A restore with create makes the database under the name stored in the archive, so
            // that name must be free by then. Dumping a copy lets the copy be dropped while the
            // source stays for the other formats.
            copy.emplace("pgt_copy", "template " + src.name());
            dumped = copy->name();
        }
        BackupOptions b;
        b.file = (dir.path() / c.file).string();
        b.format = c.format;
        // pg_dump accepts parallel jobs for the directory format only.
        if (std::string(c.format) == "directory") b.jobs = 2;
        auto profile = src.profile();
        profile.database = dumped;
        Events events;
        auto done = run_tool(profile, backup_request(test::unique_id("rt"), b), events.sink());
        ASSERT_TRUE(done) << done.message();
        ASSERT_TRUE(done->success) << (done->errors.empty() ? "" : done->errors.back());
        // The size is optional, so it is tested for presence before its value is read.
        ASSERT_TRUE(done->bytes && *done->bytes > 0);
        ASSERT_FALSE(events.all().empty());
        EXPECT_EQ(events.all().front().kind, "started");
        EXPECT_EQ(events.all().front().tool, "pg_dump");

        // A plain script has no item list, and pg_restore_list would fail on it.
        if (std::string(c.format) != "plain") {
            auto items = pg_restore_list(b.file, std::nullopt);
            ASSERT_TRUE(items) << items.message();
            bool has_data = false, has_lo = false;
            for (const auto& i : *items) {
                has_data = has_data || (i.kind == "TABLE DATA" && i.name == "orders");
                // The text is looked for anywhere in the line, so an entry counts whether its kind
                // reads BLOB, BLOBS or a longer form.
                has_lo = has_lo || i.line.find("BLOB") != std::string::npos;
            }
            EXPECT_TRUE(has_data);
            EXPECT_TRUE(has_lo);
        }

        RestoreOptions r;
        r.file = b.file;
        std::optional<Database> target;
        if (c.create) {
            copy.reset();  // dropped: the restore creates it again
            // With create, this is only the database to connect to first; the restored data ends
            // up in the one named in the archive.
            r.database = "postgres";
            r.create = true;
        } else {
            target.emplace("pgt_dst");
            r.database = target->name();
        }
        Events restore_events;
        auto restored = run_tool(src.profile(), restore_request(test::unique_id("rt"), r), restore_events.sink());
        ASSERT_TRUE(restored) << restored.message();
        EXPECT_TRUE(restored->success) << (restored->errors.empty() ? "" : restored->errors.back());
        // A size is reported for a backup only; a restore leaves it empty.
        EXPECT_EQ(restored->bytes, std::nullopt);
        // In the create case target is empty and copy is already reset, but dumped is a string of
        // its own and still holds the name.
        std::string restored_db = c.create ? dumped : target->name();
        EXPECT_EQ(fingerprint(restored_db), want);
        // The restore made this database, so no Database object will drop it. The "if exists"
        // covers a restore that failed before creating it, and force ends sessions that are still
        // connected.
        if (c.create) psql("drop database if exists " + dumped + " with (force)");
    }
}

// A profile that reaches the server through its socket folder: the program
// gets that folder, not the default one (where no fixture server listens).
TEST(ToolRoundTrip, ASocketFolderProfileReachesItsServer) {
    TAZLO_REQUIRE_PG();
    Database src("pgt_sock");
    psql("create table t (a int); insert into t values (42);", src.name());
    test::TempDir dir;
    auto profile = src.profile();
    // libpq takes a host that begins with a slash as the folder of a Unix socket, so no host name
    // is looked up.
    profile.hostname = test::pg()->socket;
    BackupOptions b;
    b.file = (dir.path() / "sock.sql").string();
    b.format = "plain";
    Events events;
    auto done = run_tool(profile, backup_request(test::unique_id("rt"), b), events.sink());
    ASSERT_TRUE(done) << done.message();
    ASSERT_TRUE(done->success) << (done->errors.empty() ? "" : done->errors.back());
    std::ifstream in(b.file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The value 42 exists only in this test's table, so finding it shows that the dump came from
    // the right server and holds its rows.
    EXPECT_NE(text.find("42"), std::string::npos);
}

// Choosing every item should give the same result as choosing none. This goes through the item
// list file, a separate path on which large objects could be lost.
TEST(ToolRoundTrip, EveryItemChosenRestoresTheLargeObject) {
    TAZLO_REQUIRE_PG();
    Database src("pgt_src");
    psql(kSourceSql, src.name());
    test::TempDir dir;
    BackupOptions b;
    b.file = (dir.path() / "all.backup").string();
    auto done = run_tool(src.profile(), backup_request("items-backup", b), [](const ToolEvent&) {});
    ASSERT_TRUE(done && done->success);
    auto items = pg_restore_list(b.file, std::nullopt);
    ASSERT_TRUE(items);
    Database dst("pgt_dst");
    RestoreOptions r;
    r.file = b.file;
    r.database = dst.name();
    // The lines go back exactly as the listing gave them, since pg_restore reads its item list in
    // that same form.
    for (const auto& i : *items) r.items.push_back(i.line);
    ScopedTmp tmp;
    Events events;
    // The job id holds characters that do not belong in a file name. "w-7:a/b" becomes "w7ab" in
    // the name of the list file, so the slash cannot turn into a folder.
    auto restored = run_tool(src.profile(), restore_request("w-7:a/b", r), events.sink());
    ASSERT_TRUE(restored) << restored.message();
    EXPECT_TRUE(restored->success);
    EXPECT_NE(events.all().front().command.find("tazlo-restore-w7ab.list"), std::string::npos);
    // The metadata table has one row per large object, so this single value shows both that the
    // bytes are right and that there is exactly one object.
    EXPECT_EQ(psql("select encode(lo_get(oid), 'hex') from pg_largeobject_metadata", dst.name()), "00ff10");
    EXPECT_EQ(fingerprint(dst.name()), fingerprint(src.name()));
    EXPECT_TRUE(tmp.empty());  // the job's folder and its item list are gone
}

// A directory-format backup takes the place of an empty folder or of an
// earlier backup; a folder holding anything else is the user's and is
// refused before pg_dump starts, with every file left as it was.
TEST(ToolRoundTrip, DirectoryBackupReplacesOnlyAnEarlierBackup) {
    TAZLO_REQUIRE_PG();
    Database src("pgt_dirfmt");
    psql("create table t (a int); insert into t values (1), (2);", src.name());
    struct Case {
        std::string name;
        // Some targets end in a slash, which must not change the verdict on the folder.
        std::string target;  // the file argument, under the test folder
        std::function<void(const fs::path&)> setup;
        std::string refusal;  // part of the failure; "" for success
    };
    auto thesis = [](const fs::path& d) {
        fs::create_directories(d / "mydocs");
        // The last byte is not valid UTF-8, so the file comes through the comparison unchanged
        // only if it is handled as bytes and not as text.
        std::ofstream(d / "mydocs" / "thesis.txt", std::ios::binary) << "chapter 1\n\xff";
    };
    // The refusals come first: foreign files with and without a toc.dat, data files without one, a
    // folder by that name, a link and a plain file. The two targets that may be used, an empty
    // folder and a free name, come last with an empty refusal.
    const Case cases[] = {
        {"user folder", "mydocs", thesis, "holds thesis.txt, which is not part of a backup"},
        {"trailing slash", "mydocs/", thesis, "holds thesis.txt, which is not part of a backup"},
        {"archive and more", "mydocs",
         [&](const fs::path& d) {
             // A toc.dat next to the user's file is not enough to make the folder a backup; one
             // foreign entry is reason to refuse.
             thesis(d);
             std::ofstream(d / "mydocs" / "toc.dat") << "x";
         },
         "holds thesis.txt"},
        {"data files without a toc", "mydocs",
         [](const fs::path& d) {
             fs::create_directories(d / "mydocs");
             // The name looks like a data file of a backup, but without its toc.dat the folder
             // cannot be told to be one.
             std::ofstream(d / "mydocs" / "3001.dat.gz") << "x";
         },
         "holds no toc.dat"},
        {"a sub-folder", "mydocs",
         [](const fs::path& d) {
             // Here the name is right and the kind is wrong: toc.dat has to be a file, not a
             // folder.
             fs::create_directories(d / "mydocs" / "toc.dat");
         },
         "holds toc.dat, which is not part of a backup"},
        {"a link to a folder", "docs-link/",
         [&](const fs::path& d) {
             thesis(d);
             // With the slash at the end the path would resolve to the folder behind the link. The
             // expected message shows that the link itself is judged.
             fs::create_directory_symlink(d / "mydocs", d / "docs-link");
         },
         "is there already and is not a folder"},
        {"a file", "notes.txt", [](const fs::path& d) { std::ofstream(d / "notes.txt") << "mine"; },
         "is there already and is not a folder"},
        {"an empty folder", "empty", [](const fs::path& d) { fs::create_directories(d / "empty"); }, ""},
        {"nothing there", "new", [](const fs::path&) {}, ""},
    };
    lib::CallContext ctx;
    std::vector<Json> records;
    ctx.make_channel = [&](const Json&) {
        return lib::Channel([&](const Json& r) {
            records.push_back(r);
            return true;
        });
    };
    auto run = [&](const std::string& file) {
        // The records are cleared for each run, so an empty list below speaks for this run alone.
        records.clear();
        Json args = {{"connection", lib::to_json(src.profile())},
                     {"request", {{"jobId", "dirfmt"}, {"backup", {{"file", file}, {"format", "directory"}}}}},
                     {"events", 1}};
        return tazlo::app::dispatcher().call("pg_tool_run", args, ctx);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tazlo::test::TempDir dir;
        c.setup(dir.path());
        // Taken after the setup and before the run, this snapshot holds names and contents, so a
        // changed file shows as well as a missing one.
        auto before = tazlo::test::tree_of(dir.path());
        auto r = run((dir.path() / c.target).string());
        if (!c.refusal.empty()) {
            // A refusal is an error of the call itself, not a result whose success is false.
            ASSERT_FALSE(r);
            EXPECT_NE(r.message().find(c.refusal), std::string::npos) << r.message();
            EXPECT_TRUE(records.empty());  // pg_dump never started
            EXPECT_EQ(tazlo::test::tree_of(dir.path()), before);
            continue;
        }
        ASSERT_TRUE(r) << r.message();
        EXPECT_EQ((*r)["success"], true) << r->dump();
        EXPECT_TRUE(fs::exists(dir.path() / c.target / "toc.dat"));
        // The backup itself is an earlier backup for the next run, which replaces it.
        auto again = run((dir.path() / c.target).string());
        ASSERT_TRUE(again) << again.message();
        EXPECT_EQ((*again)["success"], true);
        // Listing the items reads the archive's table of contents, so this shows that the folder
        // left by the second run is a usable backup.
        auto list = tazlo::app::dispatcher().call("pg_restore_list", {{"file", (dir.path() / c.target).string()}}, ctx);
        ASSERT_TRUE(list) << list.message();
        // The replacement may work with .tazlo- names beside the target; none of them may stay
        // once the job is done.
        for (const auto& [name, bytes] : tazlo::test::tree_of(dir.path()))
            EXPECT_EQ(name.find(".tazlo-"), std::string::npos) << name;
    }
}

// A FIFO or a device as the archive is refused at once: listing or restoring
// it would wait for a writer, or read, for ever.
TEST(ToolRoundTrip, ArchivesThatAreNoFileAreRefused) {
    TAZLO_REQUIRE_PG();
    Database dst("pgt_fifo");
    tazlo::test::TempDir dir;
    tazlo::test::UnblockedFifo fifo(dir.path() / "archive.backup");
    lib::CallContext ctx;
    ctx.make_channel = [](const Json&) { return lib::Channel([](const Json&) { return true; }); };
    // Both paths exist but could hang a reader: a FIFO waits for a writer, and /dev/zero never
    // comes to an end.
    for (const std::string file : {fifo.path().string(), std::string("/dev/zero")}) {
        SCOPED_TRACE(file);
        // Listing and restoring have to give the very same message, with the path in front.
        const std::string want = file + " is neither a file nor a folder.";
        auto list = tazlo::app::dispatcher().call("pg_restore_list", {{"file", file}}, ctx);
        ASSERT_FALSE(list);
        EXPECT_EQ(list.message(), want);
        Json args = {{"connection", lib::to_json(dst.profile())},
                     {"request", {{"jobId", "fifo"}, {"restore", {{"file", file}, {"database", dst.name()}}}}},
                     {"events", 1}};
        auto restored = tazlo::app::dispatcher().call("pg_tool_run", args, ctx);
        ASSERT_FALSE(restored);
        EXPECT_EQ(restored.message(), want);
    }
    // No relation in the public schema means that the refused restores changed nothing in the
    // target.
    EXPECT_EQ(psql("select count(*) from pg_class where relnamespace = 'public'::regnamespace", dst.name()), "0");
}

TEST(ToolRoundTrip, CommandsAnswerThroughTheDispatcher) {
    TAZLO_REQUIRE_PG();
    Database src("pgt_src");
    psql("create table t (a int); insert into t values (1);", src.name());
    test::TempDir dir;
    std::vector<Json> records;
    std::mutex m;
    lib::CallContext ctx;
    ctx.make_channel = [&](const Json&) {
        return lib::Channel([&](const Json& r) {
            // The channel may be called from a thread other than the test's, so the list is filled
            // under a lock. It is read only after the call has returned.
            std::lock_guard g(m);
            records.push_back(r);
            return true;
        });
    };
    // The space in the folder name makes the shown command quote the argument; the check below
    // expects the quote before --file= and not before the path.
    std::string file = (dir.path() / "My Backups" / "t.backup").string();
    std::filesystem::create_directories(dir.path() / "My Backups");
    Json args = {{"connection", lib::to_json(src.profile())},
                 {"request", {{"jobId", "cmd-1"}, {"backup", {{"file", file}}}}},
                 {"events", 1}};
    auto answer = tazlo::app::dispatcher().call("pg_tool_run", args, ctx);
    ASSERT_TRUE(answer) << answer.message();
    EXPECT_EQ((*answer)["success"], true);
    std::vector<std::string> keys;
    for (auto it = answer->begin(); it != answer->end(); ++it) keys.push_back(it.key());
    // The comparison is by order as well as by name, so moving a field in the answer breaks this
    // test just as renaming one does.
    EXPECT_EQ(keys, (std::vector<std::string>{"success", "cancelled", "exitCode", "seconds", "bytes", "errors"}));
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0]["kind"], "started");
    EXPECT_NE(records[0]["command"].get<std::string>().find("\"--file=" + file), std::string::npos);

    // The request names a job but neither a backup nor a restore, which is an error before
    // anything starts.
    auto none = tazlo::app::dispatcher().call(
        "pg_tool_run", {{"connection", lib::to_json(src.profile())}, {"request", {{"jobId", "x"}}}, {"events", 1}}, ctx);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.message(), "Nothing to run.");

    // Spaces around the path are ignored, while the space inside it has to stay.
    auto list = tazlo::app::dispatcher().call("pg_restore_list", {{"file", "  " + file + " "}}, ctx);
    ASSERT_TRUE(list) << list.message();
    EXPECT_FALSE(list->empty());
    // A null folder means that none was chosen, and the answer still has an entry for each of the
    // four programs, with psql last.
    auto found = tazlo::app::dispatcher().call("pg_tools_find", {{"folder", nullptr}}, ctx);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 4u);
    EXPECT_EQ((*found)[3]["name"], "psql");
    // Cancelling a job that does not exist counts as success, so a cancel that comes after the
    // job's end does no harm.
    EXPECT_TRUE(tazlo::app::dispatcher().call("pg_tool_cancel", {{"jobId", "nobody"}}, ctx));

    // The name ends like an archive's but the content is SQL, so the answer has to come from the
    // content.
    std::ofstream(dir.path() / "plain.backup") << "select 1;\n";
    auto plain = tazlo::app::dispatcher().call("pg_restore_list", {{"file", (dir.path() / "plain.backup").string()}}, ctx);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.message(),
              "This is a plain SQL script: it is restored whole (psql runs it). Only an archive of pg_dump (custom, "
              "directory or tar) lists its items.");
    auto missing = tazlo::app::dispatcher().call("pg_restore_list", {{"file", (dir.path() / "nope").string()}}, ctx);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.message().find("nope"), std::string::npos);
}

}  // namespace
}  // namespace tazlo::pgtools
