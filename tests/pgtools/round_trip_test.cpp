// Backups in the four formats through the job runner, each restored into a
// new database and compared with its source.
#include "pgtools/pgtools_fixture.h"

#include <fstream>

#include "lib/dispatcher.h"

namespace tazlo::pgtools {
namespace {

using namespace testing;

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

TEST(ToolRoundTrip, FourFormatsRestoreEqual) {
    TAZLO_REQUIRE_PG();
    Database src("pgt_src");
    psql(kSourceSql, src.name());
    const std::string want = fingerprint(src.name());
    ASSERT_NE(want.find("lo "), std::string::npos);
    test::TempDir dir;

    struct Case {
        const char* format;
        const char* file;
        bool create;  // restored with "create" from a copy that is then dropped
    };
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
            copy.emplace("pgt_copy", "template " + src.name());
            dumped = copy->name();
        }
        BackupOptions b;
        b.file = (dir.path() / c.file).string();
        b.format = c.format;
        if (std::string(c.format) == "directory") b.jobs = 2;
        auto profile = src.profile();
        profile.database = dumped;
        Events events;
        auto done = run_tool(profile, backup_request(test::unique_id("rt"), b), events.sink());
        ASSERT_TRUE(done) << done.message();
        ASSERT_TRUE(done->success) << (done->errors.empty() ? "" : done->errors.back());
        ASSERT_TRUE(done->bytes && *done->bytes > 0);
        ASSERT_FALSE(events.all().empty());
        EXPECT_EQ(events.all().front().kind, "started");
        EXPECT_EQ(events.all().front().tool, "pg_dump");

        if (std::string(c.format) != "plain") {
            auto items = pg_restore_list(b.file, std::nullopt);
            ASSERT_TRUE(items) << items.message();
            bool has_data = false, has_lo = false;
            for (const auto& i : *items) {
                has_data = has_data || (i.kind == "TABLE DATA" && i.name == "orders");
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
        EXPECT_EQ(restored->bytes, std::nullopt);
        std::string restored_db = c.create ? dumped : target->name();
        EXPECT_EQ(fingerprint(restored_db), want);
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
    EXPECT_NE(text.find("42"), std::string::npos);
}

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
    for (const auto& i : *items) r.items.push_back(i.line);
    ScopedTmp tmp;
    Events events;
    auto restored = run_tool(src.profile(), restore_request("w-7:a/b", r), events.sink());
    ASSERT_TRUE(restored) << restored.message();
    EXPECT_TRUE(restored->success);
    EXPECT_NE(events.all().front().command.find("tazlo-restore-w7ab.list"), std::string::npos);
    EXPECT_EQ(psql("select encode(lo_get(oid), 'hex') from pg_largeobject_metadata", dst.name()), "00ff10");
    EXPECT_EQ(fingerprint(dst.name()), fingerprint(src.name()));
    EXPECT_TRUE(tmp.empty());  // the job's folder and its item list are gone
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
            std::lock_guard g(m);
            records.push_back(r);
            return true;
        });
    };
    std::string file = (dir.path() / "My Backups" / "t.backup").string();
    std::filesystem::create_directories(dir.path() / "My Backups");
    Json args = {{"connection", lib::to_json(src.profile())},
                 {"request", {{"jobId", "cmd-1"}, {"backup", {{"file", file}}}}},
                 {"events", 1}};
    auto answer = lib::Dispatcher::app().call("pg_tool_run", args, ctx);
    ASSERT_TRUE(answer) << answer.message();
    EXPECT_EQ((*answer)["success"], true);
    std::vector<std::string> keys;
    for (auto it = answer->begin(); it != answer->end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"success", "cancelled", "exitCode", "seconds", "bytes", "errors"}));
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0]["kind"], "started");
    EXPECT_NE(records[0]["command"].get<std::string>().find("\"--file=" + file), std::string::npos);

    auto none = lib::Dispatcher::app().call(
        "pg_tool_run", {{"connection", lib::to_json(src.profile())}, {"request", {{"jobId", "x"}}}, {"events", 1}}, ctx);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.message(), "Nothing to run.");

    auto list = lib::Dispatcher::app().call("pg_restore_list", {{"file", "  " + file + " "}}, ctx);
    ASSERT_TRUE(list) << list.message();
    EXPECT_FALSE(list->empty());
    auto found = lib::Dispatcher::app().call("pg_tools_find", {{"folder", nullptr}}, ctx);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 4u);
    EXPECT_EQ((*found)[3]["name"], "psql");
    EXPECT_TRUE(lib::Dispatcher::app().call("pg_tool_cancel", {{"jobId", "nobody"}}, ctx));

    std::ofstream(dir.path() / "plain.backup") << "select 1;\n";
    auto plain = lib::Dispatcher::app().call("pg_restore_list", {{"file", (dir.path() / "plain.backup").string()}}, ctx);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.message(),
              "This is a plain SQL script: it is restored whole (psql runs it). Only an archive of pg_dump (custom, "
              "directory or tar) lists its items.");
    auto missing = lib::Dispatcher::app().call("pg_restore_list", {{"file", (dir.path() / "nope").string()}}, ctx);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.message().find("nope"), std::string::npos);
}

}  // namespace
}  // namespace tazlo::pgtools
