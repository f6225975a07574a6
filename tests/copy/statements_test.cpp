/*
 * Checks the text that the copy code builds and reads, with no database involved: COPY statements,
 * option lists, file names, size texts and JSON records. Most tests are tables of cases run
 * through one loop, with the input as the failure label. Where a function can fail, its SQL or its
 * failure message is folded into one string, so a single comparison covers both outcomes and a
 * wrong outcome prints its own text. Expected texts are exact, including spacing and the order of
 * options and JSON keys, so a wording change in the copy code has to be made here too.
 */
#include <gtest/gtest.h>

#include "copy/copy.h"
#include "debugger/literal.h"
#include "lib/json_shape.h"

namespace tazlo::copy {
namespace {

// Dereferences the result unchecked, so the JSON passed in must be readable as a CopyFormat.
// Faults in the values, such as an unknown format, still get through and are left for options_sql
// to refuse.
CopyFormat fmt_of(const char* json) { return *lib::from_json<CopyFormat>(Json::parse(json)); }

struct OptionCase {
    const char* format;  // CopyFormat as JSON
    const char* want;    // the option list, or the failure text
};

TEST(CopyStatements, OptionLists) {
    // The formats are raw strings, so JSON does the unescaping: "\\t" arrives as a backslash and a
    // t, "\t" as a real tab, and both must yield a tab delimiter. An option that does not apply is
    // dropped (quote for text, everything for binary, even a two-character delimiter), but a
    // header for text is refused. "é" fails the one-character rule because it takes two bytes in
    // UTF-8. An empty quote counts as not given, whereas an empty nullText is written as NULL ''.
    const OptionCase cases[] = {
        {R"({"format":"csv"})", "(FORMAT csv)"},
        {R"({"format":"csv","header":true})", "(FORMAT csv, HEADER true)"},
        {R"({"format":"csv","header":true,"delimiter":";","nullText":"","quote":"'","encoding":"LATIN1"})",
         "(FORMAT csv, HEADER true, DELIMITER ';', NULL '', QUOTE '''', ENCODING 'LATIN1')"},
        {R"({"format":"text","delimiter":"\\t"})", "(FORMAT text, DELIMITER '\t')"},
        {R"({"format":"text","quote":"x"})", "(FORMAT text)"},
        {R"({"format":"text","header":true})", "A header line is for CSV files."},
        {R"({"format":"binary","header":true,"delimiter":"ab","encoding":"a b"})", "(FORMAT binary)"},
        {R"({"format":"csv","delimiter":"'"})", "(FORMAT csv, DELIMITER '''')"},
        {R"({"format":"csv","nullText":"\\N"})", "(FORMAT csv, NULL E'\\\\N')"},
        {R"({"format":"csv","nullText":null})", "(FORMAT csv)"},
        {R"({"format":"text","delimiter":"\t"})", "(FORMAT text, DELIMITER '\t')"},
        {R"({"format":"csv","delimiter":";;"})", "The delimiter must be one character (\\t for a tab)."},
        {R"({"format":"csv","delimiter":"\n"})", "The delimiter must be one character (\\t for a tab)."},
        {R"({"format":"csv","delimiter":"\r"})", "The delimiter must be one character (\\t for a tab)."},
        {R"({"format":"csv","delimiter":"é"})", "The delimiter must be one character (\\t for a tab)."},
        {R"({"format":"csv","quote":"\\t"})", "The quote must be one character (\\t for a tab)."},
        {R"({"format":"csv","quote":""})", "(FORMAT csv)"},
        {R"({"format":"CSV"})", "Unknown format: CSV"},
        {R"({"format":"csv","encoding":"LATIN 1"})", "Unknown encoding: LATIN 1"},
        {R"({"format":"csv","encoding":"x'y"})", "Unknown encoding: x'y"},
        {R"({"format":"csv","encoding":"win-1252_x"})", "(FORMAT csv, ENCODING 'win-1252_x')"},
    };
    for (const auto& c : cases) {
        auto r = options_sql(fmt_of(c.format));
        EXPECT_EQ(r.ok() ? *r : r.message(), c.want) << c.format;
    }
}

// The clause lands inside parentheses within COPY (SELECT ...), so it must not be able to close
// them or comment them out. Trailing blanks and semicolons are cut first: "a > 1 ;; " becomes
// WHERE (a > 1), and a clause of nothing else adds no WHERE. Brackets inside quotes or dollar
// quotes do not count towards the balance, but a semicolon left after the cut is refused even
// within a literal, as in a = ';'.
TEST(CopyStatements, WhereClausesStayOneCondition) {
    const CopyFormat csv{.format = "csv"};
    const TableRef t{"public", "t"};
    const std::string refused = "The WHERE clause must be a single condition.";
    struct Case {
        const char* where;
        // The empty string and nullptr differ: "" expects a statement without WHERE, nullptr
        // expects the refusal.
        const char* filter;  // what follows the table name, or nullptr when refused
    };
    const Case cases[] = {
        {"a > 1 ;; ", " WHERE (a > 1)"},
        {"  ;;;  ", ""},
        {"", ""},
        {"a in (select 1)", " WHERE (a in (select 1))"},
        {"b = ')'", " WHERE (b = ')')"},
        {"\"c)\" > 1", " WHERE (\"c)\" > 1)"},
        {"d = $$)$$", " WHERE (d = $$)$$)"},
        {"e = E'\\')'", " WHERE (e = E'\\')')"},
        {"a = 1; drop table t", nullptr},
        {"a = ';'", nullptr},
        {"true)) TO PROGRAM 'x' --", nullptr},
        {"a) or (b", nullptr},
        {"a /* x */", nullptr},
        {"a -- x", nullptr},
        {"a = 'x", nullptr},
        {"\"a", nullptr},
        {"a = $q$x", nullptr},
        {"(a", nullptr},
        {"x = '\\'' )) TO PROGRAM 'touch /tmp/m' --", nullptr},
    };
    for (const auto& c : cases) {
        auto r = export_sql(t, c.where, csv);
        if (!c.filter) {
            EXPECT_EQ(r.ok() ? *r : r.message(), refused) << c.where;
        } else {
            EXPECT_EQ(r.ok() ? *r : r.message(),
                      std::string("COPY (SELECT * FROM \"public\".\"t\"") + c.filter + ") TO STDOUT (FORMAT csv)")
                << c.where;
        }
    }
    // A format fault comes after the clause.
    EXPECT_EQ(export_sql(t, "a", CopyFormat{.format = "xml"}).message(), "Unknown format: xml");
}

TEST(CopyStatements, NamesAndImportStatements) {
    EXPECT_EQ(table_sql({"public", "we\"ird"}), "\"public\".\"we\"\"ird\"");
    EXPECT_EQ(table_sql({"Mixed Case", "T"}), "\"Mixed Case\".\"T\"");
    const CopyFormat csv{.format = "csv", .header = true};
    // An empty column list leaves out the parentheses altogether; COPY then takes the table's
    // columns in their own order.
    EXPECT_EQ(*import_sql({"s", "t"}, {}, csv), "COPY \"s\".\"t\" FROM STDIN (FORMAT csv, HEADER true)");
    EXPECT_EQ(*import_sql({"s", "t"}, {"id", "na\"me"}, csv),
              "COPY \"s\".\"t\" (\"id\", \"na\"\"me\") FROM STDIN (FORMAT csv, HEADER true)");
    EXPECT_EQ(import_sql({"s", "t"}, {}, CopyFormat{.format = "text", .header = true}).message(),
              "A header line is for CSV files.");

    struct Case {
        TableRef table;
        const char* format;
        const char* want;
    };
    // Each forbidden or control character becomes one underscore, so the nine after x give nine
    // underscores, and the two bytes of U+0085 give just one. Blanks, dots and non-ASCII letters
    // stay. The explicit length 4 keeps the embedded NUL in the string. Format "CSV" still gets
    // the csv extension here although options_sql refuses it.
    const Case cases[] = {
        {{"a/b", "t:1"}, "csv", "a_b.t_1.csv"},
        {{"a/b", "t:1"}, "text", "a_b.t_1.txt"},
        {{"s", "t"}, "binary", "s.t.bin"},
        {{"s", "t"}, "CSV", "s.t.csv"},
        {{"x<>:\"/\\|?*", "t"}, "csv", "x_________.t.csv"},
        {{std::string("n\0l\x1f", 4), "del\x7f"}, "csv", "n_l_.del_.csv"},
        {{"c1", "\xc2\x85" "x"}, "csv", "c1._x.csv"},  // U+0085 is a control character
        {{"Grüße .ü", "日本"}, "csv", "Grüße .ü.日本.csv"},
    };
    for (const auto& c : cases) EXPECT_EQ(file_name(c.table, c.format), c.want) << c.want;
}

TEST(CopyStatements, SizeTextsAndLiterals) {
    // The unit is picked before rounding: 1048575 is one byte short of a megabyte, so it stays in
    // kB and 1023.999 prints as 1024.0. The last value needs more than 32 bits.
    const std::pair<std::uint64_t, const char*> sizes[] = {
        {0, "0 bytes"},          {1023, "1023 bytes"},    {1024, "1.0 kB"},
        {1536, "1.5 kB"},        {1048575, "1024.0 kB"},  {1048576, "1.0 MB"},
        {1073741824, "1.0 GB"},  {5368709120ull, "5.0 GB"},
    };
    for (const auto& [b, want] : sizes) EXPECT_EQ(size_text(b), want) << b;
    EXPECT_EQ(debugger::literal("it's"), "'it''s'");
    EXPECT_EQ(debugger::literal(""), "''");
    EXPECT_EQ(debugger::literal("a\\b"), "E'a\\\\b'");  // the same whatever standard_conforming_strings is
    // Blank names stay as empty strings instead of being removed, so four headers in give four out
    // and positions still match the columns. The no-break space is trimmed like a tab.
    EXPECT_EQ(header_names({" id ", "\tname\u00a0", "", " "}), (std::vector<std::string>{"id", "name", "", ""}));
}

TEST(CopyStatements, EventsAndOutcomeAsTheInterfaceReadsThem) {
    const std::pair<CopyEvent, const char*> cases[] = {
        {TableEvent{.index = 2, .count = 3, .schema = "s", .name = "t", .file = "/f/s.t.csv"},
         R"({"kind":"table","index":2,"count":3,"schema":"s","name":"t","file":"/f/s.t.csv"})"},
        {BytesEvent{.done = 262144, .total = 0}, R"({"kind":"bytes","done":262144,"total":0})"},
        {LogEvent{.lines = {"a: 1 rows from f"}}, R"({"kind":"log","lines":["a: 1 rows from f"]})"},
    };
    // Comparing the dumped text fixes the key order and the kind tag as well as the values.
    for (const auto& [event, want] : cases) EXPECT_EQ(event_json(event).dump(), want);
    EXPECT_EQ(lib::to_json(CopyOutcome{.tables = 1, .rows = 0, .bytes = 17, .cancelled = true}).dump(),
              R"({"tables":1,"rows":0,"bytes":17,"cancelled":true})");
}

TEST(CopyStatements, RecordsAreReadStrictly) {
    struct Case {
        const char* json;
        const char* want;  // failure text, or "" for a read
    };
    // Unknown fields are ignored and an array is read by position, but a missing field, a wrong
    // type or a short array fails.
    const Case cases[] = {
        {R"({"schema":"s","name":"t","extra":1})", ""},
        {R"(["s","t"])", ""},
        {R"({"schema":"s"})", "missing field `name`"},
        {R"({"schema":1,"name":"t"})", "invalid type"},
        {R"(["s"])", "invalid length 1"},
    };
    for (const auto& c : cases) {
        auto r = lib::from_json<TableRef>(Json::parse(c.json));
        if (!*c.want) {
            EXPECT_TRUE(r.ok()) << c.json << ": " << (r.ok() ? "" : r.message());
        } else {
            ASSERT_FALSE(r.ok()) << c.json;
            EXPECT_NE(r.message().find(c.want), std::string::npos) << r.message();
        }
    }
    // The raw text goes in here, not a parsed Json as above, since a repeated key has to be
    // noticed while reading.
    auto twice = lib::read_json_text<CopyFormat>(R"({"format":"csv","format":"text"})");
    ASSERT_FALSE(twice.ok());
    EXPECT_NE(twice.message().find("duplicate field `format`"), std::string::npos) << twice.message();
    // Nested records may take the array form too: the format is read by position, so true is the
    // header and null the null text. The absent overwrite reads as false.
    auto request = lib::from_json<ExportRequest>(
        Json::parse(R"({"tables":[["s","t"]],"folder":"/f","format":["csv",true,";",null,"",""],"jobId":"j"})"));
    ASSERT_TRUE(request.ok()) << request.message();
    EXPECT_TRUE(request->format.header);
    EXPECT_FALSE(request->format.null_text);
    EXPECT_FALSE(request->overwrite);
}

}  // namespace
}  // namespace tazlo::copy
