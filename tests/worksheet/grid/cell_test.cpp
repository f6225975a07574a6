/*
 * Runs the cell commands of the worksheet grid against a live PostgreSQL server and real files:
 * fetching one value of a query result, saving it to a file, loading a file into a bytea cell,
 * writing base64 content, choosing temporary paths and opening a file with the desktop's program.
 * The database tests share a fixture that gives each of them a table with three known rows, and
 * they compare command replies with what psql reads back separately. Row indexes count from 0
 * while ids count from 1, so row 1 is id 2 in the queries ordered by id. The tests of temporary
 * folders and of the opener need no server, but they change TMPDIR or PATH for the whole process
 * and put them back.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "lib/base64.h"
#include "lib/paths.h"
#include "support/commands.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "worksheet/grid/cell.h"
#include "db/query/query.h"

namespace tazlo::worksheet::grid {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::put;
using namespace std::string_literals;
using test::call;
using test::must_call;

// Each test gets a fresh object, and with it a new table and a new temporary folder. A value that
// one test loads or deletes is therefore not seen by the next.
class Cells : public ::testing::Test {
protected:
    void SetUp() override {
        TAZLO_REQUIRE_PG();
        profile_ = test::pg_profile("cells");
        test::set_session_settings(profile_.id, true);
        // The process id keeps test processes running side by side on one server apart, and the
        // counter keeps the tests of one process apart.
        t_ = "c_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++);
        // The rows cover null, filled and empty for both column types. Row 2 holds the bytes 00 ff
        // 41, which start with a NUL and are not valid UTF-8, so any detour through text would
        // show.
        test::psql("drop table if exists " + t_ + "; create table " + t_ +
                   " (id int primary key, b bytea, t text); insert into " + t_ +
                   " values (1, null, 'h\u00e9llo'), (2, '\\x00ff41', null), (3, '', '')");
    }
    // Googletest calls this even when SetUp stopped early, so without a server it must return
    // before it touches a table. The session is closed without a commit before the table is
    // dropped, because a transaction left open by a failed test would hold locks that the drop has
    // to wait for.
    void TearDown() override {
        if (!test::pg()) return;
        (void)call("close_worksheet_session", {{"sessionId", session()}, {"commit", false}});
        test::psql("drop table if exists " + t_);
    }
    // Built from the profile's id at each call, so a test that changes profile_.id also changes
    // the session that later calls and TearDown name.
    std::string session() const { return profile_.id + ":cells"; }
    Json conn() const { return connection::model::to_json(profile_); }
    // Leaves out sessionId, which makes the read a pooled one. Tests that want to read inside
    // their own transaction add it.
    Json cell_args(const std::string& sql, std::uint64_t row, std::uint64_t column) const {
        return {{"connection", conn()}, {"sql", sql}, {"rowIndex", row}, {"column", column}};
    }
    // Runs in the named session, so a "begin" sent through here stays open for later commands that
    // pass the same sessionId.
    Json statement(const std::string& sql) const {
        return must_call("execute_worksheet_statement", {{"connection", conn()}, {"sessionId", session()}, {"sql", sql}});
    }
    // Table and column go in already quoted, as the command demands. The where text is passed as
    // SQL and its :name marks are filled from binds.
    Json lob_args(const std::string& where, Json binds, const fs::path& file) const {
        return {{"connection", conn()}, {"table", "\"public\".\"" + t_ + "\""}, {"column", "\"b\""},
                {"whereSql", where},    {"binds", binds},                          {"path", file.string()}};
    }
    // Reads through psql and not through the worksheet session, so it sees only committed data, as
    // lower-case hex.
    std::string stored(int id) const {
        return trimmed(test::psql("select encode(b, 'hex') from " + t_ + " where id = " + std::to_string(id)));
    }
    static std::string trimmed(std::string s) {
        while (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }

    connection::model::Connection profile_;
    std::string t_;
    test::TempDir dir_;
    // Static because each test has its own fixture object; a plain member would start at 0 every
    // time and repeat table names.
    static inline int counter_ = 0;
};

TEST_F(Cells, ValuesOfEachKind) {
    const std::string q = "select b, t from " + t_ + " order by id";
    struct Case {
        std::uint64_t row, column;
        const char* want;  // the CellValue as JSON text
    };
    // The size of a text counts characters, not bytes: "héllo" gives 5 although its UTF-8 form has
    // 6 bytes. For binary values it counts bytes, and 00 ff 41 gives size 3 and base64 "AP9B". An
    // empty bytea has base64 "" while a null one has null, which is how the two are told apart
    // besides isNull.
    const Case cases[] = {
        {0, 0, R"({"isNull":true,"isBinary":true,"text":null,"size":0,"base64":null})"},
        {0, 1, R"({"isNull":false,"isBinary":false,"text":"h\u00e9llo","size":5,"base64":null})"},
        {1, 0, R"({"isNull":false,"isBinary":true,"text":null,"size":3,"base64":"AP9B"})"},
        {1, 1, R"({"isNull":true,"isBinary":false,"text":null,"size":0,"base64":null})"},
        {2, 0, R"({"isNull":false,"isBinary":true,"text":null,"size":0,"base64":""})"},
        {2, 1, R"({"isNull":false,"isBinary":false,"text":"","size":0,"base64":null})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + "/" + std::to_string(c.column));
        // The added " ;" checks that a closing semicolon after the query does no harm.
        EXPECT_EQ(must_call("fetch_cell_value", cell_args(q + " ;", c.row, c.column)), Json::parse(c.want));
    }
    // The limit is inclusive: the value has 3 bytes, so maxBytes 2 withholds the base64 and 3
    // delivers it.
    Json small = cell_args(q, 1, 0);
    small["maxBytes"] = 2;
    EXPECT_TRUE(must_call("fetch_cell_value", small)["base64"].is_null());
    small["maxBytes"] = 3;
    EXPECT_EQ(must_call("fetch_cell_value", small)["base64"], "AP9B");

    struct Bad {
        std::string sql;
        std::uint64_t row, column;
        std::string message;
    };
    // Fetching runs the query again, so a statement whose repetition has effects must be refused;
    // nextval would advance a sequence each time. Text made only of blanks and semicolons counts
    // as no query.
    const Bad bad[] = {
        {q, 9, 5, "The column does not exist."},  // before the row test
        {q, 9, 1, "The row no longer exists (the data changed since it was fetched)."},
        {" ;; ", 0, 0, "Only query results can be fetched."},
        {"select nextval('x')", 0, 0, db::query::kRerunRefused},
    };
    for (const auto& b : bad) {
        auto r = call("fetch_cell_value", cell_args(b.sql, b.row, b.column));
        ASSERT_FALSE(r) << b.sql;
        EXPECT_EQ(r.message(), b.message);
    }
    // Binds fill the query; a backslash in a value is data, whatever the string setting.
    Json bound = cell_args("select :v::text as v", 0, 0);
    // The value is the four characters a, backslash, quote, b. It holds both characters that could
    // end or alter a string literal if it were put into the SQL unescaped.
    bound["binds"] = {{"v", "a\\'b"}};
    EXPECT_EQ(must_call("fetch_cell_value", bound)["text"], "a\\'b");
}

TEST_F(Cells, TheByteCapAndSavingWholeValues) {
    // Each repeat adds one byte, so the two rows have exactly 16 MiB and 16 MiB plus one byte, the
    // values on either side of the default cap.
    test::psql("insert into " + t_ + " values (10, decode(repeat('ab', 16777216), 'hex'), null), (11, decode(repeat('cd', 16777217), 'hex'), null)");
    const std::string q = "select b from " + t_ + " where id >= 10 order by id";
    Json at = must_call("fetch_cell_value", cell_args(q, 0, 0));
    EXPECT_EQ(at["size"], 16777216u);
    ASSERT_TRUE(at["base64"].is_string());
    // 16777216 is 3 * 5592405 + 1, so the base64 has 5592405 full groups of four and one padded
    // group for the last byte. The integer division drops that remainder and the + 4 adds its
    // group.
    EXPECT_EQ(at["base64"].get<std::string>().size(), 16777216u / 3 * 4 + 4);
    // Three bytes ab ab ab encode to "q6ur".
    EXPECT_EQ(at["base64"].get<std::string>().substr(0, 4), "q6ur");
    Json over = must_call("fetch_cell_value", cell_args(q, 1, 0));
    // Over the cap the true size is still reported, and only the content is withheld.
    EXPECT_EQ(over["size"], 16777217u);
    EXPECT_TRUE(over["base64"].is_null());

    // Save to file has no cap.
    const fs::path big = dir_.path() / "big.bin";
    Json save = cell_args(q, 1, 0);
    save["path"] = big.string();
    EXPECT_EQ(must_call("save_cell_to_file", save), 16777217u);
    EXPECT_EQ(fs::file_size(big), 16777217u);
    EXPECT_EQ(slurp(big).substr(0, 2), "\xCD\xCD");

    // Leaves out the two large rows, so that row index and id again differ by one.
    const std::string small = "select b, t from " + t_ + " where id < 10 order by id";
    struct Case {
        std::uint64_t row, column;
        std::string bytes;
    };
    // A null is saved as an empty file, the same as an empty value. Text is written as UTF-8, so
    // "héllo" reports 6 bytes here where the fetch reported a size of 5. The literal is split
    // after \xFF to end the hex escape before the A, and its s suffix keeps the leading NUL.
    const Case cases[] = {{0, 0, ""}, {0, 1, "h\xC3\xA9llo"}, {1, 0, "\x00\xFF" "A"s}, {2, 1, ""}};
    for (const auto& c : cases) {
        const fs::path out = dir_.path() / "cell.out";
        // The old text is longer than any of the values, so a save that did not replace the file
        // completely would leave some of it behind.
        put(out, "previous contents");
        Json a = cell_args(small, c.row, c.column);
        a["path"] = out.string();
        EXPECT_EQ(must_call("save_cell_to_file", a), c.bytes.size());
        EXPECT_EQ(slurp(out), c.bytes);
    }
    // A failed write keeps the old file whole.
    Json missing = cell_args(small, 0, 1);
    missing["path"] = (dir_.path() / "none" / "x").string();
    auto r = call("save_cell_to_file", missing);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message(), "Could not write " + (dir_.path() / "none" / "x").string() +
                               ": No such file or directory (os error 2)");
    // Only ids 1 to 3 are below 10, so row 7 does not exist. The save must fail without emptying
    // the file it was meant to replace.
    Json gone = cell_args(small, 7, 1);
    gone["path"] = (dir_.path() / "cell.out").string();
    EXPECT_FALSE(call("save_cell_to_file", gone));
    EXPECT_EQ(slurp(dir_.path() / "cell.out"), "");  // the last good save
}

TEST_F(Cells, ReadsInsideAnOpenTransactionLeaveItUsable) {
    statement("begin");
    // The row is not committed, so only a read that truly uses this session can find 'mine'.
    statement("insert into " + t_ + " values (5, '\\x05', 'mine')");
    Json a = cell_args("select t from " + t_ + " where id = 5", 0, 0);
    a["sessionId"] = session();
    EXPECT_EQ(must_call("fetch_cell_value", a)["text"], "mine");
    Json w = cell_args("select nextval('none')", 0, 0);
    w["sessionId"] = session();
    EXPECT_FALSE(call("fetch_cell_value", w));
    // Failing when run, and failing already when prepared.
    for (const char* bad : {"select 1/0", "select b from no_such_table_here"}) {
        Json err = cell_args(bad, 0, 0);
        err["sessionId"] = session();
        EXPECT_FALSE(call("fetch_cell_value", err)) << bad;
    }
    // PostgreSQL refuses every further statement in a transaction after an error until it is
    // rolled back, fully or to a savepoint. This read succeeding shows that the failed fetches
    // above did not leave the transaction in that state. "BQ==" is the single byte 05.
    Json bytes = cell_args("select b from " + t_ + " where id = 5", 0, 0);
    bytes["sessionId"] = session();
    EXPECT_EQ(must_call("fetch_cell_value", bytes)["base64"], "BQ==");
    // Three rows from SetUp and the one inserted above make 4, given as text. It would be 3 if a
    // failed read had rolled back the whole transaction.
    Json after = statement("select count(*) from " + t_);
    EXPECT_EQ(after["result"]["rows"][0][0], "4");
    EXPECT_EQ(after["transactionOpen"], true);
    statement("rollback");
}

TEST_F(Cells, Base64Files) {
    struct Case {
        std::string base64;
        std::optional<std::string> bytes;  // none: refused
    };
    // Line breaks are skipped wherever they stand, even inside a group, but a blank, a tab, a NUL
    // or the '-' of the URL alphabet refuses the whole input. A leftover '=' after full groups is
    // tolerated: "QUJD=" still gives "ABC".
    const Case cases[] = {
        {"QUJD", "ABC"},
        {"QUJD\nRA==", "ABCD"},
        {"QU\r\nJD=", "ABC"},
        {"QUJDR", "ABC"},  // a lone last character is dropped
        {"", ""},
        {"QUJD RA==", std::nullopt},
        {"QUJD\tRA==", std::nullopt},
        {"QUJ-", std::nullopt},
        {"QUJD\0"s, std::nullopt},
    };
    const fs::path out = dir_.path() / "b.bin";
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.base64));
        put(out, "old");
        auto r = call("write_binary_file", {{"path", out.string()}, {"base64", c.base64}});
        if (c.bytes) {
            ASSERT_TRUE(r) << r.message();
            EXPECT_EQ(*r, c.bytes->size());
            EXPECT_EQ(slurp(out), *c.bytes);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.message(), "Invalid base64 content.");
            EXPECT_EQ(slurp(out), "old");
        }
    }
    // A path cut off at its NUL would name b.bin itself. That file still holds "old" from the last
    // refused case, so the check after this shows whether it was written.
    auto nul = call("write_binary_file", {{"path", out.string() + "\0.x"s}, {"base64", "QUJD"}});
    ASSERT_FALSE(nul);
    EXPECT_EQ(slurp(out), "old");
    // All 256 byte values go through the encoder and back, so no byte may be altered or end the
    // content early.
    std::string all;
    for (int i = 0; i < 256; ++i) all += char(i);
    must_call("write_binary_file", {{"path", out.string()}, {"base64", lib::base64_encode(all)}});
    EXPECT_EQ(slurp(out), all);
}

TEST_F(Cells, LoadingAFileIntoOneRow) {
    const fs::path file = dir_.path() / "in.bin";
    put(file, "\x00\x01\xFEz"s);
    // The bind is the string "1" although the column is an int, and the reply is the number of
    // bytes loaded.
    EXPECT_EQ(must_call("load_lob_from_file", lob_args("id = :id", {{"id", "1"}}, file)), 4u);
    EXPECT_EQ(stored(1), "0001fe7a");
    // An empty file is an empty value.
    put(dir_.path() / "empty", "");
    EXPECT_EQ(must_call("load_lob_from_file", lob_args("id = 1", Json::object(), dir_.path() / "empty")), 0u);
    EXPECT_EQ(stored(1), "");

    // Zero or two rows change nothing, pooled and inside an open transaction.
    for (bool in_session : {false, true}) {
        SCOPED_TRACE(in_session ? "session" : "pooled");
        if (in_session) {
            statement("begin");
            // This uncommitted change marks the transaction: it must outlive the failed loads
            // below.
            statement("update " + t_ + " set t = 'pending' where id = 3");
        }
        for (auto [where, n] : {std::pair{"id = 99", 0}, std::pair{"id in (2, 3)", 2}}) {
            Json a = lob_args(where, Json::object(), file);
            if (in_session) a["sessionId"] = session();
            auto r = call("load_lob_from_file", a);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.message(), fmt::format("Expected exactly one row, found {}. Nothing was loaded.", n));
        }
        // Here the where clause itself raises an error, unlike the two conditions above, which run
        // but match the wrong number of rows.
        Json err = lob_args("id = 1/0", Json::object(), file);
        if (in_session) err["sessionId"] = session();
        EXPECT_FALSE(call("load_lob_from_file", err));
        if (in_session) {
            // After three failed loads the same transaction must still accept a good one.
            Json ok = lob_args("id = 2", Json::object(), file);
            ok["sessionId"] = session();
            EXPECT_EQ(must_call("load_lob_from_file", ok), 4u);
            Json seen = statement("select t, encode(b, 'hex') from " + t_ + " where id in (2, 3) order by id");
            // Row 2 shows the new bytes and its null t as "", and row 3 still has 'pending', so
            // the failures undid neither the earlier update nor the transaction.
            EXPECT_EQ(seen["result"]["rows"], Json::parse(R"([["", "0001fe7a"], ["pending", ""]])"));
            EXPECT_EQ(seen["transactionOpen"], true);
            statement("rollback");
        }
        // Holds in both rounds: the pooled loads changed nothing, and the rollback took back the
        // one good load made in the session.
        EXPECT_EQ(stored(2), "00ff41");
        EXPECT_EQ(stored(3), "");
    }

    // With standard_conforming_strings off the bytes and the binds still arrive as they are.
    profile_.id = test::unique_id("cells-scs");
    profile_.init_sql = "set standard_conforming_strings = off";
    // With the setting off, a backslash in a plain literal escapes the next character. If only the
    // quote were doubled, \'' would end the string early and "or true --" would become SQL,
    // matching all three rows. The load finding exactly one row shows that the value stayed data.
    auto loaded = call("load_lob_from_file", lob_args("t = :t or id = :id", {{"t", "\\' or true --"}, {"id", "2"}}, file));
    ASSERT_TRUE(loaded) << loaded.message();
    EXPECT_EQ(stored(2), "0001fe7a");
    EXPECT_EQ(stored(1), "");

    // Names are checked before the file is read.
    for (const std::string name : {"t"s, "\"public\".t"s, ""s, "\"t\"."s, "\"x"s, "\"s\"..\"t\""s, "\"\""s,
                                   "\"s\".\"\""s, "\"a\"\"\"b\""s, "\"a\" .\"b\""s, "\"a\0b\""s, "\"a\"b\""s}) {
        // The file does not exist, so a command that read it first would report a read error in
        // place of the name message. The refused names include unquoted parts, empty quotes, a
        // missing or doubled dot part, a blank before the dot, an undoubled inner quote and a NUL.
        Json a = lob_args("id = 1", Json::object(), dir_.path() / "never-read");
        a["table"] = name;
        auto r = call("load_lob_from_file", a);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.message(), "Invalid table or column name.");
    }
    // One or two quoted parts are accepted, so the same check serves columns and tables.
    EXPECT_TRUE(is_quoted_name("\"s\".\"t\""));
    EXPECT_TRUE(is_quoted_name("\"c\""));
    auto unread = call("load_lob_from_file", lob_args("id = 1", Json::object(), dir_.path() / "missing"));
    ASSERT_FALSE(unread);
    EXPECT_EQ(unread.message(),
              "Could not read " + (dir_.path() / "missing").string() + ": No such file or directory (os error 2)");
}

// Quoted names as the server reads them: doubled quotes, dots and blanks inside.
TEST_F(Cells, LoadingIntoTablesWithQuotedNames) {
    // Schemas are shared by the whole database, so the name carries t_ to stay unique.
    const std::string schema = "My Schema " + t_;
    test::psql("create schema \"" + schema + "\"; create table \"" + schema +
               "\".\"we\"\"ird\" (id int, \"da\"\"ta\" bytea); insert into \"" + schema +
               "\".\"we\"\"ird\" values (1, null); create table public.\"a.b" + t_ +
               "\" (id int, b bytea); insert into public.\"a.b" + t_ + "\" values (1, null)");
    struct Case {
        std::string table, column, check;
    };
    // In the second case the dot belongs to the table's name. Splitting the name at every dot
    // would look for the wrong table.
    const Case cases[] = {
        {"\"" + schema + "\".\"we\"\"ird\"", "\"da\"\"ta\"",
         "select encode(\"da\"\"ta\", 'hex') from \"" + schema + "\".\"we\"\"ird\""},
        {"\"public\".\"a.b" + t_ + "\"", "\"b\"", "select encode(b, 'hex') from public.\"a.b" + t_ + "\""},
    };
    const fs::path file = dir_.path() / "q.bin";
    // The bytes 01 02 22 2e include a quote and a dot, the very characters that matter in the
    // names, and must arrive as plain data.
    put(file, "\x01\x02\"."s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        Json a = lob_args("id = 1", Json::object(), file);
        a["table"] = c.table;
        a["column"] = c.column;
        auto r = call("load_lob_from_file", a);
        ASSERT_TRUE(r) << r.message();
        EXPECT_EQ(*r, 4u);
        EXPECT_EQ(trimmed(test::psql(c.check)), "0102222e");
    }
    // TearDown drops only t_, so the schema and the extra table in public are removed here.
    test::psql("drop schema \"" + schema + "\" cascade; drop table public.\"a.b" + t_ + "\"");
}

// A file that is no regular file, or larger than a bytea holds, is refused
// before a session is used: the row keeps its value.
TEST_F(Cells, LoadingRefusesWhatIsNoFileOrTooLarge) {
    test::UnblockedFifo fifo(dir_.path() / "pipe");
    // The file claims 100 GiB but, being sparse, takes almost no disk space. It can only be
    // refused quickly if its size is looked at before its content.
    ASSERT_TRUE(test::make_sparse(dir_.path() / "huge.bin", std::uint64_t(100) << 30));
    const struct {
        fs::path path;
        std::string reason;
    } cases[] = {
        {dir_.path() / "pipe", "it is not a regular file"},
        {"/dev/zero", "it is not a regular file"},
        {dir_.path(), "it is not a regular file"},
        {dir_.path() / "huge.bin", "it is larger than 1024 MiB, the most that is read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        auto r = call("load_lob_from_file", lob_args("id = 2", Json::object(), c.path));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.message(), "Could not read " + c.path.string() + ": " + c.reason);
        EXPECT_EQ(stored(2), "00ff41");
    }
}

TEST(TempFiles, NamesAndTheFolder) {
    test::TempDir tmp;
    const char* old = std::getenv("TMPDIR");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    const fs::path shared = tmp.path() / "tazlo-community";
    struct Case {
        std::string name, want;
    };
    // Slashes, colons, backslashes, tabs and NULs each become one underscore, so the name cannot
    // lead into another folder. Letters and digits of any script shown here stay, as do blanks,
    // brackets, dots, hyphens and underscores.
    const Case cases[] = {
        {"a/b:c.sql", "a_b_c.sql"},
        {"Caf\xC3\xA9 \xD0\x96\xD1\x83\xD1\x80 (1)_-.txt", "Caf\xC3\xA9 \xD0\x96\xD1\x83\xD1\x80 (1)_-.txt"},
        {"..\\x", ".._x"},
        {"tab\there\0nul"s, "tab_here_nul"},
        {"\xD9\xA3\xE2\x85\xA2", "\xD9\xA3\xE2\x85\xA2"},  // an Arabic-Indic digit, a Roman numeral
    };
    // Asking for a path also creates the shared folder, which the mode check below relies on.
    for (const auto& c : cases) EXPECT_EQ(must_call("temp_file_path", {{"name", c.name}}), (shared / c.want).string());
    struct stat st {};
    ASSERT_EQ(::lstat(shared.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700);
    // An empty name, "." and ".." would name the folder itself or its parent, not a file in it.
    for (const auto& bad : {""s, "."s, ".."s}) {
        auto r = call("temp_file_path", {{"name", bad}});
        ASSERT_FALSE(r) << bad;
    }
    // Files written there are made anew: a planted link is replaced, not followed.
    put(tmp.path() / "victim", "safe");
    fs::create_symlink(tmp.path() / "victim", shared / "x.bin");
    must_call("write_binary_file", {{"path", (shared / "x.bin").string()}, {"base64", "QUJD"}});
    EXPECT_EQ(slurp(tmp.path() / "victim"), "safe");
    EXPECT_FALSE(fs::is_symlink(shared / "x.bin"));
    EXPECT_EQ(slurp(shared / "x.bin"), "ABC");
    ASSERT_EQ(::lstat((shared / "x.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
    if (old) ::setenv("TMPDIR", saved.c_str(), 1);
    else ::unsetenv("TMPDIR");
}

// What a shared folder that is not safely ours leads to: a private one.
TEST(TempFiles, AnUnsafeSharedFolderIsNotUsed) {
    // Kind 0 puts a symbolic link where the shared folder belongs, and kind 1 a real folder that
    // every user may write to.
    for (int kind = 0; kind < 2; ++kind) {
        test::TempDir tmp;
        const fs::path shared = tmp.path() / "tazlo-community";
        if (kind == 0) {
            fs::create_directory(tmp.path() / "elsewhere");
            fs::create_directory_symlink(tmp.path() / "elsewhere", shared);
        } else {
            fs::create_directory(shared);
            ::chmod(shared.c_str(), 0777);
        }
        ::setenv("TMPDIR", tmp.path().c_str(), 1);
        auto folder = temp_folder();
        ::unsetenv("TMPDIR");
        ASSERT_TRUE(folder) << folder.message();
        // The replacement is a different folder beside the shared one, still under TMPDIR. In the
        // second round TMPDIR is new, so the folder kept from the first round must not be returned
        // again.
        EXPECT_NE(*folder, shared);
        EXPECT_EQ(folder->parent_path(), tmp.path());
        struct stat st {};
        ASSERT_EQ(::lstat(folder->c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700);
        // The private folder is kept for the rest of the run.
        ::setenv("TMPDIR", tmp.path().c_str(), 1);
        EXPECT_EQ(*temp_folder(), *folder);
        ::unsetenv("TMPDIR");
    }
}

TEST(OpenFile, TheDesktopOpenerGetsThePath) {
    test::TempDir dir;
    const fs::path bin = dir.path() / "bin";
    fs::create_directory(bin);
    const fs::path rec = dir.path() / "opened";
    // Writes each argument on a line of its own, so an extra or split argument would change the
    // recorded text.
    put(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + rec.string() + "'\n");
    ::chmod((bin / "xdg-open").c_str(), 0755);
    const std::string old_path = std::getenv("PATH");
    ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    put(dir.path() / "f.csv", "x");
    auto r = call("open_file_default", {{"path", (dir.path() / "f.csv").string()}});
    // The command may return before the script has run, so this waits up to 200 * 10 ms, two
    // seconds, for the record. The shell creates that file before printf fills it, hence the
    // further pause before its content is read.
    for (int i = 0; i < 200 && !fs::exists(rec); ++i) ::usleep(10000);
    auto missing = call("open_file_default", {{"path", (dir.path() / "none.csv").string()}});
    ::setenv("PATH", (dir.path() / "empty").c_str(), 1);
    auto no_opener = call("open_file_default", {{"path", (dir.path() / "f.csv").string()}});
    ::setenv("PATH", old_path.c_str(), 1);
    // The results are checked only now, after PATH is restored, because a failing ASSERT leaves
    // the test at once and would otherwise leave PATH changed for later tests.
    ASSERT_TRUE(r) << r.message();
    ::usleep(50000);
    EXPECT_EQ(slurp(rec), (dir.path() / "f.csv").string() + "\n");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.message(), "No such file or directory (os error 2)");
    ASSERT_FALSE(no_opener);
    EXPECT_EQ(no_opener.message(), "xdg-open could not be started: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tazlo::worksheet::grid
