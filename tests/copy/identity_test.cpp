// Exports are byte for byte what psql's \copy writes with the same options,
// and they import back into an empty copy of the table with the same rows.
#include "copy_fixture.h"

namespace tazlo::copy {
namespace {

using namespace test;

// Exports a table of awkward values in several formats, compares each file with the one psql
// writes, and imports it into a second table to compare the rows. The values are nulls, empty
// strings, quotes, line breaks, backslashes, zero bytes and text beyond ASCII. with_schema puts
// the test's schema into this template, and each Case then gives one set of options twice, for the
// job and for psql. The import reads the job's own file, so the export has to come first in each
// round.
const char* kRows = R"SQL(
create table %s.t (id int, txt text, ts timestamptz, b bytea);
insert into %s.t values
  (1, null, null, null),
  (2, '', '2024-03-01 12:34:56.789+02', '\x00ff00'),
  (3, 'quote " and ''single''', '1999-12-31 23:59:59+00', '\x'),
  (4, E'comma, and\ttab', '2024-01-01 00:00:00-05', '\x000000'),
  (5, E'line\nfeed and\r\ncrlf', null, '\x0a0d'),
  (6, E'back\\slash \\. and \\\\', null, '\x5c'),
  (7, '\N', null, null),
  (8, 'Grüße', '2030-06-15 08:00:00+09', '\xdeadbeef'),
  (9, '日本 😀', null, null);
create table %s.t2 (like %s.t);
)SQL";

// Replaces each "%s" and keeps every other character, so with schema s1 "%s.t2" becomes "s1.t2".
// At the last character compare sees one character only, which cannot match, so i does not run
// past the end.
std::string with_schema(const std::string& tmpl, const std::string& schema) {
    std::string out;
    for (std::size_t i = 0; i < tmpl.size(); ++i) {
        if (tmpl.compare(i, 2, "%s") == 0) {
            out += schema;
            ++i;
        } else {
            out += tmpl[i];
        }
    }
    return out;
}

// Both spellings must mean the same, or the files differ without a fault in the job.
struct Case {
    const char* label;
    const char* format;       // CopyFormat as JSON
    const char* psql_options;  // the same options as psql's \copy takes them
    const char* where;         // rows the format can carry
};

TEST(CopyIdentity, FilesEqualPsqlCopyAndImportBack) {
    TAZLO_REQUIRE_PG();
    Schema s;
    ASSERT_EQ(psql(with_schema(kRows, s.name())), "");
    tazlo::test::TempDir dir;
    const auto profile = tazlo::test::pg_profile("copy");
    // Latin-1 has no Japanese characters or emoji, so that case leaves out row 9, while the umlaut
    // in row 8 fits. In the last case the JSON delimiter is a backslash and a t, two characters,
    // while psql gets a real tab; the files are equal only if the job reads the former as a tab.
    const Case cases[] = {
        {"csv", R"({"format":"csv","header":true})", "format csv, header", ""},
        {"text", R"({"format":"text"})", "format text", ""},
        {"binary", R"({"format":"binary"})", "format binary", ""},
        {"latin1", R"({"format":"csv","header":true,"delimiter":";","nullText":"","quote":"'","encoding":"LATIN1"})",
         "format csv, header, delimiter ';', null '', quote '''', encoding 'LATIN1'", "id <> 9"},
        {"text-null", R"({"format":"text","delimiter":"\\t","nullText":"\\N"})",
         "format text, delimiter E'\\t', null '\\N'", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::path folder = dir.path() / c.label;
        fs::create_directories(folder);
        ExportRequest req;
        req.tables = {s.table("t")};
        req.folder = folder.string();
        req.where_clause = c.where;
        req.format = *lib::from_json<CopyFormat>(Json::parse(c.format));
        req.job_id = tazlo::test::unique_id("identity");
        Events events;
        auto out = copy_export(profile, req, events.sink());
        ASSERT_TRUE(out.ok()) << out.message();
        fs::path mine = folder / file_name(req.tables[0], req.format.format);
        fs::path theirs = dir.path() / (std::string(c.label) + ".psql");
        // *c.where looks at the first character, so an empty clause adds nothing to the query.
        std::string query = "select * from " + s.q("t") + (*c.where ? std::string(" where (") + c.where + ")" : "");
        ASSERT_EQ(psql_copy_to(query, theirs, c.psql_options), "");
        const std::string a = read_file(mine), b = read_file(theirs);
        EXPECT_FALSE(a.empty());
        EXPECT_TRUE(a == b) << "ours:\n" << a << "\npsql:\n" << b;
        EXPECT_EQ(out->bytes, a.size());
        EXPECT_EQ(out->tables, 1u);

        // All cases share t2; rows left from the last one would hide rows that this import lost.
        ASSERT_EQ(psql("truncate " + s.q("t2")), "");
        ImportRequest imp;
        imp.items = {ImportItem{mine.string(), s.table("t2"), {}}};
        imp.format = req.format;
        // Set for the formats without a header line too, where the import must still succeed.
        imp.columns_from_header = true;
        imp.job_id = req.job_id;
        auto in = copy_import(profile, imp, events.sink());
        ASSERT_TRUE(in.ok()) << in.message();
        // In parentheses, so that the same text can stand in a from clause and on either side of
        // except.
        const std::string rows = *c.where ? std::string("(select * from ") + s.q("t") + " where " + c.where + ")"
                                          : "(table " + s.q("t") + ")";
        // One direction finds lost rows, the next one added or changed rows. except treats nulls
        // as equal, so the null columns are compared too.
        EXPECT_EQ(psql("select count(*) from (" + rows + " except table " + s.q("t2") + ") x"), "0");
        EXPECT_EQ(psql("select count(*) from (table " + s.q("t2") + " except " + rows + ") x"), "0");
        // except ignores duplicates, so the count is checked as well: 9 rows, or 8 where row 9 is
        // left out.
        EXPECT_EQ(std::to_string(in->rows), psql("select count(*) from " + rows + " x"));
    }
}

}  // namespace
}  // namespace tazlo::copy
