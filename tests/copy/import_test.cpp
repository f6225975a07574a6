// The import job against the fixture cluster and real files.
#include "copy_fixture.h"

namespace tazlo::copy {
namespace {

using namespace test;

// The job id comes from unique_id, so a check such as jobs::running(r.job_id) asks about this
// request alone. truncate and columns_from_header keep their defaults here; a test that needs them
// sets them on the returned request.
ImportRequest request_for(std::vector<ImportItem> items, CopyFormat format) {
    ImportRequest r;
    r.items = std::move(items);
    r.format = std::move(format);
    r.job_id = tazlo::test::unique_id("import");
    return r;
}

// header = true only says that the first line is no data. Taking the column names from that line
// is a separate choice, columns_from_header on the request.
const CopyFormat kCsvHeader{.format = "csv", .header = true};

// The bad row sits in the last file on purpose: a.csv and b.csv have gone through by then, so
// empty tables afterwards show that one transaction spans the three files.
TEST(CopyImport, BadRowInTheThirdFileLeavesNoRows) {
    TAZLO_REQUIRE_PG();
    Schema s;
    psql("create table " + s.q("a") + " (id int, name text); create table " + s.q("b") +
         " (id int, name text); create table " + s.q("c") + " (id int, name text)");
    tazlo::test::TempDir dir;
    write_file(dir.path() / "a.csv", "id,name\n1,x\n2,y\n");
    write_file(dir.path() / "b.csv", "id,name\n3,z\n");
    write_file(dir.path() / "c.csv", "id,name\n4,ok\nfive,bad\n");
    auto r = request_for({{(dir.path() / "a.csv").string(), s.table("a"), {}},
                          {(dir.path() / "b.csv").string(), s.table("b"), {}},
                          {(dir.path() / "c.csv").string(), s.table("c"), {}}},
                         kCsvHeader);
    // The items above give empty column lists, so the names have to come from the line "id,name"
    // of each file.
    r.columns_from_header = true;
    Events ev;
    auto out = copy_import(tazlo::test::pg_profile("copy"), r, ev.sink());
    ASSERT_FALSE(out.ok());
    const std::string& m = out.message();
    // rfind with position 0 can match only at the start, which makes this a prefix test: table,
    // file, then the server's own error.
    EXPECT_EQ(m.rfind(s.name() + ".c from " + (dir.path() / "c.csv").string() + ":\nERROR: ", 0), 0u) << m;
    EXPECT_NE(m.find("line 3"), std::string::npos) << m;
    EXPECT_NE(m.find("\n\nNothing was imported: the transaction was rolled back."), std::string::npos) << m;
    // Counts cannot be negative, so a sum of 0 proves the three tables empty with one query.
    EXPECT_EQ(psql("select (select count(*) from " + s.q("a") + ") + (select count(*) from " + s.q("b") +
                   ") + (select count(*) from " + s.q("c") + ")"),
              "0");
    // A log line is sent when its file is done, before the outcome of the whole import is known.
    // The two lines therefore stay although their rows were rolled back, and c.csv has none.
    EXPECT_EQ(ev.log(), (std::vector<std::string>{s.name() + ".a: 2 rows from " + (dir.path() / "a.csv").string(),
                                                   s.name() + ".b: 1 rows from " + (dir.path() / "b.csv").string()}));
    // The job id has to be given up on the failing path too.
    EXPECT_FALSE(jobs::running(r.job_id));
}

TEST(CopyImport, HeaderLines) {
    TAZLO_REQUIRE_PG();
    Schema s;
    // Three of the names test the header reader: one holds the semicolon used as a delimiter
    // below, one a double quote (doubled here for SQL), one a character outside ASCII.
    psql("create table " + s.q("t") + " (id int, name text, \"a;b\" text, \"q\"\"t\" text, café text)");
    tazlo::test::TempDir dir;
    const auto profile = tazlo::test::pg_profile("copy");
    struct Case {
        const char* label;
        std::string bytes;
        CopyFormat format;
        // Success is one psql row in the order of the select below, not of the file, with nothing
        // between the bars for NULL: "1|x|||" is id 1, name x and three NULLs.
        std::string want;  // the rows as psql shows them, or the failure after the path
    };
    const CopyFormat semi{.format = "csv", .header = true, .delimiter = ";"};
    const CopyFormat latin1{.format = "csv", .header = true, .encoding = "LATIN1"};
    // The first case lists name before id, the reverse of the table. Matched by position, "x"
    // would go to the integer column and fail, so the case passes only when the header decides.
    const Case cases[] = {
        {"plain", "name,id\nx,1\n", kCsvHeader, "1|x|||"},
        {"byte order mark", "\xEF\xBB\xBFname,id\r\nx,1\r\n", kCsvHeader, "1|x|||"},
        {"semicolon", "id; name\n1;x\n", semi, "1|x|||"},
        {"quoted names", "\"a;b\";\"q\"\"t\";id\nA;Q;2\n", semi, "2||A|Q|"},
        {"latin1", "caf\xE9,id\nd\xE9j\xE0,3\n", latin1, "3||||déjà"},
        {"empty name", "id,,name\n1,2,3\n", kCsvHeader, ": the header has an empty column name."},
        {"empty line", "\n1\n", kCsvHeader, ": the header has an empty column name."},
        {"not utf-8", "caf\xE9,id\n", kCsvHeader, ": stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path f = dir.path() / (std::string(c.label) + ".csv");
        write_file(f, c.bytes);
        // The cases share one table and expect a single row, so the row of the case before has to
        // go first.
        psql("truncate " + s.q("t"));
        auto r = request_for({{f.string(), s.table("t"), {}}}, c.format);
        r.columns_from_header = true;
        Events ev;
        auto out = copy_import(profile, r, ev.sink());
        // A leading colon marks a failure, because the text is appended to the file's path to form
        // the whole message. No expected row starts with one.
        if (c.want[0] == ':') {
            ASSERT_FALSE(out.ok());
            EXPECT_EQ(out.message(), f.string() + c.want);
            // A bad header is found before the import has reported anything.
            EXPECT_TRUE(ev.all().empty());
            continue;
        }
        ASSERT_TRUE(out.ok()) << out.message();
        EXPECT_EQ(psql("select id, name, \"a;b\", \"q\"\"t\", café from " + s.q("t")), c.want);
        EXPECT_EQ(out->rows, 1u);
        // The count is of the raw file, with header, byte order mark and line ends: the "plain"
        // case gives 8 + 4 = 12. For LATIN1 it is the size before conversion.
        EXPECT_EQ(out->bytes, c.bytes.size());
    }
    // Given columns win over the header; an empty given name fails the same way.
    const fs::path f = dir.path() / "given.csv";
    // Neither "whatever" nor "else" is a column of the table, so the import can succeed only if
    // these names are ignored. The line is still skipped as a header.
    write_file(f, "whatever,else\n5,y\n");
    psql("truncate " + s.q("t"));
    Events ev;
    auto r = request_for({{f.string(), s.table("t"), {"id", "name"}}}, kCsvHeader);
    r.columns_from_header = true;
    ASSERT_TRUE(copy_import(profile, r, ev.sink()).ok());
    EXPECT_EQ(psql("select id, name from " + s.q("t")), "5|y");
    r.items[0].columns = {"id", ""};
    EXPECT_EQ(copy_import(profile, r, ev.sink()).message(), f.string() + ": the header has an empty column name.");
}

TEST(CopyImport, TruncateOncePerTableAndEmptyFiles) {
    TAZLO_REQUIRE_PG();
    Schema s;
    // The row 100 shows up in the final list if nothing is truncated, and the trigger adds a row
    // to the second table per TRUNCATE statement, so too few and too many truncates are both
    // caught.
    psql("create table " + s.q("t") + " (id int); insert into " + s.q("t") + " values (100);" +  //
         "create table " + s.q("calls") + " (n int);" +                                         //
         "create function " + s.q("count_call") +
         "() returns trigger language plpgsql as $$begin insert into " + s.q("calls") +
         " values (1); return null; end$$;" +  //
         "create trigger tr after truncate on " + s.q("t") + " for each statement execute function " +
         s.q("count_call") + "()");
    tazlo::test::TempDir dir;
    write_file(dir.path() / "1.txt", "1\n2\n");
    write_file(dir.path() / "2.txt", "3\n");
    write_file(dir.path() / "empty.txt", "");
    write_file(dir.path() / "ab.txt", "9");  // shorter than a byte order mark, no line end
    auto r = request_for({{(dir.path() / "1.txt").string(), s.table("t"), {}},
                          {(dir.path() / "2.txt").string(), s.table("t"), {}},
                          {(dir.path() / "empty.txt").string(), s.table("t"), {}},
                          {(dir.path() / "ab.txt").string(), s.table("t"), {}}},
                         CopyFormat{.format = "text"});
    // Four items name the same table. A truncate before each file would wipe what the earlier ones
    // brought and leave only 9.
    r.truncate = true;
    Events ev;
    auto out = copy_import(tazlo::test::pg_profile("copy"), r, ev.sink());
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_EQ(psql("select string_agg(id::text, ',' order by id) from " + s.q("t")), "1,2,3,9");
    EXPECT_EQ(psql("select count(*) from " + s.q("calls")), "1");
    // This counts the items, not distinct tables: four files into one table give 4.
    EXPECT_EQ(out->tables, 4u);
    EXPECT_EQ(out->rows, 4u);
    EXPECT_EQ(out->bytes, 4u + 2u + 0u + 1u);
    auto bytes = ev.of<BytesEvent>();
    ASSERT_EQ(bytes.size(), 4u);  // one final event per file
    // Events follow the order of the items, so index 2 is empty.txt. It gets its final event too,
    // with 0 of 0 bytes.
    EXPECT_EQ(bytes[2].done, 0u);
    EXPECT_EQ(bytes[2].total, 0u);
    EXPECT_EQ(bytes[0].done, 4u);
    EXPECT_EQ(bytes[0].total, 4u);
}

// There is no TAZLO_REQUIRE_PG here: these requests are refused before a server is needed, and the
// table s.t need not exist.
TEST(CopyImport, RefusalsBeforeAnySession) {
    tazlo::test::TempDir dir;
    write_file(dir.path() / "f.csv", "a\n");
    const auto profile = tazlo::test::pg_profile("copy");
    const std::string missing = (dir.path() / "missing.csv").string();
    // The length 2 is needed, as a plain literal would end at its NUL. A C call given this path
    // would stop there as well and open the existing f.csv, so the refusal has to come from a
    // check of the whole string.
    const std::string nul = (dir.path() / "f.csv").string() + std::string("\0x", 2);
    struct Case {
        std::vector<ImportItem> items;
        CopyFormat format;
        bool from_header;
        std::string want;
    };
    // The missing file appears with from_header on and off, because it has to be noticed even when
    // nobody reads its header for names.
    const Case cases[] = {
        {{}, kCsvHeader, true, "Choose at least one file."},
        {{{missing, {"s", "t"}, {}}}, kCsvHeader, true, missing + ": No such file or directory"},
        {{{missing, {"s", "t"}, {}}}, kCsvHeader, false, missing + ": No such file or directory"},
        {{{nul, {"s", "t"}, {}}}, kCsvHeader, true, nul + ": the path holds a NUL character"},
        {{{(dir.path() / "f.csv").string(), {"s", "t"}, {}}}, CopyFormat{.format = "text", .header = true}, false,
         "A header line is for CSV files."},
    };
    for (const auto& c : cases) {
        auto r = request_for(c.items, c.format);
        r.columns_from_header = c.from_header;
        Events ev;
        auto out = copy_import(profile, r, ev.sink());
        ASSERT_FALSE(out.ok()) << c.want;
        EXPECT_EQ(out.message(), c.want);
        EXPECT_TRUE(ev.all().empty());
    }
}

TEST(CopyImport, AFolderOrALinkGivenAsTheFile) {
    TAZLO_REQUIRE_PG();
    Schema s;
    psql("create table " + s.q("t") + " (id int)");
    tazlo::test::TempDir dir;
    write_file(dir.path() / "real.txt", "7\n");
    fs::create_symlink(dir.path() / "real.txt", dir.path() / "link.txt");
    fs::create_directories(dir.path() / "folder");
    const auto profile = tazlo::test::pg_profile("copy");
    Events ev;
    auto r = request_for({{(dir.path() / "link.txt").string(), s.table("t"), {}}}, CopyFormat{.format = "text"});
    auto out = copy_import(profile, r, ev.sink());
    ASSERT_TRUE(out.ok()) << out.message();
    // These are the 2 bytes of "7\n" behind the link; the link's own size would be the length of
    // its target path.
    EXPECT_EQ(out->bytes, 2u);
    const std::string folder = (dir.path() / "folder").string();
    // The good file comes first so that the transaction already holds a row when the folder fails.
    // Unlike a missing file, which is refused up front, the folder's error carries the rollback
    // notice.
    r = request_for({{(dir.path() / "real.txt").string(), s.table("t"), {}}, {folder, s.table("t"), {}}},
                    CopyFormat{.format = "text"});
    out = copy_import(profile, r, ev.sink());
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.message(), s.name() + ".t from " + folder + ":\n" + folder +
                                 ": Is a directory\n\nNothing was imported: the transaction was rolled back.");
    // The 7 is from the import through the link. Had the second import kept its row, the list
    // would read "7,7".
    EXPECT_EQ(psql("select string_agg(id::text, ',') from " + s.q("t")), "7");
}

TEST(CopyImport, TruncateFailureRollsBack) {
    TAZLO_REQUIRE_PG();
    Schema s;
    psql("create table " + s.q("t") + " (id int)");
    tazlo::test::TempDir dir;
    write_file(dir.path() / "1.txt", "1\n");
    // The first table can be truncated and the second does not exist, so the failure comes after
    // work has begun in the transaction.
    auto r = request_for({{(dir.path() / "1.txt").string(), s.table("t"), {}},
                          {(dir.path() / "1.txt").string(), s.table("no_such"), {}}},
                         CopyFormat{.format = "text"});
    r.truncate = true;
    Events ev;
    auto out = copy_import(tazlo::test::pg_profile("copy"), r, ev.sink());
    ASSERT_FALSE(out.ok());
    // The prefix has no "from" and file name, unlike a failed copy: the error belongs to the
    // table's truncate.
    EXPECT_EQ(out.message().rfind(s.name() + ".no_such: ERROR: relation", 0), 0u) << out.message();
    EXPECT_NE(out.message().find("\n\nNothing was imported: the transaction was rolled back."), std::string::npos);
    EXPECT_EQ(psql("select count(*) from " + s.q("t")), "0");
}

}  // namespace
}  // namespace tazlo::copy
