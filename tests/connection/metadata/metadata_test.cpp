/*
 * Checks the commands that read a database's catalogue for completion: which objects, columns,
 * arguments, keys and comments they list, how stages, switches and limits trim that list, and
 * which problems become warnings or errors. The first tests need no server and look at JSON shapes
 * and small helpers. Those on the fixture call the commands with a profile for a prepared
 * catalogue database, parse the answer back into its struct and compare rows of text cells. That
 * database serves all of them, so a test that changes its rights has to restore them.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "connection/metadata/metadata.h"
#include "connection/support/catalogue.h"
#include "support/commands.h"

namespace tazlo::connection::metadata {
namespace {

using test::must_call;
using Row = std::vector<std::string>;

// Takes the extra arguments by value, so a caller's object is never altered by the connection
// added here.
Json with(const model::Connection& profile, Json extra = Json::object()) {
    extra["connection"] = model::to_json(profile);
    return extra;
}

// A parse failure is recorded and an empty result returned, so the calling test goes on and fails
// at its own checks. ASSERT cannot be used here, as GoogleTest allows it only in functions
// returning void.
CompletionMetadata read_answer(const Json& j) {
    auto m = lib::from_json<CompletionMetadata>(j);
    EXPECT_TRUE(m.ok()) << (m.ok() ? "" : m.message());
    return m.ok() ? *m : CompletionMetadata{};
}

CompletionMetadata metadata(const model::Connection& profile, Json options = nullptr) {
    Json args = with(profile);
    // Null options leave the key out altogether, which is not the same call as sending an empty
    // object.
    if (!options.is_null()) args["options"] = options;
    return read_answer(must_call("load_completion_metadata", args));
}

bool has_row(const Rows& rows, const Row& row) { return std::find(rows.begin(), rows.end(), row) != rows.end(); }

// Collects the first cell of each row, optionally only where the second cell equals kind. On
// column rows the first cell is the table, so a table appears once for each of its columns.
std::vector<std::string> first_cells(const Rows& rows, const std::string& kind = "") {
    std::vector<std::string> out;
    for (const auto& r : rows)
        if (kind.empty() || r[1] == kind) out.push_back(r[0]);
    return out;
}

bool has(const std::vector<std::string>& list, const std::string& v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

// With equal false it counts the rows of every other kind. The limit tests need this split,
// because schemas are counted apart from the remaining objects.
std::size_t count_kind(const Rows& rows, const std::string& kind, bool equal) {
    return std::count_if(rows.begin(), rows.end(), [&](const Row& r) { return (r[1] == kind) == equal; });
}

TEST(MetadataShapes, KeysInOrderAndOptionsTriState) {
    std::vector<std::string> keys;
    // A default-constructed value still writes all its keys, so the frontend-facing shape can be
    // checked without a server.
    const Json j = lib::to_json(CompletionMetadata{});
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"objects", "columns", "arguments", "packageMembers", "comments",
                                              "foreignKeys", "primaryKeys", "warnings", "schema"}));
    EXPECT_EQ(lib::to_json(ForeignColumns{}).dump(),
              R"({"tables":[],"truncated":false,"primaryKeys":[],"foreignKeys":[],"warnings":[]})");
    // Only some options are given. A switch that was left out stays without a value instead of
    // reading as false, so "not said" and "off" remain distinct.
    auto o = lib::from_json<MetadataOptions>(Json{{"tables", false}, {"maxObjects", 10}, {"stage", "core"}});
    ASSERT_TRUE(o.ok());
    EXPECT_EQ(o->tables, false);
    EXPECT_FALSE(o->columns.has_value());
    EXPECT_EQ(o->max_objects, 10u);
}

TEST(MetadataNames, ArrayOfTheFirst500NamesQuotedForTheArrayReader) {
    EXPECT_EQ(name_array({}), "{}");
    // Six names go in and five come out: the one holding a NUL byte is dropped. The others are
    // quoted, with quotes and backslashes escaped, so that commas and braces inside a name do not
    // split the array.
    EXPECT_EQ(name_array({"o'brien", "a\"b", "c\\d", "x,y", "{z}", std::string("n\0ul", 4)}),
              R"({"o'brien","a\"b","c\\d","x,y","{z}"})");
    // Index 500 is the 501st name and falls past the cut. The 500 that stay are separated by 499
    // commas.
    std::vector<std::string> many(501, "t");
    many[500] = "last";
    const std::string arr = name_array(many);
    EXPECT_EQ(arr.find("last"), std::string::npos);
    EXPECT_EQ(std::count(arr.begin(), arr.end(), ','), 499);
}

TEST(MetadataRows, CutOrPaddedNullAsEmpty) {
    // Asked for two cells per row, the first row loses its third cell and its null becomes "",
    // while the second row is filled up with "".
    std::vector<db::conn::Row> rows = {{std::string("a"), std::nullopt, std::string("c")}, {std::string("x")}};
    EXPECT_EQ(query_rows(std::move(rows), 2), (Rows{{"a", ""}, {"x", ""}}));
}

class Metadata : public ::testing::Test {
protected:
    void SetUp() override {
        TAZLO_REQUIRE_CATALOGUE();
        profile_ = test::catalogue_profile("meta");
    }
    model::Connection profile_;
};

TEST_F(Metadata, StagesChooseTheSections) {
    struct Case {
        Json stage;
        bool core, rest;
    };
    // Only the exact lower-case words "core" and "rest" narrow the answer. Other spellings, "all"
    // and a missing stage give both halves.
    const std::vector<Case> cases = {{"core", true, false}, {"rest", false, true}, {"CORE", true, true},
                                     {"all", true, true},   {nullptr, true, true}, {"cor", true, true}};
    for (const auto& c : cases) {
        // Comments are loaded only on request; without this switch the comments check below would
        // fail for the stages that include them.
        Json options = {{"comments", true}};
        if (!c.stage.is_null()) options["stage"] = c.stage;
        const auto m = metadata(profile_, options);
        const std::string what = c.stage.dump();
        EXPECT_EQ(m.schema, "public") << what;
        EXPECT_EQ(!m.objects.empty(), c.core) << what;
        EXPECT_EQ(!m.columns.empty(), c.core) << what;
        EXPECT_EQ(!m.arguments.empty(), c.rest) << what;
        EXPECT_EQ(!m.comments.empty(), c.rest) << what;
        EXPECT_EQ(!m.primary_keys.empty(), c.rest) << what;
        EXPECT_EQ(!m.foreign_keys.empty(), c.rest) << what;
        EXPECT_TRUE(m.package_members.empty());
        // front() is evaluated only when the expectation fails, that is, when there is a warning
        // to print.
        EXPECT_TRUE(m.warnings.empty()) << what << ": " << m.warnings.front();
    }
}

TEST_F(Metadata, WhatTheSnapshotHolds) {
    const auto m = metadata(profile_, {{"comments", true}});
    // One row for each kind of object, along with names that need care: mixed case, a space and a
    // backslash.
    for (const Row& r : {Row{"customers", "TABLE"}, Row{"measurements", "TABLE"}, Row{"customer_names", "VIEW"},
                         Row{"order_counts", "MATERIALIZED VIEW"}, Row{"invoice_numbers", "SEQUENCE"},
                         Row{"remote_items", "FOREIGN TABLE"}, Row{"pair", "TYPE"}, Row{"mood", "TYPE"},
                         Row{"add_one", "FUNCTION"}, Row{"touch", "PROCEDURE"}, Row{"MySchema", "SCHEMA"},
                         Row{"Sales Data", "SCHEMA"}, Row{"back\\slash", "TABLE"}})
        EXPECT_TRUE(has_row(m.objects, r)) << r[0];
    // Partitions and the composite types of tables are left out; routines are listed once by name.
    EXPECT_FALSE(has(first_cells(m.objects), "measurements_2026"));
    // PostgreSQL creates a composite type with the same name for every table; listing it would
    // show customers twice.
    EXPECT_FALSE(has_row(m.objects, Row{"customers", "TYPE"}));
    // add_one has two overloads, as the argument test shows, yet the object list holds it once.
    EXPECT_EQ(std::count(m.objects.begin(), m.objects.end(), Row{"add_one", "FUNCTION"}), 1);
    EXPECT_FALSE(has(first_cells(m.objects, "SCHEMA"), "public"));
    EXPECT_FALSE(has(first_cells(m.objects, "SCHEMA"), "pg_catalog"));
    EXPECT_FALSE(has(first_cells(m.columns), "measurements_2026"));
    // Column rows hold table, column, type and whether null is allowed, as Y or N.
    EXPECT_TRUE(has_row(m.columns, Row{"customers", "name", "text", "N"}));
    EXPECT_TRUE(has_row(m.columns, Row{"customers", "email", "text", "Y"}));
    // Dropped columns are gone; order is the columns' own.
    Rows dropped;
    // Rows are collected in the order they arrive, so the comparison covers the column order as
    // well as the missing dropped column.
    for (const auto& r : m.columns)
        if (r[0] == "with_dropped") dropped.push_back(r);
    EXPECT_EQ(dropped, (Rows{{"with_dropped", "a", "integer", "Y"}, {"with_dropped", "b", "integer", "Y"}}));
    EXPECT_TRUE(has_row(m.comments, Row{"customers", "", "People who buy"}));
    // The doubled backslash is C++ escaping; the comment holds a single one, which must come
    // through unchanged.
    EXPECT_TRUE(has_row(m.comments, Row{"customers", "name", "As typed, C:\\names"}));
    EXPECT_TRUE(has_row(m.primary_keys, Row{"public", "orders", "id"}));
    // The constraint's schema and name come first, then the referring table and column, then the
    // referenced schema, table and column.
    EXPECT_TRUE(has_row(m.foreign_keys,
                        Row{"public", "orders_customer_id_fkey", "orders", "customer_id", "public", "customers", "id"}));
}

// The defaulted flag counts the call's input arguments only.
TEST_F(Metadata, ArgumentsWithOverloadsModesAndDefaults) {
    const auto m = metadata(profile_, {{"stage", "rest"}});
    Rows f, touch, add_one;
    for (const auto& r : m.arguments) {
        if (r[1] == "f") f.push_back(r);
        if (r[1] == "touch") touch.push_back(r);
        if (r[1] == "add_one") add_one.push_back(r);
    }
    // After the name come overload number, position, argument name, mode, type and the defaulted
    // flag. In f the inputs are a and c, and the one default belongs to the last input, c. The OUT
    // argument b keeps its position 2 but is passed over when defaults are assigned.
    EXPECT_EQ(f, (Rows{{"", "f", "1", "1", "a", "IN", "integer", "N"},
                       {"", "f", "1", "2", "b", "OUT", "integer", "N"},
                       {"", "f", "1", "3", "c", "IN", "integer", "Y"}}));
    // An IN/OUT argument is also an input, so y can carry the default.
    EXPECT_EQ(touch, (Rows{{"", "touch", "1", "1", "x", "IN", "integer", "N"},
                           {"", "touch", "1", "2", "y", "IN/OUT", "integer", "Y"}}));
    // Each overload gets its own number, and positions start again at 1 within it.
    EXPECT_EQ(add_one, (Rows{{"", "add_one", "1", "1", "a", "IN", "integer", "N"},
                             {"", "add_one", "2", "1", "a", "IN", "integer", "N"},
                             {"", "add_one", "2", "2", "b", "IN", "integer", "N"}}));
}

TEST_F(Metadata, LimitsAndSwitches) {
    // Zero means no limit, so this answer is the full list the limited ones are compared with.
    const auto all = metadata(profile_, {{"stage", "core"}, {"maxObjects", 0}});
    const std::size_t schemas = count_kind(all.objects, "SCHEMA", true);
    EXPECT_GT(count_kind(all.objects, "SCHEMA", false), 10u);
    EXPECT_GE(schemas, 4u);

    // The limit applies to objects other than schemas: ten of those come back, and the schemas are
    // still listed in full beside them.
    const auto ten = metadata(profile_, {{"stage", "core"}, {"maxObjects", 10}});
    EXPECT_EQ(count_kind(ten.objects, "SCHEMA", false), 10u);
    EXPECT_EQ(count_kind(ten.objects, "SCHEMA", true), schemas);
    // A limit past the server's bigint is no limit.
    const auto huge = metadata(profile_, {{"stage", "core"}, {"maxObjects", UINT64_MAX}});
    EXPECT_TRUE(huge.warnings.empty()) << huge.warnings.front();
    EXPECT_EQ(huge.objects, all.objects);

    // No stage is given, so an empty section is the work of its switch. Schemas and primary keys
    // stay, as none of these three switches covers them.
    const auto off = metadata(profile_, {{"tables", false}, {"plsql", false}, {"columns", false}});
    EXPECT_EQ(count_kind(off.objects, "SCHEMA", false), 0u);
    EXPECT_EQ(count_kind(off.objects, "SCHEMA", true), schemas);
    EXPECT_TRUE(off.columns.empty());
    EXPECT_TRUE(off.arguments.empty());
    EXPECT_TRUE(off.comments.empty());  // comments only when asked for
    EXPECT_FALSE(off.primary_keys.empty());
    EXPECT_TRUE(off.warnings.empty());
}

TEST_F(Metadata, NamedObjects) {
    auto named = [&](std::vector<std::string> names, Json options = Json::object()) {
        return read_answer(
            must_call("load_object_metadata", with(profile_, {{"names", names}, {"options", options}})));
    };
    // The names are given out of order and the objects come back sorted by name. Stage "core" is
    // passed on purpose of the check further down, where arguments and primary keys are still
    // filled.
    const auto m = named({"o'brien", "customers", "back\\slash", "mood", "add_one"}, {{"stage", "core"}});
    EXPECT_EQ(m.objects, (Rows{{"add_one", "FUNCTION"}, {"back\\slash", "TABLE"}, {"customers", "TABLE"},
                              {"mood", "TYPE"}, {"o'brien", "TABLE"}}));
    // One entry per column, so customers appears three times and the other two tables once.
    EXPECT_EQ(first_cells(m.columns), (std::vector<std::string>{"back\\slash", "customers", "customers", "customers",
                                                                "o'brien"}));
    // The rest of the snapshot is never filtered, and a stage does not apply.
    EXPECT_FALSE(m.arguments.empty());
    EXPECT_FALSE(m.primary_keys.empty());
    EXPECT_EQ(m.schema, "public");

    // With 500 unknown names in front, customers is the 501st and is cut off. Moved to index 499
    // it is the last name still looked up.
    std::vector<std::string> many(500, "no_such_table");
    many.push_back("customers");
    EXPECT_TRUE(named(many).objects.empty());
    many[499] = "customers";
    EXPECT_EQ(named(many).objects, (Rows{{"customers", "TABLE"}}));

    // No names: nothing asked of the server, not even a session.
    auto unreachable = profile_;
    // Port 1 stands for a server that cannot be reached, so a successful empty answer shows that
    // no connection was tried.
    unreachable.port = "1";
    const auto none = read_answer(must_call("load_object_metadata", with(unreachable, {{"names", Json::array()}})));
    EXPECT_EQ(lib::to_json(none), lib::to_json(CompletionMetadata{}));
}

TEST_F(Metadata, OddCurrentSchemasAndStringSettings) {
    const auto plain = metadata(profile_, {{"comments", true}});
    // The setting changes how the server reads backslashes in literals. The whole answers are
    // compared, including the table and the comment that contain one, so queries that depend on
    // the setting would show up here.
    for (const char* strings : {"off", "on"}) {
        const auto off = metadata(
            test::catalogue_profile("strings", fmt::format("set standard_conforming_strings = {}", strings)),
            {{"comments", true}});
        EXPECT_EQ(lib::to_json(off), lib::to_json(plain)) << strings;
    }
    struct Case {
        std::string path, schema, table;
    };
    // Each path makes a schema current whose name needs quoting: mixed case, a space, an
    // apostrophe. The table names add a space and a non-ASCII letter.
    for (const Case& c : {Case{R"("MySchema")", "MySchema", "Orders"}, Case{R"("Sales Data")", "Sales Data", "Q1 Figures"},
                          Case{R"("O'Brien")", "O'Brien", "Kunden_ä"}}) {
        const auto p = test::catalogue_profile(
            "current", "set standard_conforming_strings = off; set search_path = " + c.path);
        const auto m = metadata(p, {{"comments", true}});
        EXPECT_EQ(m.schema, c.schema);
        EXPECT_TRUE(has_row(m.objects, Row{c.table, "TABLE"})) << c.schema;
        // The current schema is left out of the schema list, as public is when it is the current
        // one.
        EXPECT_FALSE(has_row(m.objects, Row{c.schema, "SCHEMA"}));
        EXPECT_TRUE(has(first_cells(m.columns), c.table)) << c.schema;
        const auto named = read_answer(must_call("load_object_metadata", with(p, {{"names", {c.table}}})));
        EXPECT_EQ(named.objects, (Rows{{c.table, "TABLE"}})) << c.schema;
        Json items = must_call("get_schema_completions", with(p));
        ASSERT_FALSE(items.empty()) << c.schema;
        // Relations come first, so the schema's table is item 0. Its insertText is null, while a
        // column item further back carries its own name there.
        EXPECT_EQ(items[0], (Json{{"label", c.table}, {"detail", "TABLE"}, {"insertText", nullptr}}));
    }
}

TEST_F(Metadata, SchemaCompletionsRelationsThenColumns) {
    Json items = must_call("get_schema_completions", with(profile_));
    // Gives the position of an item, or items.size() when it is absent. Column below size
    // therefore proves the column is there, and relation below column then proves the same for the
    // relation.
    auto at = [&](const Json& wanted) { return std::find(items.begin(), items.end(), wanted) - items.begin(); };
    const auto relation = at({{"label", "customers"}, {"detail", "TABLE"}, {"insertText", nullptr}});
    const auto column = at({{"label", "email"}, {"detail", "customers.email text"}, {"insertText", "email"}});
    EXPECT_LT(relation, column);
    EXPECT_LT(column, static_cast<std::ptrdiff_t>(items.size()));
    EXPECT_LT(at({{"label", "customer_names"}, {"detail", "VIEW"}, {"insertText", nullptr}}),
              static_cast<std::ptrdiff_t>(items.size()));
}

// A section the user may not read becomes a warning; the others answer.
TEST_F(Metadata, UnreadableCommentsAreAWarning) {
    const std::string role = "tazlo_meta_reader";
    const std::string password = "reader-" + std::to_string(::getpid());
    // Roles belong to the whole server and not to one database, so one left by an earlier run has
    // to be dropped before the create.
    test::psql(fmt::format("drop role if exists {0}; create role {0} login password '{1}'", role, password));
    // The right is held through public, so it has to be taken from public; a revoke aimed at the
    // new role alone would change nothing.
    test::psql("revoke select on pg_catalog.pg_description from public", test::kCatalogueDb);
    auto p = test::catalogue_profile("revoked");
    p.username = role;
    p.password = password;
    const auto m = metadata(p, {{"comments", true}});
    // Given back before the first check, because the other tests in this database read comments
    // too. must_call has already finished, so the answer in m is not affected.
    test::psql("grant select on pg_catalog.pg_description to public", test::kCatalogueDb);
    EXPECT_EQ(m.warnings, std::vector<std::string>{"Comments: ERROR: permission denied for table pg_description"});
    EXPECT_TRUE(m.comments.empty());
    EXPECT_FALSE(m.objects.empty());
    EXPECT_FALSE(m.columns.empty());
    EXPECT_FALSE(m.arguments.empty());
    EXPECT_FALSE(m.primary_keys.empty());
    EXPECT_FALSE(m.foreign_keys.empty());
    EXPECT_EQ(m.schema, "public");
}

TEST_F(Metadata, ForeignColumnsGroupedAndCut) {
    // Passes max on as maxColumns. A parse failure is recorded and gives an empty result, so the
    // checks that follow can still run.
    auto foreign = [&](std::uint64_t max) {
        auto f = lib::from_json<ForeignColumns>(must_call("load_foreign_columns", with(profile_, {{"maxColumns", max}})));
        EXPECT_TRUE(f.ok());
        return f.ok() ? *f : ForeignColumns{};
    };
    const auto all = foreign(0);
    EXPECT_FALSE(all.truncated);
    EXPECT_TRUE(all.warnings.empty());
    std::vector<std::string> schemas;
    for (const auto& t : all.tables) {
        // A row is schema and table followed by three cells per column: name, type and nullable.
        // MySchema.Orders has 8 cells, and (8 - 2) / 3 makes 2 columns.
        ASSERT_EQ((t.size() - 2) % 3, 0u);
        schemas.push_back(t[0]);
    }
    // The current schema and the system schemas are excluded; its own columns come with the
    // completion metadata instead.
    EXPECT_FALSE(has(schemas, "public"));
    EXPECT_FALSE(has(schemas, "pg_catalog"));
    EXPECT_FALSE(has(schemas, "information_schema"));
    EXPECT_TRUE(has_row(all.tables, Row{"MySchema", "Orders", "id", "integer", "N", "note", "text", "Y"}));
    EXPECT_TRUE(has_row(all.tables, Row{"Sales Data", "Q1 Figures", "id", "integer", "Y", "amount", "numeric(10,2)", "N"}));
    // Same table name in two neighbouring schemas: two groups.
    const auto plain = std::find(all.tables.begin(), all.tables.end(), Row{"plain", "lower_only", "id", "integer", "Y"});
    // Both iterators are asserted before use, since the next check dereferences the neighbour.
    ASSERT_NE(plain, all.tables.end());
    ASSERT_NE(plain + 1, all.tables.end());
    EXPECT_EQ(*(plain + 1), (Row{"plainer", "lower_only", "x", "integer", "Y"}));
    EXPECT_TRUE(has_row(all.primary_keys, Row{"MySchema", "Orders", "id"}));
    EXPECT_FALSE(has_row(all.primary_keys, Row{"public", "orders", "id"}));

    // The limit counts columns and not tables: the tables together hold exactly three, and the
    // first one is still whole.
    const auto three = foreign(3);
    EXPECT_TRUE(three.truncated);
    std::size_t columns = 0;
    for (const auto& t : three.tables) columns += (t.size() - 2) / 3;
    EXPECT_EQ(columns, 3u);
    EXPECT_EQ(three.tables.front(), all.tables.front());

    // Checks the edge: a limit equal to the total cuts nothing and is not reported as truncated,
    // while one less is.
    std::size_t total = 0;
    for (const auto& t : all.tables) total += (t.size() - 2) / 3;
    EXPECT_FALSE(foreign(total).truncated);
    EXPECT_TRUE(foreign(total - 1).truncated);
    EXPECT_FALSE(foreign(UINT64_MAX).truncated);

    // Unlimited has to be asked for with 0; leaving maxColumns out is an error.
    auto missing = test::call("load_foreign_columns", with(profile_));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.message(), "command load_foreign_columns missing required key maxColumns");
}

TEST_F(Metadata, ArgumentsAndFailures) {
    struct Case {
        const char* command;
        Json args;
        std::string message;
    };
    auto unreachable = profile_;
    unreachable.port = "1";
    const std::vector<Case> cases = {
        {"load_object_metadata", with(profile_), "command load_object_metadata missing required key names"},
        {"load_completion_metadata", Json::object(), "command load_completion_metadata missing required key connection"},
        {"get_schema_completions", Json::object(), "command get_schema_completions missing required key connection"},
    };
    for (const auto& c : cases) {
        auto r = test::call(c.command, c.args);
        ASSERT_FALSE(r.ok()) << c.command;
        EXPECT_EQ(r.message(), c.message);
    }
    for (const char* command : {"load_completion_metadata", "load_foreign_columns", "get_schema_completions"}) {
        // maxColumns is sent to all three so that load_foreign_columns gets past its required key
        // and fails on the connection instead.
        auto r = test::call(command, with(unreachable, {{"maxColumns", 1}}));
        EXPECT_FALSE(r.ok()) << command;
    }
    // Wrong shapes fail before any session is asked for.
    Json deep = Json::array({"x"});
    for (int i = 0; i < 200; ++i) deep = Json::array({deep});
    // Four wrong shapes: a negative limit, a number as stage, a string as switch, and an array in
    // place of the object. The server here is unreachable, so an error naming the options shows
    // that they were checked before connecting.
    for (const Json& options : {Json{{"maxObjects", -1}}, Json{{"stage", 7}}, Json{{"tables", "no"}}, deep}) {
        auto bad = test::call("load_completion_metadata", with(unreachable, {{"options", options}}));
        ASSERT_FALSE(bad.ok());
        EXPECT_EQ(bad.message().rfind("invalid args `options` for command `load_completion_metadata`", 0), 0u) << bad.message();
    }
    auto nested = test::call("load_object_metadata", with(unreachable, {{"names", deep}}));
    ASSERT_FALSE(nested.ok());
    EXPECT_EQ(nested.message().rfind("invalid args `names` for command `load_object_metadata`", 0), 0u) << nested.message();
}

}  // namespace
}  // namespace tazlo::connection::metadata
