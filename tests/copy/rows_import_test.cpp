// The CSV import wizard's runner in the core, against the fixture cluster.
#include "copy/rows_import.h"

#include <future>
#include <thread>

#include "copy_fixture.h"
#include "db/query/query.h"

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

Outcome run(const RowsImport& p, std::string id = {}) {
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
    out.answer = run_rows_import(tazlo::test::pg_profile("rows"), id + ":import", id, p, events);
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

}  // namespace
}  // namespace tazlo::copy
