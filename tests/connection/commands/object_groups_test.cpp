#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "connection/commands/object_groups.h"
#include "app/app.h"
#include "connection/support/catalogue.h"
#include "db/pool/pool.h"
#include "support/commands.h"

namespace tazlo::connection::commands {
namespace {

using test::must_call;

Json with(const model::Connection& profile, Json extra = Json::object()) {
    extra["connection"] = model::to_json(profile);
    return extra;
}

std::vector<std::string> ids(const Json& groups) {
    std::vector<std::string> out;
    for (const auto& g : groups) out.push_back(g["id"]);
    return out;
}

const Json& group(const Json& groups, const std::string& id) {
    static const Json none;
    for (const auto& g : groups)
        if (g["id"] == id) return g;
    ADD_FAILURE() << "no group " << id;
    return none;
}

std::vector<std::string> names(const Json& g) {
    std::vector<std::string> out;
    for (const auto& o : g["objects"]) out.push_back(o["name"]);
    return out;
}

const Json& item(const Json& g, const std::string& name) {
    static const Json none;
    for (const auto& o : g["objects"])
        if (o["name"] == name) return o;
    ADD_FAILURE() << "no item " << name << " in " << g.dump();
    return none;
}

bool has(const std::vector<std::string>& list, const std::string& v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

TEST(ObjectGroupTable, ThirtyOneGroupsEighteenPerSchemaInFixedOrder) {
    const auto defs = group_definitions();
    ASSERT_EQ(defs.size(), 31u);
    EXPECT_EQ(std::count_if(defs.begin(), defs.end(), [](const auto& d) { return d.per_schema; }), 18);
    // Per-schema groups come first, and only they read the schema; only databases reads the templates flag.
    for (std::size_t i = 0; i < defs.size(); ++i) {
        const std::string sql = defs[i].sql;
        EXPECT_EQ(defs[i].per_schema, i < 18) << defs[i].key;
        EXPECT_EQ(sql.find("{schema}") != std::string::npos, defs[i].per_schema) << defs[i].key;
        EXPECT_EQ(sql.find("{templates}") != std::string::npos, std::string(defs[i].key) == "databases");
        EXPECT_EQ(sql.find("regnamespace"), std::string::npos) << defs[i].key;
    }
    EXPECT_STREQ(defs[0].key, "tables");
    EXPECT_STREQ(defs[25].key, "pgAgentJobs");
    EXPECT_STREQ(defs[25].label, "pgAgent Jobs");
    EXPECT_STREQ(defs[30].key, "languages");
}

TEST(CatalogueCommandTable, NineCommandsRegisteredAsync) {
    for (const char* name : {"get_object_explorer", "get_schema_object_explorer", "get_object_group",
                             "load_completion_metadata", "load_object_metadata", "load_foreign_columns",
                             "get_schema_completions", "read_completion_cache", "write_completion_cache"}) {
        const auto* c = tazlo::app::dispatcher().find(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(c->mode, lib::Mode::Async) << name;
    }
}

TEST(ObjectGroupTable, ItemKeysInOrderAndAbsentWhenUnset) {
    EXPECT_EQ(lib::to_json(ObjectExplorerItem{"a", {}, {}, {}}).dump(), R"({"name":"a"})");
    EXPECT_EQ(lib::to_json(ObjectExplorerItem{"a", "b", true, true}).dump(),
              R"({"name":"a","label":"b","invalid":true,"disabled":true})");
    EXPECT_EQ(lib::to_json(ObjectExplorerGroup{"tables", "Tables", {}}).dump(),
              R"({"id":"tables","label":"Tables","objects":[]})");
}

class ObjectGroups : public ::testing::Test {
protected:
    void SetUp() override { TAZLO_REQUIRE_CATALOGUE(); }
};

TEST_F(ObjectGroups, PgAgentGroupOnlyWhereTheSchemaExists) {
    const auto with_agent = test::catalogue_profile("groups");
    Json all = must_call("get_object_explorer", with(with_agent));
    std::vector<std::string> expected;
    for (const auto& d : group_definitions()) expected.push_back(d.key);
    EXPECT_EQ(ids(all), expected);
    const Json& jobs = group(all, "pgAgentJobs");
    EXPECT_EQ(jobs["label"], "pgAgent Jobs");
    EXPECT_EQ(jobs["objects"].dump(), R"([{"name":"nightly"},{"name":"paused","disabled":true}])");

    const auto without = test::pg_profile("groups-plain");
    Json plain = must_call("get_object_explorer", with(without));
    expected.erase(std::find(expected.begin(), expected.end(), "pgAgentJobs"));
    EXPECT_EQ(ids(plain), expected);
    // Asked for alone, the missing schema is the server's error.
    auto one = test::call("get_object_group", with(without, {{"groupId", "pgAgentJobs"}}));
    ASSERT_FALSE(one.ok());
    EXPECT_EQ(one.message().rfind("ERROR: relation \"pgagent.pga_job\" does not exist", 0), 0u) << one.message();
    // The whole answer came from one pooled session, given back afterwards.
    EXPECT_EQ(db::pool::idle_count_of(without.id), 1u);
}

TEST_F(ObjectGroups, StatesLabelsAndWhatIsLeftOut) {
    Json all = must_call("get_object_explorer", with(test::catalogue_profile("states")));
    EXPECT_EQ(item(group(all, "indexes"), "dupes_v_idx").dump(), R"({"name":"dupes_v_idx","invalid":true})");
    EXPECT_EQ(item(group(all, "indexes"), "orders_pkey").dump(), R"({"name":"orders_pkey"})");
    EXPECT_EQ(item(group(all, "triggers"), "orders_audit").dump(),
              R"({"name":"orders_audit","label":"orders_audit on orders","disabled":true})");
    EXPECT_EQ(item(group(all, "triggers"), "orders_stamp").dump(),
              R"({"name":"orders_stamp","label":"orders_stamp on orders"})");
    EXPECT_EQ(item(group(all, "rules"), "customers_quiet")["disabled"], true);
    EXPECT_FALSE(item(group(all, "rules"), "customers_keep").contains("disabled"));
    EXPECT_FALSE(has(names(group(all, "rules")), "_RETURN"));
    const auto tables = names(group(all, "tables"));
    EXPECT_TRUE(has(tables, "measurements"));
    EXPECT_FALSE(has(tables, "measurements_2026"));
    EXPECT_EQ(names(group(all, "views")), std::vector<std::string>{"customer_names"});
    EXPECT_EQ(names(group(all, "materializedViews")), std::vector<std::string>{"order_counts"});
    // Composite types of tables are not types; the table's own composite "pair" is.
    EXPECT_EQ(names(group(all, "types")), (std::vector<std::string>{"floatrange", "mood", "pair", "positive"}));
    EXPECT_EQ(item(group(all, "functions"), "f")["label"], "f(a integer, OUT b integer, c integer)");
    EXPECT_EQ(item(group(all, "procedures"), "touch")["label"], "touch(IN x integer, INOUT y integer)");
    EXPECT_EQ(item(group(all, "aggregates"), "total")["label"], "total(integer)");
    EXPECT_EQ(item(group(all, "operators"), "===")["label"], "===(pair, pair)");
    EXPECT_EQ(item(group(all, "foreignTables"), "remote_items")["label"], "remote_items (other_pg)");
    EXPECT_EQ(item(group(all, "textSearchDictionaries"), "simple_dict")["label"], "simple_dict (simple)");
    EXPECT_TRUE(has(names(group(all, "collations")), "german"));
    EXPECT_TRUE(has(names(group(all, "textSearchConfigurations")), "simple_cfg"));
    EXPECT_EQ(item(group(all, "constraints"), "orders_id_positive")["label"], "orders_id_positive on orders");
    EXPECT_EQ(item(group(all, "subscriptions"), "orders_copy").dump(), R"({"name":"orders_copy","disabled":true})");
    EXPECT_EQ(item(group(all, "eventTriggers"), "note_ddl")["label"], "note_ddl on ddl_command_end");
    EXPECT_EQ(item(group(all, "foreignServers"), "other_pg")["label"], "other_pg (postgres_fdw)");
    EXPECT_TRUE(has(names(group(all, "publications")), "all_orders"));
    EXPECT_TRUE(has(names(group(all, "tablespaces")), "tazlo_space"));
    EXPECT_EQ(item(group(all, "extensions"), "postgres_fdw")["label"], "postgres_fdw 1.1");
    const auto schemas = names(group(all, "schemas"));
    for (const char* s : {"MySchema", "Sales Data", "O'Brien", "public"}) EXPECT_TRUE(has(schemas, s)) << s;
    EXPECT_FALSE(has(schemas, "information_schema"));
    EXPECT_FALSE(has(schemas, "pg_catalog"));
}

TEST_F(ObjectGroups, DatabasesCurrentFirstTemplatesOnRequest) {
    struct Case {
        std::optional<bool> show;
        bool listed;
    };
    for (const Case& c : {Case{std::nullopt, false}, Case{false, false}, Case{true, true}}) {
        auto profile = test::catalogue_profile("dbs");
        profile.show_template_databases = c.show;
        Json g = must_call("get_object_group", with(profile, {{"groupId", "databases"}}));
        ASSERT_FALSE(g["objects"].empty());
        EXPECT_EQ(g["objects"][0].dump(), R"j({"name":"tazlo_catalogue","label":"tazlo_catalogue (current)"})j");
        EXPECT_EQ(has(names(g), "tazlo_template_db"), c.listed);
        EXPECT_EQ(has(names(g), "template0"), c.listed);
        if (c.listed) EXPECT_EQ(item(g, "tazlo_template_db")["label"], "tazlo_template_db (template)");
        EXPECT_EQ(item(g, "tazlo_closed_db").dump(),
                  R"({"name":"tazlo_closed_db","label":"tazlo_closed_db","disabled":true})");
    }
}

// Quoted, blank-holding and non-ASCII schema names, as the owner asked for
// and as the session's current schema, also with backslash-escaping strings.
TEST_F(ObjectGroups, EverySchemaNameListsItsOwnTables) {
    struct Case {
        std::string schema;
        std::string search_path;  // as the start-up SQL writes it
        std::vector<std::string> tables;
    };
    const std::vector<Case> cases = {
        {"MySchema", R"("MySchema")", {"Orders"}},
        {"Sales Data", R"("Sales Data")", {"Q1 Figures"}},
        {"O'Brien", R"("O'Brien")", {"Kunden_ä"}},
        {"plain", "plain", {"Orders", "lower_only"}},
    };
    for (const auto& c : cases) {
        for (const char* strings : {"on", "off"}) {
            const std::string init =
                fmt::format("set standard_conforming_strings = {}; set search_path = {}", strings, c.search_path);
            const auto profile = test::catalogue_profile("schemas", init);
            Json owned = must_call("get_schema_object_explorer", with(profile, {{"owner", c.schema}}));
            ASSERT_EQ(owned.size(), 18u) << c.schema;
            EXPECT_EQ(names(group(owned, "tables")), c.tables) << c.schema << " strings " << strings;
            Json current = must_call("get_object_group", with(profile, {{"groupId", "tables"}}));
            EXPECT_EQ(names(current), c.tables) << c.schema << " as current, strings " << strings;
            Json all = must_call("get_object_explorer", with(profile));
            EXPECT_EQ(names(group(all, "tables")), c.tables) << c.schema;
        }
    }
}

TEST_F(ObjectGroups, OwnerIsDataNeverSql) {
    const auto profile = test::catalogue_profile("owner");
    // Names that are no schema: every group empty, none fails the call.
    for (const std::string& owner : std::vector<std::string>{"x' or true --", "public' --", "PUBLIC", "mysql", std::string("public\0x", 8),
                                    std::string("\xff\xfe"), std::string(300, 'a')}) {
        Json groups = must_call("get_schema_object_explorer", with(profile, {{"owner", owner}}));
        ASSERT_EQ(groups.size(), 18u);
        for (const auto& g : groups) EXPECT_TRUE(g["objects"].empty()) << owner << " " << g["id"];
    }
    Json pub = must_call("get_schema_object_explorer", with(profile, {{"owner", "public"}}));
    EXPECT_TRUE(has(names(group(pub, "tables")), "customers"));
}

TEST_F(ObjectGroups, UnknownGroupAndMissingArguments) {
    const auto profile = test::catalogue_profile("unknown");
    struct Case {
        const char* command;
        Json extra;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"get_object_group", {{"groupId", "Tables"}}, "Unknown object group: Tables"},
        {"get_object_group", {{"groupId", ""}}, "Unknown object group: "},
        {"get_object_group", Json::object(), "command get_object_group missing required key groupId"},
        {"get_schema_object_explorer", Json::object(), "command get_schema_object_explorer missing required key owner"},
    };
    for (const auto& c : cases) {
        auto r = test::call(c.command, with(profile, c.extra));
        ASSERT_FALSE(r.ok()) << c.command;
        EXPECT_EQ(r.message(), c.message);
    }
    auto r = test::call("get_object_explorer", Json::object());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "command get_object_explorer missing required key connection");
}

TEST_F(ObjectGroups, NoSessionFailsWithTheOpeningMessage) {
    auto profile = test::catalogue_profile("nosession");
    profile.port = "1";
    for (const char* command : {"get_object_explorer", "get_object_group", "get_schema_object_explorer"}) {
        auto r = test::call(command, with(profile, {{"groupId", "tables"}, {"owner", "public"}}));
        ASSERT_FALSE(r.ok()) << command;
        EXPECT_FALSE(r.message().empty());
    }
}

}  // namespace
}  // namespace tazlo::connection::commands
