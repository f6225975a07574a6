// Names and owners with blanks in an archive's listing, read through the
// table of contents of real pg_dump archives.
#include <gtest/gtest.h>

#include "lib/dispatcher.h"
#include "app/app.h"
#include "pgtools/pgtools_fixture.h"
#include "support/files.h"

namespace tazlo::pgtools {
namespace {

using namespace testing;

// One archive per format is dumped from the same database and listed twice, whole and in parts.
// The second half feeds read_toc damaged or unusual paths and expects no listing from them.
TEST(ArchiveToc, NamesAndOwnersWithBlanksInEveryFormat) {
    TAZLO_REQUIRE_PG();
    Database src("pgt_toc");
    // Roles belong to the whole cluster, not to one database, so the name has to be unique between
    // runs. It contains blanks on purpose.
    const std::string role = test::unique_id("pgt toc Report Writer");
    psql("create role \"" + role + "\"");
    // Creating a table in a schema does not hand it to the schema's owner, hence the separate
    // owner changes. public.two\nlines keeps the connecting user as owner and carries a real line
    // break in its name.
    psql("create schema \"Sales Data\" authorization \"" + role + "\"; create table \"Sales Data\".\"Orders 2024\" (a int);"
         "alter table \"Sales Data\".\"Orders 2024\" owner to \"" + role + "\"; insert into \"Sales Data\".\"Orders 2024\" "
         "values (1); create table public.\"two\nlines\" (b int); create function \"Sales Data\".\"add one\"(x int) "
         "returns int language sql as 'select x + 1'; alter function \"Sales Data\".\"add one\"(int) owner to \"" + role + "\"",
         src.name());
    test::TempDir dir;
    struct Item {
        std::string kind, schema, name, owner;
    };
    // The line break in the table name is listed as a blank, "two lines". A function is listed
    // with its argument types, and a schema has an empty schema field of its own.
    const Item wanted[] = {
        {"SCHEMA", "", "Sales Data", role},
        {"TABLE", "Sales Data", "Orders 2024", role},
        {"TABLE DATA", "Sales Data", "Orders 2024", role},
        {"FUNCTION", "Sales Data", "add one(integer)", role},
        {"TABLE", "public", "two lines", test::pg()->user},
    };
    // The pg_dump format letters: custom, directory and tar.
    for (const char* format : {"c", "d", "t"}) {
        SCOPED_TRACE(format);
        const std::string file = (dir.path() / (std::string("shop.") + format)).string();
        shell(kBin + "/pg_dump" + socket_args() + "-F" + format + " -f '" + file + "' " + src.name());
        auto list = tazlo::app::dispatcher().call("pg_restore_list", {{"file", file}});
        ASSERT_TRUE(list) << list.message();
        for (const auto& w : wanted) {
            SCOPED_TRACE(w.kind + " " + w.name);
            bool found = false;
            for (const auto& it : *list)
                if (it["kind"] == w.kind && it["name"] == w.name) {
                    found = true;
                    EXPECT_EQ(it["schema"], w.schema);
                    EXPECT_EQ(it["owner"], w.owner);
                }
            EXPECT_TRUE(found) << list->dump();
        }
        // Taken in parts, the same items in the same order.
        Json joined = Json::array();
        // Each part holds one array per column. Index i across the six arrays is one item, so
        // joining them rebuilds the rows of the whole listing.
        lib::CallContext ctx;
        ctx.make_channel = [&joined](const Json&) {
            return lib::Channel([&joined](const Json& part) {
                for (std::size_t i = 0; i < part["line"].size(); ++i)
                    joined.push_back({{"line", part["line"][i]}, {"id", part["id"][i]}, {"kind", part["kind"][i]},
                                      {"schema", part["schema"][i]}, {"name", part["name"][i]}, {"owner", part["owner"][i]}});
                return true;
            });
        };
        auto parts = tazlo::app::dispatcher().call("pg_restore_list", {{"file", file}, {"events", 1}}, ctx);
        ASSERT_TRUE(parts) << parts.message();
        // With a channel the items travel in the parts, and the answer itself is just their count.
        EXPECT_EQ(*parts, Json({{"count", list->size()}}));
        EXPECT_EQ(joined, *list);
    }
    // Cut or lying archives, a FIFO and no file: no entries, no wait, the listing alone counts.
    const std::string whole = test::slurp(dir.path() / "shop.c");
    for (std::size_t cut : {std::size_t(5), std::size_t(6), std::size_t(40), whole.size() / 3, whole.size() / 2}) {
        const fs::path part = dir.path() / ("cut" + std::to_string(cut));
        test::put(part, whole.substr(0, cut));
        EXPECT_FALSE(read_toc(part)) << cut;
    }
    std::string lying = whole;
    for (std::size_t i = 40; i < 60; ++i) lying[i] = '\x7f';  // lengths beyond the file
    test::put(dir.path() / "lying", lying);
    EXPECT_FALSE(read_toc(dir.path() / "lying"));
    // Opening a FIFO for reading normally blocks until a writer comes, and this one has no writer.
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(read_toc(dir.path() / "fifo"));
    EXPECT_FALSE(read_toc(dir.path() / "missing"));
    // The database goes first: a role that still owns objects cannot be dropped.
    psql("drop database " + src.name() + " with (force)");
    psql("drop role \"" + role + "\"");
}

}  // namespace
}  // namespace tazlo::pgtools
