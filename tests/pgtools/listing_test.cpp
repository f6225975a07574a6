// Reading an archive's table of contents.
#include <gtest/gtest.h>

#include "pgtools/pgtools.h"

namespace tazlo::pgtools {
namespace {

TEST(ArchiveListing, ReadsItemLines) {
    struct Case {
        const char* line;
        ArchiveItem want;  // line filled in below; kind "" = left out
    };
    // After the id and two oids comes the kind, matched by its longest known form, so TABLE DATA
    // is not TABLE with schema DATA. TABLE ATTACH is not known as a kind and reads as TABLE with
    // schema ATTACH. A dash means no schema. The owner is what follows the last space: in "my view
    // carol" one of the two spaces stays in the name, and a line that ends in a space has no
    // owner. An unknown kind becomes OTHER, with the whole text before the owner as its name.
    const Case cases[] = {
        {"215; 1259 16385 TABLE public accounts alice", {"", "215", "TABLE", "public", "accounts", "alice"}},
        {"3367; 0 16385 TABLE DATA public accounts alice", {"", "3367", "TABLE DATA", "public", "accounts", "alice"}},
        {"217; 1255 16390 FUNCTION public add(integer, integer) alice",
         {"", "217", "FUNCTION", "public", "add(integer, integer)", "alice"}},
        {"3375; 1262 16384 DATABASE - shop alice", {"", "3375", "DATABASE", "", "shop", "alice"}},
        {"3372; 0 0 ENCODING - ENCODING ", {"", "3372", "ENCODING", "", "ENCODING", ""}},
        {"3380; 0 0 ACL - SCHEMA public pg_database_owner",
         {"", "3380", "ACL", "", "SCHEMA public", "pg_database_owner"}},
        {"10; 0 0 SEQUENCE SET public s_seq bob", {"", "10", "SEQUENCE SET", "public", "s_seq", "bob"}},
        {"11; 0 0 SEQUENCE OWNED BY public s_seq bob", {"", "11", "SEQUENCE OWNED BY", "public", "s_seq", "bob"}},
        {"12; 0 0 DEFAULT ACL - DEFAULT PRIVILEGES bob", {"", "12", "DEFAULT ACL", "", "DEFAULT PRIVILEGES", "bob"}},
        {"13; 0 0 TABLE ATTACH public part alice", {"", "13", "TABLE", "ATTACH", "public part", "alice"}},
        {"  14 ; 1 2 VIEW public my view  carol", {"", "14", "VIEW", "public", "my view ", "carol"}},
        {"15; 1 2 TABLE public t alice\r", {"", "15", "TABLE", "public", "t", "alice"}},
        // kinds outside the table stay choosable
        {"4000; 2613 16400 BLOB - 16400 postgres", {"", "4000", "OTHER", "", "BLOB - 16400", "postgres"}},
        {"4001; 0 0 BLOBS - BLOBS ", {"", "4001", "OTHER", "", "BLOBS - BLOBS", ""}},
        {"4002; 0 16401 SHELL TYPE public mood postgres", {"", "4002", "OTHER", "", "SHELL TYPE public mood", "postgres"}},
        {"4003; 2601 16402 ACCESS METHOD - myam ", {"", "4003", "OTHER", "", "ACCESS METHOD - myam", ""}},
        // left out
        {";", {}},
        {"; Archive created at 2026-01-01", {}},
        {"   ", {}},
        {"no semicolon here", {}},
        {"16; 1259", {}},
        // two spaces between the oids: the tail starts with an oid, no kind
        {"17; 1259  16385 TABLE public t a", {"", "17", "OTHER", "", "16385 TABLE public t", "a"}},
    };
    for (const auto& c : cases) {
        auto got = parse_list(c.line);
        // An empty want, written {}, has no kind. Kept items have at least OTHER, so the empty
        // string is free to mean that the line is left out.
        if (c.want.kind.empty()) {
            EXPECT_TRUE(got.empty()) << c.line;
            continue;
        }
        // Must stop the test on failure, since got[0] is read below.
        ASSERT_EQ(got.size(), 1u) << c.line;
        ArchiveItem want = c.want;
        // An item keeps its line as it stood, leading spaces included; just a carriage return at
        // the end is dropped.
        want.line = std::string(c.line);
        if (want.line.ends_with('\r')) want.line.pop_back();
        EXPECT_EQ(lib::to_json(got[0]), lib::to_json(want)) << c.line;
    }
}

// The ids run 2, then 1, so a reader that sorted by id would fail here. The bare semicolon, the
// comment and the empty line give no items.
TEST(ArchiveListing, KeepsOrderAndSkipsHeaders) {
    auto items = parse_list(";\n; Archive\n\n2; 0 0 SCHEMA - s a\n1; 0 0 TABLE s t a\n");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, "2");
    EXPECT_EQ(items[1].id, "1");
    EXPECT_EQ(lib::to_json(items[0]).dump(),
              R"({"line":"2; 0 0 SCHEMA - s a","id":"2","kind":"SCHEMA","schema":"","name":"s","owner":"a"})");
}

// A long list goes out in parts of at most kItemPart, in order, that join
// to exactly the items; the answer counts them.
TEST(ArchiveListing, SendsLongListsInParts) {
    // Sizes around the edges of a part: nothing, one item, a part exactly full, one item over, and
    // a list that needs several parts with the last one not full.
    const std::size_t sizes[] = {0, 1, kItemPart, kItemPart + 1, 2 * kItemPart + 5001};
    for (std::size_t n : sizes) {
        SCOPED_TRACE(n);
        std::vector<ArchiveItem> items;
        for (std::size_t i = 0; i < n; ++i) {
            const std::string id = std::to_string(i + 1);
            // Quotes, a non-ASCII letter and a backslash are there to show that text survives the
            // trip through JSON. The schema is empty for each second item, so a shifted column
            // would be noticed.
            items.push_back({id + "; 0 0 FUNCTION many f" + id + "() \"o\u00e9\"", id, "FUNCTION", i % 2 ? "many" : "",
                             "f" + id + "()", "o\u00e9\\"});
        }
        // Copied first, because the list is moved into send_item_parts below.
        const auto want = items;
        std::vector<Json> parts;
        lib::Channel events([&parts](const Json& r) {
            parts.push_back(r);
            return true;
        });
        EXPECT_EQ(send_item_parts(std::move(items), events), n);
        // Division rounded up: 0 items give 0 parts, a full part gives 1, and kItemPart + 1 items
        // give 2. An empty list therefore sends no event at all.
        EXPECT_EQ(parts.size(), (n + kItemPart - 1) / kItemPart);
        std::vector<ArchiveItem> joined;
        for (const auto& p : parts) {
            // A part is one object with an array for each field, not an array of items, so the
            // length of one column is the number of items in it.
            const auto size = p["line"].size();
            EXPECT_LE(size, kItemPart);
            // Items are put together again by index, so the columns must be equally long; a
            // shorter one would pair fields of different items.
            for (const char* column : {"id", "kind", "schema", "name", "owner"}) EXPECT_EQ(p[column].size(), size) << column;
            for (std::size_t i = 0; i < size; ++i)
                joined.push_back({p["line"][i], p["id"][i], p["kind"][i], p["schema"][i], p["name"][i], p["owner"][i]});
        }
        // Compares order and content in one go, across the borders between parts.
        EXPECT_TRUE(joined == want);
    }
}

}  // namespace
}  // namespace tazlo::pgtools
