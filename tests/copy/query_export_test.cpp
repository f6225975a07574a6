// A query's rows streamed to a delimited file: the quoting, short dates, and
// runs against the fixture cluster compared with psql's own \copy.
#include <future>
#include <thread>

#include "copy/short_dates.h"
#include "copy_fixture.h"
#include "db/conn/conn.h"
#include "db/query/query.h"

namespace tazlo::copy {
namespace {

using namespace test;

TEST(DelimitedText, QuotesAsTheInterfaceWriters) {
    struct Case {
        std::string delimiter, quote, escape;
        bool quote_all;
        std::string value;
        // Forces quotes around a value that would not need them. It is what tells a kept empty
        // text, written as "", from a field with nothing in it.
        bool force;
        std::string want;
    };
    // The no-break space and the ideographic space, in UTF-8. White space at either end of a value
    // calls for quotes even when it is several bytes long.
    const std::string nbsp = "\xC2\xA0", ideographic = "\xE3\x80\x80";
    // Two settings have effects that are easy to miss: an empty quote turns quoting off
    // altogether, and an empty delimiter makes a plain "x" quoted. A delimiter of several
    // characters counts only as a whole, so "a|b" stays bare under "||".
    const Case cases[] = {
        {",", "\"", "double", false, "plain", false, "plain"},
        {",", "\"", "double", false, "a,b", false, "\"a,b\""},
        {",", "\"", "double", false, "say \"x\"", false, "\"say \"\"x\"\"\""},
        {",", "\"", "backslash", false, "say \"x\"", false, "\"say \\\"x\\\"\""},
        {",", "\"", "double", false, "two\nlines", false, "\"two\nlines\""},
        {",", "\"", "double", false, "cr\r", false, "\"cr\r\""},
        {",", "\"", "double", false, " lead", false, "\" lead\""},
        {",", "\"", "double", false, "trail\t", false, "\"trail\t\""},
        {",", "\"", "double", false, nbsp + "x", false, "\"" + nbsp + "x\""},
        {",", "\"", "double", false, "x" + ideographic, false, "\"x" + ideographic + "\""},
        {",", "\"", "double", false, "in side", false, "in side"},
        {",", "\"", "double", false, "", false, ""},
        {",", "\"", "double", false, "", true, "\"\""},
        {",", "\"", "double", true, "x", false, "\"x\""},
        {",", "", "double", false, " a,\"b\"\n", false, " a,\"b\"\n"},
        {"", "\"", "double", false, "x", false, "\"x\""},
        {"||", "'", "double", false, "a|b", false, "a|b"},
        {"||", "'", "double", false, "a||b", false, "'a||b'"},
        {"||", "'", "double", false, "it's", false, "'it''s'"},
        {"\t", "\"", "double", false, "a\tb", false, "\"a\tb\""},
        // A broken UTF-8 tail is written as it is.
        {",", "\"", "double", false, "x\xE2\x80", false, "x\xE2\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const DelimitedText w(DelimitedFormat{.delimiter = c.delimiter, .quote = c.quote, .escape = c.escape,
                                              .quote_all = c.quote_all});
        std::string out;
        // field appends to the string it is given, which is why each case starts with a fresh one.
        w.field(out, c.value, c.force);
        EXPECT_EQ(out, c.want);
    }
}

TEST(DelimitedText, RowsWithNullTextAndKeptEmptyText) {
    const DelimitedText w(DelimitedFormat{.keep_empty = true, .null_text = "", .line_terminator = "\r\n"});
    std::string out;
    w.header(out, {"b", "a,b"});
    // The last argument gives the order of the cells. {2, 1, 0} writes the empty text first, as ""
    // because of keep_empty, then the NULL as nothing, then x.
    w.row(out, {std::string("x"), std::nullopt, std::string("")}, {2, 1, 0});
    EXPECT_EQ(out, "b,\"a,b\"\r\n\"\",,x\r\n");
    // The text for NULL goes through the same quoting as a value, so its comma puts it in quotes.
    // Without keep_empty the empty text after it is written as nothing.
    const DelimitedText marked(DelimitedFormat{.null_text = "NULL, really", .line_terminator = "\n"});
    out.clear();
    marked.row(out, {std::nullopt, std::string("")}, {0, 1});
    EXPECT_EQ(out, "\"NULL, really\",\n");
}

TEST(ShortDates, StripTimeAsTheGridDoes) {
    // strip_time cuts the time whatever it is, 12:00:00 PM included; whether a column may be cut
    // is for ShortDates to decide. A tail it cannot read as a zone, such as a lone "+", leaves the
    // text unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"2026-01-02 00:00:00+00", "2026-01-02"},
        {"2026-01-02 00:00:00.5+05:30", "2026-01-02"},
        {"2026-01-02 00:00", "2026-01-02"},
        {"2026-01-02T00:00:00Z", "2026-01-02"},
        {"2026-01-02 12:00:00 PM", "2026-01-02"},
        {"2026-01-02 00:00:00 Europe/Berlin", "2026-01-02"},
        {"2026-01-02", "2026-01-02"},
        {"infinity", "infinity"},
        {"2026-01-02 00:00:00 +", "2026-01-02 00:00:00 +"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(strip_time(in), want) << in;
    ShortDates seen;
    seen.watch(0);
    seen.watch(1);
    seen.watch(2);
    // Column 0 stays a column of dates: infinity has no time to lose, and a fraction of zeros is
    // still midnight.
    for (const char* v : {"2026-01-02 00:00:00+00", "infinity", "2026-01-03 00:00:00.000+00"}) seen.see(0, v);
    // One millisecond past midnight in a single value is enough to keep the times of the whole
    // column.
    for (const char* v : {"2026-01-02 00:00:00+00", "2026-01-03 00:00:00.001+00"}) seen.see(1, v);
    seen.see(2, "infinity");
    // Column 2 has seen no date at all, only infinity, and column 3 was never watched, so neither
    // counts as dates only.
    EXPECT_EQ(seen.dates_only(4), (std::vector<bool>{true, false, false, false}));
}

// A session of the fixture cluster as an SQL window has one.
db::conn::DbConn::Ptr open_session() {
    auto c = db::conn::DbConn::open(tazlo::test::pg_profile("qexport"));
    // EXPECT, not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value. On failure the caller gets a null pointer and has to check it.
    EXPECT_TRUE(c) << c.message();
    return c ? *c : nullptr;
}

// columns holds zero-based positions in the query's result, and names holds the header texts in
// that same output order. keep_empty matches psql's CSV, which writes NULL as nothing and an empty
// text as "".
QueryExportRequest request_for(const std::string& sql, const fs::path& path, std::vector<std::uint64_t> columns,
                               std::vector<std::string> names) {
    QueryExportRequest r;
    r.sql = sql;
    r.path = path.string();
    r.columns = std::move(columns);
    r.names = std::move(names);
    r.format = DelimitedFormat{.keep_empty = true, .line_terminator = "\n"};
    r.job_id = tazlo::test::unique_id("qexport");
    return r;
}

// "" when equal, else where the two texts part (a large file's diff is no help).
std::string difference(const std::string& ours, const std::string& theirs) {
    if (ours == theirs) return "";
    // i ends at the first differing byte, or at the end of the shorter text when one is the start
    // of the other.
    std::size_t i = 0;
    while (i < ours.size() && i < theirs.size() && ours[i] == theirs[i]) ++i;
    // The test against 60 keeps the unsigned subtraction from wrapping. A difference at byte 100
    // shows 120 bytes from byte 40. from never passes i, so both substr calls start within their
    // text.
    const std::size_t from = i < 60 ? 0 : i - 60;
    return "at byte " + std::to_string(i) + ":\nours:   " + ours.substr(from, 120) + "\ntheirs: " + theirs.substr(from, 120);
}

std::vector<std::string> leftovers(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".tazlo-") != std::string::npos) out.push_back(e.path().string());
    return out;
}

TEST(QueryExport, EqualsPsqlCsvOverManyBatches) {
    tazlo::test::TempDir dir;
    auto conn = open_session();
    ASSERT_TRUE(conn);
    // More rows than a few batches, and the values CSV has to take care of.
    const std::string query =
        "select g as id, case g % 9 when 0 then null when 1 then '' when 2 then 'say ' || chr(34) || 'x' || chr(34) || ', ok' when 3 then "
        "E'two\\nlines' when 4 then 'tab\there' || chr(92) || 'N, ' || chr(92) when 5 then 'ünï ✓' else 'n' || g end as note, "
        "(g % 1000) * 1.25 as amount, date '2026-01-01' + g % 365 as day, "
        "timestamptz '2026-01-01 00:00:00+00' + g * interval '1 second' as at "
        "from generate_series(1, 45001) g order by g";
    auto r = request_for(query, dir.path() / "ours.csv", {0, 1, 2, 3, 4}, {"id", "note", "amount", "day", "at"});
    // The column "at" is offered for shortening, but its values are one second apart and not all
    // midnight. It has to keep its times, or the file would differ from psql's.
    r.short_dates = {4};
    // The calls in between depend on the batch size, so only the last count is checked below.
    std::vector<std::uint64_t> told;
    auto out = export_query_rows(*conn, r, {}, [&](std::uint64_t n) { told.push_back(n); });
    ASSERT_TRUE(out) << out.message();
    EXPECT_EQ(out->rows, 45001u);
    EXPECT_FALSE(out->cancelled);
    ASSERT_EQ(psql_copy_to(query, dir.path() / "psql.csv", "format csv, header"), "");
    EXPECT_EQ(difference(read_file(dir.path() / "ours.csv"), read_file(dir.path() / "psql.csv")), "");
    // The reported size has to be that of the finished file on disk, header included.
    EXPECT_EQ(out->bytes, fs::file_size(dir.path() / "ours.csv"));
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), 45001u);
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST(QueryExport, BindsColumnsLineEndsMarkAndDatesOnly) {
    tazlo::test::TempDir dir;
    auto conn = open_session();
    ASSERT_TRUE(conn);
    const std::string query =
        "select g, timestamp '2026-03-01' + g * interval '1 day' as midnight, "
        "timestamp '2026-03-01' + g * interval '1 hour' as timed, ' pad' as pad, :label as label "
        "from generate_series(1, 3) g order by g";
    // The positions turn the query's columns around: label, the fifth, comes first and g last. The
    // names are given in that new order.
    auto r = request_for(query, dir.path() / "out.csv", {4, 1, 2, 3, 0}, {"label", "midnight", "timed", "pad", "g"});
    r.format.line_terminator = "\r\n";
    r.format.encoding = "utf8bom";
    // Both columns are offered. midnight moves in whole days and loses its time, while timed
    // starts at 01:00:00 and keeps it.
    r.short_dates = {1, 2};
    // The value is bound to :label, so the apostrophe needs no escaping for SQL.
    auto out = export_query_rows(*conn, r, {{"label", "it's"}}, [](std::uint64_t) {});
    ASSERT_TRUE(out) << out.message();
    EXPECT_EQ(read_file(dir.path() / "out.csv"),
              "\xEF\xBB\xBF"
              "label,midnight,timed,pad,g\r\n"
              "it's,2026-03-02,2026-03-01 01:00:00,\" pad\",1\r\n"
              "it's,2026-03-03,2026-03-01 02:00:00,\" pad\",2\r\n"
              "it's,2026-03-04,2026-03-01 03:00:00,\" pad\",3\r\n");
    EXPECT_TRUE(leftovers(dir.path()).empty());

    // Windows-1252 with CR LF also inside values; a character it lacks fails the export and leaves nothing.
    auto ansi = request_for("select E'caf\\u00e9\\nnext' as v", dir.path() / "ansi.csv", {0}, {"v"});
    ansi.format.encoding = "ansi";
    ansi.format.line_terminator = "\r\n";
    ASSERT_TRUE(export_query_rows(*conn, ansi, {}, [](std::uint64_t) {}));
    EXPECT_EQ(read_file(dir.path() / "ansi.csv"), "v\r\n\"caf\xE9\r\nnext\"\r\n");
    auto lacking = request_for("select '✓' as v", dir.path() / "lacking.csv", {0}, {"v"});
    lacking.format.encoding = "ansi";
    EXPECT_FALSE(export_query_rows(*conn, lacking, {}, [](std::uint64_t) {}));
    // The check mark has no byte in Windows-1252. The target must not appear even in part.
    EXPECT_FALSE(present(dir.path() / "lacking.csv"));
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST(QueryExport, RefusalsLeaveTheSessionAsItWas) {
    tazlo::test::TempDir dir;
    Schema s;
    psql("create table " + s.q("t") + " (id int)");
    auto conn = open_session();
    ASSERT_TRUE(conn);
    // The user's open transaction: the export reads its rows and leaves it open.
    ASSERT_TRUE(conn->batch("begin; insert into " + s.q("t") + " values (1), (2)"));
    write_file(dir.path() / "keep.csv", "the user's file");
    ::mkdir((dir.path() / "folder").c_str(), 0755);
    struct Case {
        std::string sql;
        fs::path path;
        std::vector<std::uint64_t> columns;
        std::string want;  // part of the message
    };
    // Most cases aim at keep.csv, so a refusal that had already opened or emptied the target would
    // show. Messages count columns from one: position 1 is reported as column 2. The length 14
    // keeps the text after the NUL in the string.
    const Case cases[] = {
        {"insert into " + s.q("t") + " values (3) returning id", dir.path() / "keep.csv", {0}, "does more than read"},
        {"select nextval('x')", dir.path() / "keep.csv", {0}, "does more than read"},
        {"select id from " + s.q("t"), dir.path() / "keep.csv", {1}, "column 2 is not one of them"},
        {"select nosuch from " + s.q("t"), dir.path() / "keep.csv", {0}, "nosuch"},
        {"select 1 as a", dir.path() / "missing" / "x.csv", {0}, "is not there"},
        {"select 1 as a", dir.path() / "folder", {0}, "is not a regular file"},
        {std::string("select 1\0 as a", 14), dir.path() / "keep.csv", {0}, "NUL"},
        // A text that would close the parentheses it is wrapped in is no whole statement.
        {"select 1) to program 'touch " + (dir.path() / "ran").string() + "' --", dir.path() / "keep.csv", {0}, "syntax error"},
        {"select 1 as a) to stdout with (format csv", dir.path() / "keep.csv", {0}, "syntax error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        auto r = request_for(c.sql, c.path, c.columns, {"a"});
        auto out = export_query_rows(*conn, r, {}, [](std::uint64_t) {});
        ASSERT_FALSE(out);
        EXPECT_NE(out.message().find(c.want), std::string::npos) << out.message();
        // A refused export must not leave its job id claimed.
        EXPECT_FALSE(jobs::running(r.job_id));
    }
    EXPECT_EQ(read_file(dir.path() / "keep.csv"), "the user's file");
    // The file "ran" would exist if the text after the closing parenthesis had been run as a COPY
    // to a program.
    EXPECT_FALSE(present(dir.path() / "ran"));
    EXPECT_TRUE(leftovers(dir.path()).empty());
    // In PostgreSQL an error aborts the open transaction until it is undone, so this read works
    // only if the failed cases above left the transaction usable. It also shows that a successful
    // export does replace an existing file.
    auto r = request_for("select id from " + s.q("t") + " order by id", dir.path() / "keep.csv", {0}, {"id"});
    ASSERT_TRUE(export_query_rows(*conn, r, {}, [](std::uint64_t) {}));
    EXPECT_EQ(read_file(dir.path() / "keep.csv"), "id\n1\n2\n");
    EXPECT_TRUE(conn->protocol_transaction_state().first);
    auto n = conn->scalar("select count(*) from " + s.q("t"));
    ASSERT_TRUE(n);
    // 2, not 3: the insert with returning was refused before it ran.
    EXPECT_EQ(n->value_or(""), "2");
    ASSERT_TRUE(conn->batch("rollback"));
}

// A stopped export: answered as stopped, no file and no working file left.
void expect_stopped(const Result<QueryExportOutcome>& done, const fs::path& path, const fs::path& dir) {
    // A stop is a successful result with cancelled set, not an error. A failing ASSERT leaves only
    // this helper; the calling test goes on.
    ASSERT_TRUE(done) << done.message();
    EXPECT_TRUE(done->cancelled);
    EXPECT_FALSE(present(path));
    EXPECT_TRUE(leftovers(dir).empty());
}

TEST(QueryExport, StopByIdAndOneExportPerFile) {
    tazlo::test::TempDir dir;
    auto slow = open_session();
    auto other = open_session();
    ASSERT_TRUE(slow && other);
    const fs::path path = dir.path() / "one.csv";
    // The first batch waits on the server: the stop has to reach the statement.
    auto r = request_for("select pg_sleep(60) as s", path, {0}, {"s"});
    std::atomic<bool> started{false};
    // The export blocks its thread, so it runs in another one. The lambda holds r and the session
    // by reference, and both have to outlive first.
    auto first = std::async(std::launch::async, [&] { return export_query_rows(*slow, r, {}, [](std::uint64_t) {}); });
    auto claimed = [&] { return jobs::running(r.job_id); };
    // Waits up to 2400 × 25 ms, one minute, for the export to claim its job id. A stop or a second
    // export sent earlier could find nothing to act on.
    for (int i = 0; i < 2400 && !claimed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(claimed());
    // The second spelling goes through "." to the same file, so comparing the path texts alone
    // would miss it. The other session is used so that the refusal is about the file and not a
    // busy connection.
    for (const fs::path& same : {path, dir.path() / "." / "one.csv"}) {
        auto second = request_for("select 1 as a", same, {0}, {"a"});
        auto out = export_query_rows(*other, second, {}, [](std::uint64_t) {});
        ASSERT_FALSE(out);
        EXPECT_NE(out.message().find("is being written by another export"), std::string::npos) << out.message();
    }
    copy_cancel("another run's id");
    // Still running after 300 ms: a stop for an id that is not this export's has no effect on it.
    EXPECT_EQ(first.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    copy_cancel(r.job_id);
    expect_stopped(first.get(), path, dir.path());
    // The session stays open and usable, outside any transaction.
    auto alive = slow->scalar("select 1");
    ASSERT_TRUE(alive) << alive.message();
    EXPECT_FALSE(slow->protocol_transaction_state().first);
    // The file is free again.
    auto again = request_for("select 1 as a", path, {0}, {"a"});
    // This would be refused like the two attempts above if the stopped export still held its claim
    // on the path.
    ASSERT_TRUE(export_query_rows(*other, again, {}, [](std::uint64_t) {}));
    EXPECT_EQ(read_file(path), "a\n1\n");
}

TEST(QueryExport, StopReachesAReadWaitingBehindALock) {
    tazlo::test::TempDir dir;
    Schema s;
    psql("create table " + s.q("t") + " (id int); insert into " + s.q("t") + " values (1)");
    auto reader = open_session();
    auto locker = open_session();
    ASSERT_TRUE(reader && locker);
    // Asked before the export starts, because the session is busy from then on.
    auto pid = reader->scalar("select pg_backend_pid()");
    ASSERT_TRUE(pid && *pid);
    // Another session's lock: even the statement's description waits for it.
    ASSERT_TRUE(locker->batch("begin; lock table " + s.q("t") + " in access exclusive mode"));
    const fs::path path = dir.path() / "locked.csv";
    auto r = request_for("select id from " + s.q("t"), path, {0}, {"id"});
    auto first = std::async(std::launch::async, [&] { return export_query_rows(*reader, r, {}, [](std::uint64_t) {}); });
    auto waiting = [&] {
        auto w = locker->scalar("select count(*) from pg_stat_activity where pid = " + **pid + " and wait_event_type = 'Lock'");
        return w && w->value_or("") == "1";
    };
    for (int i = 0; i < 2400 && !waiting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(waiting());
    copy_cancel(r.job_id);
    // The lock is still held here and released only on the next line, so the export can end only
    // through the stop, not by getting its turn.
    expect_stopped(first.get(), path, dir.path());
    ASSERT_TRUE(locker->batch("rollback"));
    // Has to come after the rollback, or this read would wait behind the same lock.
    auto alive = reader->scalar("select count(*) from " + s.q("t"));
    ASSERT_TRUE(alive) << alive.message();
    EXPECT_EQ(alive->value_or(""), "1");
    EXPECT_FALSE(reader->protocol_transaction_state().first);
}

}  // namespace
}  // namespace tazlo::copy
