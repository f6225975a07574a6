// The CSV import wizard's runner in the core, against the fixture cluster.
#include "copy/rows_import.h"

#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <set>
#include <thread>

#include "copy_fixture.h"
#include "db/pool/pool.h"
#include "db/query/query.h"
#include "session/manager/manager.h"

namespace tazlo::copy {
namespace {

using namespace test;

const RowsImportOptions kOptions{.header = true, .batch_size = 500};

// n rows (id, text); the rows numbered in `bad` carry "x" as their id.
RowsImport numbered(const std::string& table, std::size_t n, RowsImportOptions options = kOptions,
                    std::set<std::size_t> bad = {}) {
    RowsImport p;
    p.table = table;
    p.targets = {{0, "id"}, {1, "t"}};
    p.types = {"bigint", "text"};
    for (std::size_t i = 1; i <= n; ++i) {
        p.rows.push_back({bad.count(i) ? "x" : std::to_string(i), "r" + std::to_string(i)});
        p.lines.push_back(i + 1);
    }
    p.options = options;
    return p;
}

struct Outcome {
    RowsImportAnswer answer;
    std::vector<std::uint64_t> processed;  // of each progress event
};

Outcome run(const RowsImport& p, std::string id = {}, std::optional<std::string> init_sql = std::nullopt) {
    Outcome out;
    std::mutex m;
    lib::Channel events([&](const Json& e) {
        {
            std::lock_guard g(m);
            out.processed.push_back(e["processed"].get<std::uint64_t>());
        }
        return true;
    });
    if (id.empty()) id = tazlo::test::unique_id("rows");
    auto profile = tazlo::test::pg_profile("rows");
    profile.init_sql = init_sql;
    out.answer = run_rows_import(profile, id + ":import", id, p, events);
    return out;
}

TEST(RowsImport, BatchesAndCommitInterval) {
    TAZLO_REQUIRE_PG();
    Schema s;
    psql("create table " + s.q("t") + " (id bigint primary key, t text)");
    struct Case {
        std::uint64_t commit_interval;
        std::vector<std::uint64_t> processed;
    };
    for (const Case& c : {Case{0, {0, 500, 1000, 1234}}, Case{300, {0, 300, 600, 900, 1200, 1234}}}) {
        psql("truncate " + s.q("t"));
        auto opts = kOptions;
        opts.commit_interval = c.commit_interval;
        auto r = run(numbered(s.q("t"), 1234, opts));
        EXPECT_EQ(r.answer.error, std::nullopt);
        EXPECT_EQ(r.processed, c.processed) << c.commit_interval;
        EXPECT_EQ(r.answer.result.imported, 1234u);
        EXPECT_EQ(r.answer.result.table_rows, 1234);
        EXPECT_EQ(psql("select count(*) from " + s.q("t")), "1234");
    }
}

// Row 777 (file line 778) fails: the batch is retried row by row; it stops
// the import, or is skipped and listed.
TEST(RowsImport, FailingRowStopsOrIsSkipped) {
    TAZLO_REQUIRE_PG();
    Schema s;
    psql("create table " + s.q("t") + " (id bigint, t text)");
    auto stop = run(numbered(s.q("t"), 1234, kOptions, {777}));
    const auto& r = stop.answer.result;
    EXPECT_EQ(r.stopped_at, 778u);
    EXPECT_EQ(r.imported, 0u);
    EXPECT_EQ(r.rolled_back, 776u);
    ASSERT_EQ(r.failed.size(), 1u);
    EXPECT_EQ(r.failed[0].row, 778u);
    EXPECT_NE(r.failed[0].error.find("invalid input syntax for type bigint: \"x\""), std::string::npos) << r.failed[0].error;
    EXPECT_EQ(r.table_rows, 0);
    EXPECT_EQ(psql("select count(*) from " + s.q("t")), "0");

    auto opts = kOptions;
    opts.stop_on_error = false;
    opts.commit_interval = 600;
    auto skip = run(numbered(s.q("t"), 1234, opts, {777}));
    EXPECT_EQ(skip.answer.result.imported, 1233u);
    EXPECT_EQ(skip.answer.result.stopped_at, std::nullopt);
    ASSERT_EQ(skip.answer.result.failed.size(), 1u);
    EXPECT_EQ(skip.answer.result.failed[0].row, 778u);
    EXPECT_EQ(psql("select count(*), count(*) filter (where id = 777) from " + s.q("t")), "1233|0");
}

// NULLs by the options, dates by the format, cells as bound values only
// (text that reads as SQL stays text), DEFAULT for short rows by position.
TEST(RowsImport, ValuesTravelBoundAndTyped) {
    TAZLO_REQUIRE_PG();
    Schema s;
    psql("create table " + s.q("v") + " (a text, d date, n timestamp, k int default 5)");
    RowsImport p;
    p.table = s.q("v");
    p.types = {"text", "date", "timestamp", "integer"};
    p.rows = {{"a\\'b", "31.01.2026", "-", "1"}, {"x'); drop table v; --", "", "01.02.2026"}, {"-"}};
    p.options = kOptions;
    p.options.header = false;
    p.options.null_text = "-";
    p.options.date_format = "DD.MM.YYYY";
    auto statements = insert_statements(p, 0, 3);
    ASSERT_EQ(statements.size(), 1u);
    EXPECT_EQ(statements[0].sql,
              "INSERT INTO " + s.q("v") +
                  " VALUES ($1, to_date($2, 'DD.MM.YYYY'), to_timestamp($3, 'DD.MM.YYYY')::timestamp, $4),\n"
                  "($5, to_date($6, 'DD.MM.YYYY'), to_timestamp($7, 'DD.MM.YYYY')::timestamp, DEFAULT),\n"
                  "($8, DEFAULT, DEFAULT, DEFAULT)");
    auto r = run(p);
    EXPECT_EQ(r.answer.error, std::nullopt);
    EXPECT_EQ(r.answer.result.imported, 3u);
    EXPECT_EQ(psql("select string_agg(coalesce(a, '~') || '|' || coalesce(d::text, '~') || '|' || coalesce(n::text, '~') || '|' "
                   "|| k, ';' order by a nulls last) from " + s.q("v")),
              "a\\'b|2026-01-31|~|1;x'); drop table v; --|~|2026-02-01 00:00:00|5;~|~|~|5");

    // A batch wider than one statement's values runs as several.
    RowsImport wide;
    wide.table = "w";
    wide.options = kOptions;
    for (int i = 0; i < 500; ++i) wide.rows.emplace_back(200, std::to_string(i));
    auto parts = insert_statements(wide, 0, 500);
    const std::size_t per = db::query::kMaxParams / 200;
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].params.size(), per * 200);
    EXPECT_EQ(parts[1].params.size(), (500 - per) * 200);
    EXPECT_EQ(parts[1].sql.rfind("INSERT INTO w VALUES ($1, $2,", 0), 0u);
}

// A cancel stops the batch in progress on the server and rolls back what
// the last commit did not keep.
TEST(RowsImport, CancelRollsBackSinceTheLastCommit) {
    TAZLO_REQUIRE_PG();
    Schema s;
    psql("create table " + s.q("t") + " (id bigint, t text)");
    // the fourth batch waits on the server until it is cancelled
    psql("create function " + s.q("slow") + "() returns trigger language plpgsql as $$ begin if new.id = 1600 then "
         "perform pg_sleep(30); end if; return new; end $$; create trigger slow before insert on " + s.q("t") +
         " for each row execute function " + s.q("slow") + "()");
    auto opts = kOptions;
    opts.commit_interval = 1000;
    auto p = numbered(s.q("t"), 2000, opts);
    const std::string id = tazlo::test::unique_id("rows");
    auto running = std::async(std::launch::async, [&] { return run(p, id); });
    bool sleeping = false;
    for (int i = 0; i < 1000 && !sleeping; ++i) {
        sleeping = psql("select count(*) from pg_stat_activity where wait_event = 'PgSleep' and query like '%" + s.name() +
                        "%'") != "0";
        if (!sleeping) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(sleeping);
    EXPECT_TRUE(cancel_rows_import(id));
    Outcome r = running.get();
    const auto& res = r.answer.result;
    EXPECT_EQ(r.answer.error, std::nullopt);
    EXPECT_EQ(res.cancelled, true);
    EXPECT_EQ(res.imported, 1000u);
    EXPECT_EQ(res.rolled_back, 500u);
    EXPECT_EQ(psql("select count(*) from " + s.q("t")), "1000");
    EXPECT_FALSE(cancel_rows_import("no-such-import"));
}

// A COMMIT that fails ends the import with its error; the count is still read.
TEST(RowsImport, FailedCommitIsTheError) {
    TAZLO_REQUIRE_PG();
    Schema s;
    psql("create table " + s.q("p") + " (id bigint primary key); create table " + s.q("t") + " (id bigint references " +
         s.q("p") + " deferrable initially deferred, t text)");
    auto r = run(numbered(s.q("t"), 10));
    ASSERT_TRUE(r.answer.error.has_value());
    EXPECT_NE(r.answer.error->find("foreign key"), std::string::npos) << *r.answer.error;
    EXPECT_EQ(r.answer.result.table_rows, 0);
    EXPECT_EQ(psql("select count(*) from " + s.q("t")), "0");
}

// The table the import makes is created in its session and committed on its
// own; a CREATE the server refuses is the answer's createError, and nothing
// is imported (the rows already there stay as they were).
TEST(RowsImport, TableIsMadeFirstOrNothingIsImported) {
    TAZLO_REQUIRE_PG();
    Schema s;
    psql("create table " + s.q("old") + " (id bigint, t text); insert into " + s.q("old") + " values (1, 'kept')");
    struct Case {
        std::string table;
        std::optional<std::string> create_error;  // a part of it
        std::string after;                         // count and sum of ids afterwards
    };
    for (const Case& c : {Case{"made", std::nullopt, "1234|761995"}, Case{"old", "already exists", "1|1"}}) {
        auto p = numbered(s.q(c.table), 1234);
        p.create = "CREATE TABLE " + s.q(c.table) + " (id bigint, t text)";
        auto r = run(p);
        if (c.create_error) {
            ASSERT_TRUE(r.answer.create_error.has_value()) << c.table;
            EXPECT_NE(r.answer.create_error->find(*c.create_error), std::string::npos) << *r.answer.create_error;
            EXPECT_EQ(r.answer.result.imported, 0u);
            EXPECT_TRUE(r.processed.empty());
        } else {
            EXPECT_EQ(r.answer.create_error, std::nullopt) << *r.answer.create_error;
            EXPECT_EQ(r.answer.error, std::nullopt);
            EXPECT_EQ(r.answer.result.imported, 1234u);
            EXPECT_EQ(r.answer.result.table_rows, 1234);
        }
        EXPECT_EQ(psql("select count(*), sum(id) from " + s.q(c.table)), c.after) << c.table;
    }
}

// The import runs in a session of its own, yet not a new connect when its
// connection has an idle pooled session: that one becomes the import's (the
// rows' default records the server process that wrote them), and is closed
// with the import rather than pooled again. The table it made holds what it
// committed, counted or not.
TEST(RowsImport, TakesAnIdlePooledSessionOfItsConnection) {
    TAZLO_REQUIRE_PG();
    Schema s;
    auto profile = tazlo::test::pg_profile("rows-pooled");
    auto pid = db::pool::with_pooled(profile, true, [](db::conn::DbConn& c) { return c.scalar("select pg_backend_pid()"); });
    ASSERT_TRUE(pid.ok() && *pid) << pid.message();
    ASSERT_EQ(db::pool::idle_count_of(profile.id), 1u);
    auto p = numbered(s.q("made"), 1234);
    p.create = "CREATE TABLE " + s.q("made") + " (id bigint, t text, pid int default pg_backend_pid())";
    const std::string id = tazlo::test::unique_id("rows-pooled");
    auto answer = run_rows_import(profile, id + ":import", id, p, lib::Channel([](const Json&) { return true; }));
    EXPECT_EQ(answer.error, std::nullopt);
    EXPECT_EQ(answer.result.imported, 1234u);
    EXPECT_EQ(answer.result.table_rows, 1234);
    EXPECT_EQ(psql("select count(*), min(pid), max(pid) from " + s.q("made")), "1234|" + **pid + "|" + **pid);
    EXPECT_EQ(db::pool::idle_count_of(profile.id), 0u);
    EXPECT_EQ(session::manager::registered(id + ":import"), nullptr);
    db::pool::forget(profile.id);
}

// The file at `path` as the wizard hands it over (the wizard counted one row).
RowsImport from_file(const std::string& table, const fs::path& path, std::vector<ImportTarget> targets,
                     std::vector<std::string> types, RowsImportOptions options = kOptions) {
    RowsImport p;
    p.table = table;
    p.path = path.string();
    p.total = 1;
    p.targets = std::move(targets);
    p.types = std::move(types);
    p.options = options;
    return p;
}

// A header and n rows (id, t); the rows numbered in `bad` carry "x" as their id.
std::string numbered_csv(std::size_t n, const std::set<std::size_t>& bad) {
    std::string out = "id,t\n";
    for (std::size_t i = 1; i <= n; ++i) out += (bad.count(i) ? "x" : std::to_string(i)) + ",r" + std::to_string(i) + "\n";
    return out;
}

// A batch that fails is undone to its savepoint and copied again row by row:
// the failing rows are found by their file lines, the others go in, and the
// counts follow the stop rule and the commit interval.
TEST(RowsImport, FailingBatchIsRetriedRowByRow) {
    TAZLO_REQUIRE_PG();
    Schema s;
    tazlo::test::TempDir dir;
    psql("create table " + s.q("t") + " (id bigint, t text)");
    struct Case {
        const char* what;
        std::uint64_t batch, interval;
        std::set<std::size_t> bad;
        bool stop;
        std::uint64_t imported, rolled_back;
        std::vector<std::uint64_t> failed;
        std::optional<std::uint64_t> stopped;
        std::size_t rows = 1234;
    };
    const std::vector<Case> cases = {
        {"stops before any commit", 500, 0, {777}, true, 0, 776, {778}, 778},
        {"skips and lists", 500, 0, {777}, false, 1233, 0, {778}, std::nullopt},
        {"stops after two commits", 100, 300, {777}, true, 600, 176, {778}, 778},
        {"stops in the first interval", 100, 300, {250}, true, 0, 249, {251}, 251},
        {"skips two in a batch and the last row", 100, 300, {2, 3, 1234}, false, 1231, 0, {3, 4, 1235}, std::nullopt},
        {"a whole batch fails", 10, 0, {11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, false, 1224, 0,
         {12, 13, 14, 15, 16, 17, 18, 19, 20, 21}, std::nullopt},
        {"batches of one row", 1, 0, {5}, false, 1233, 0, {6}, std::nullopt},
        // spans of several pieces of data, the rows after them cut while the server copies
        {"spans of several pieces", 500, 0, {4096, 4097, 12001, 20000}, false, 19996, 0, {4097, 4098, 12002, 20001},
         std::nullopt, 20000},
    };
    for (const Case& c : cases) {
        psql("truncate " + s.q("t"));
        const fs::path file = dir.path() / "rows.csv";
        write_file(file, numbered_csv(c.rows, c.bad));
        auto opts = kOptions;
        opts.batch_size = c.batch;
        opts.commit_interval = c.interval;
        opts.stop_on_error = c.stop;
        auto p = from_file(s.q("t"), file, {{0, "id"}, {1, "t"}}, {"bigint", "text"}, opts);
        p.total = c.rows;
        auto out = run(p);
        const auto& r = out.answer.result;
        EXPECT_EQ(out.answer.error, std::nullopt) << c.what;
        EXPECT_EQ(r.imported, c.imported) << c.what;
        EXPECT_EQ(r.rolled_back, c.rolled_back) << c.what;
        EXPECT_EQ(r.stopped_at, c.stopped) << c.what;
        EXPECT_EQ(r.total, c.rows) << c.what;
        std::vector<std::uint64_t> lines;
        for (const auto& f : r.failed) {
            lines.push_back(f.row);
            // the server's words with the column; not the line of the one-row copy
            EXPECT_NE(f.error.find("invalid input syntax for type bigint: \"x\""), std::string::npos) << f.error;
            EXPECT_NE(f.error.find("column id"), std::string::npos) << f.error;
            EXPECT_EQ(f.error.find("line 1"), std::string::npos) << f.error;
        }
        EXPECT_EQ(lines, c.failed) << c.what;
        EXPECT_EQ(r.table_rows, std::int64_t(c.imported)) << c.what;
        EXPECT_EQ(psql("select count(*) from " + s.q("t")), std::to_string(c.imported)) << c.what;
        if (!c.stop) {
            EXPECT_EQ(psql("select count(*) from " + s.q("t") + " where t <> 'r' || id"), "0") << c.what;
        }
    }
}

// The file as the wizard reads it, cut and copied in the core: its quoting,
// delimiter, NULL text, encoding and line numbers; bytes the server cannot
// take fail their own row only; cells stay data whatever they spell.
TEST(RowsImport, FileIsReadAndCopiedAsTheWizardSetsIt) {
    TAZLO_REQUIRE_PG();
    Schema s;
    tazlo::test::TempDir dir;
    psql("create table " + s.q("f") + " (n bigint generated always as identity, a text, b text check (b <> 'bad'))");
    struct Case {
        const char* what;
        std::string bytes;
        std::string delimiter, encoding, null_text;
        std::optional<std::string> init_sql;
        std::string rows;  // a|b;... in file order, ~ for NULL, /n and /t for line feeds and tabs
        std::vector<std::uint64_t> failed;
        std::string error;  // in the first failure
    };
    const std::vector<Case> cases = {
        {"quotes, doubled quotes and line breaks", "a,b\n\"x,1\",\"say \"\"hi\"\"\"\n\"two\r\nlines\",z\n", ",", "", "",
         std::nullopt, "x,1|say \"hi\";two/nlines|z", {}, ""},
        {"mark, blank lines, carriage returns", "\xEF\xBB\xBF" "a,b\r\n\r\n1,2\r\n\n3,4", ",", "utf8", "", std::nullopt,
         "1|2;3|4", {}, ""},
        {"NULL text, empty cells, a cell that spells COPY's NULL", "a;b\n-;\n\\N;x\n", ";", "", "-", std::nullopt,
         "~|~;\\N|x", {}, ""},
        {"backslashes and tabs", "a|b\nc:\\temp\tx|y\\\n", "|", "", "", std::nullopt, "c:\\temp/tx|y\\", {}, ""},
        {"quotes and backslashes with standard_conforming_strings off", "a\tb\na\\'b\tx'); drop table f; --\n", "\t", "",
         "", "set standard_conforming_strings = off", "a\\'b|x'); drop table f; --", {}, ""},
        {"Windows-1252 by the setting", "a,b\n\xE9t\xE9,\x80\n", ",", "ansi", "", std::nullopt, "\xC3\xA9t\xC3\xA9|\xE2\x82\xAC",
         {}, ""},
        {"Windows-1252 recognised", "a,b\n\xE9t\xE9,\x80\n", ",", "", "", std::nullopt, "\xC3\xA9t\xC3\xA9|\xE2\x82\xAC", {}, ""},
        {"bytes that are not UTF-8 in a UTF-8 file", "a,b\n1,ok\n\xE9t\xE9,x\n3,ok\n", ",", "utf8", "", std::nullopt,
         "1|ok;3|ok", {3}, "invalid byte sequence"},
        {"a NUL byte", std::string("a,b\n1,ok\nx\0y,z\n3,ok\n", 20), ",", "", "", std::nullopt, "1|ok;3|ok", {3}, "0x00"},
        {"lines of a failing row after a record of two lines", "a,b\n\"1\n2\",ok\n\n5,bad\n6,ok\n", ",", "", "",
         std::nullopt, "1/n2|ok;6|ok", {5}, "check constraint"},
    };
    for (const Case& c : cases) {
        psql("truncate " + s.q("f"));
        const fs::path file = dir.path() / "in.csv";
        write_file(file, c.bytes);
        fs::create_directories(dir.path() / "sub");
        fs::remove(dir.path() / "link.csv");
        fs::create_symlink(file, dir.path() / "link.csv");
        auto opts = kOptions;
        opts.delimiter = c.delimiter;
        opts.encoding = c.encoding;
        opts.null_text = c.null_text;
        opts.stop_on_error = false;
        opts.batch_size = 2;
        // through a symlink and a path with . and ..
        auto out = run(from_file(s.q("f"), dir.path() / "sub" / "." / ".." / "link.csv", {{0, "a"}, {1, "b"}},
                                 {"text", "text"}, opts),
                       {}, c.init_sql);
        EXPECT_EQ(out.answer.error, std::nullopt) << c.what;
        EXPECT_EQ(psql("select string_agg(replace(replace(coalesce(a, '~'), chr(10), '/n'), chr(9), '/t') || '|' || "
                       "coalesce(b, '~'), ';' order by n) from " + s.q("f")),
                  c.rows)
            << c.what;
        std::vector<std::uint64_t> lines;
        for (const auto& f : out.answer.result.failed) lines.push_back(f.row);
        EXPECT_EQ(lines, c.failed) << c.what;
        if (!c.error.empty() && !out.answer.result.failed.empty()) {
            EXPECT_NE(out.answer.result.failed[0].error.find(c.error), std::string::npos)
                << c.what << ": " << out.answer.result.failed[0].error;
        }
        // the file's own count, not the wizard's
        EXPECT_EQ(out.answer.result.total, out.answer.result.imported + c.failed.size()) << c.what;
        EXPECT_EQ(std::to_string(out.answer.result.imported), psql("select count(*) from " + s.q("f"))) << c.what;
    }
}

// Dates by the wizard's format are converted on the server from a staging
// table; a date the format cannot read fails its row only.
TEST(RowsImport, DatesConvertWithTheFormat) {
    TAZLO_REQUIRE_PG();
    Schema s;
    tazlo::test::TempDir dir;
    psql("create table " + s.q("d") + " (k int, d date, ts timestamp, tz timestamptz, note text)");
    const fs::path file = dir.path() / "d.csv";
    write_file(file, "K,Skipped,D,TS,TZ\n1,a,31.01.2026,01.02.2026,02.02.2026\n2,b,,03.02.2026,-\n3,c,31.13.2026,,\n4,d,"
                     "28.02.2026,,\n");
    auto opts = kOptions;
    opts.date_format = "DD.MM.YYYY";
    opts.null_text = "-";
    opts.stop_on_error = false;
    opts.batch_size = 3;
    auto out = run(from_file(s.q("d"), file, {{0, "k"}, {2, "d"}, {3, "ts"}, {4, "tz"}},
                             {"integer", "date", "timestamp without time zone", "timestamp with time zone"}, opts),
                   {}, "set timezone = 'UTC'");
    EXPECT_EQ(out.answer.error, std::nullopt);
    EXPECT_EQ(out.answer.result.imported, 3u);
    ASSERT_EQ(out.answer.result.failed.size(), 1u);
    EXPECT_EQ(out.answer.result.failed[0].row, 4u);
    EXPECT_EQ(psql("select string_agg(k || '|' || coalesce(d::text, '~') || '|' || coalesce(ts::text, '~') || '|' || "
                   "coalesce((tz at time zone 'UTC')::text, '~'), ';' order by k) from " + s.q("d")),
              "1|2026-01-31|2026-02-01 00:00:00|2026-02-02 00:00:00;2|~|2026-02-03 00:00:00|~;4|2026-02-28|~|~");
}

// What cannot be read as the wizard's file, or a table that is no table
// name, ends the import before anything is sent, without waiting.
TEST(RowsImport, RefusedFilesAndNames) {
    TAZLO_REQUIRE_PG();
    Schema s;
    tazlo::test::TempDir dir;
    psql("create table " + s.q("t") + " (id bigint, t text)");
    const fs::path fifo = dir.path() / "pipe.csv", sparse = dir.path() / "huge.csv", header = dir.path() / "header.csv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    write_file(header, "id,t\n\n");
    write_file(sparse, "id,t\n");
    ASSERT_EQ(::truncate(sparse.c_str(), off_t(300) << 20), 0);
    struct Case {
        const char* what;
        std::string table;
        fs::path path;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"a FIFO", s.q("t"), fifo, "not a regular file"},
        {"a folder", s.q("t"), dir.path(), "not a regular file"},
        {"a huge sparse file", s.q("t"), sparse, "larger than 256 MiB"},
        {"a file name with a trailing slash", s.q("t"), header.string() + "/", "Could not open"},
        {"no data rows", s.q("t"), header, "The CSV file has no data rows."},
        {"SQL for a table name", s.q("t") + "; drop table " + s.q("t"), header, "not a table name"},
        {"an unclosed quoted name", "\"t", header, "not a table name"},
    };
    for (const Case& c : cases) {
        auto out = run(from_file(c.table, c.path, {{0, "id"}, {1, "t"}}, {"bigint", "text"}));
        ASSERT_TRUE(out.answer.error.has_value()) << c.what;
        EXPECT_NE(out.answer.error->find(c.error), std::string::npos) << c.what << ": " << *out.answer.error;
        EXPECT_TRUE(out.processed.empty()) << c.what;
    }
    EXPECT_EQ(psql("select count(*) from " + s.q("t")), "0");
    for (const char* name : {"t", "\"T\"\"x\"", "s.\"t\"", "_a$1.b"}) EXPECT_TRUE(is_table_name(name)) << name;
    for (const char* name : {"", "\"\"", "a.", ".a", "1a", "a b", "a;b", "a--"}) EXPECT_FALSE(is_table_name(name)) << name;
}

}  // namespace
}  // namespace tazlo::copy
