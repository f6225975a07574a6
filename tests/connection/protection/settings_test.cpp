// Which connections the core holds read-only: read from the preferences
// document in the layers the interface uses.
#include <gtest/gtest.h>

#include "connection/protection/protection.h"

namespace tazlo::connection::protection {
namespace {

TEST(ProtectionSettings, LayersDecideAsTheInterfaceDoes) {
    struct Case {
        const char* name;
        const char* doc;
        const char* id;
        bool locked;
    };
    const Case cases[] = {
        {"production and read-only", R"({"connections":{"c":{"connection.environment":"production",
            "security.production.readOnly":true}}})", "c", true},
        {"another database of it", R"({"connections":{"c":{"connection.environment":"production",
            "security.production.readOnly":true}}})", "c#db:sales", true},
        {"another connection", R"({"connections":{"c":{"connection.environment":"production",
            "security.production.readOnly":true}}})", "d", false},
        {"read-only off", R"({"connections":{"c":{"connection.environment":"production"}}})", "c", false},
        {"read-only from the user layer", R"({"user":{"security.production.readOnly":true},
            "connections":{"c":{"connection.environment":"production"}}})", "c", true},
        {"the connection layer wins", R"({"user":{"security.production.readOnly":true},
            "connections":{"c":{"connection.environment":"production","security.production.readOnly":false}}})", "c", false},
        {"the chosen workspace", R"({"user":{"general.startup.workspace":" w "},
            "workspaces":{"w":{"security.production.readOnly":true},"default":{}},
            "connections":{"c":{"connection.environment":"production"}}})", "c", true},
        {"another workspace", R"({"workspaces":{"w":{"security.production.readOnly":true}},
            "connections":{"c":{"connection.environment":"production"}}})", "c", false},
        {"not classified", R"({"user":{"security.production.readOnly":true}})", "c", false},
        {"UAT, production only", R"({"user":{"security.production.readOnly":true},
            "connections":{"c":{"connection.environment":"uat"}}})", "c", false},
        {"UAT with production and UAT", R"({"user":{"security.production.readOnly":true,
            "security.protectedEnvironments":"productionUat"},"connections":{"c":{"connection.environment":"uat"}}})", "c", true},
        {"every classified one", R"({"user":{"security.production.readOnly":true,
            "security.protectedEnvironments":"all"},"connections":{"c":{"connection.environment":"test"}}})", "c", true},
        {"a file from before the layers", R"({"security.production.readOnly":true})", "c", false},
        {"read-only as text is not a boolean", R"({"connections":{"c":{"connection.environment":"production",
            "security.production.readOnly":"true"}}})", "c", false},
        {"not an object", R"([1,2])", "c", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_only_until_unlocked(Json::parse(c.doc), c.id), c.locked);
    }
}

TEST(ProtectionUnlocks, TokenHoldsForItsLoginUntilItEnds) {
    model::Connection c;
    c.id = "unlock-test";
    c.type = "Basic";
    c.hostname = "db.example";
    c.database = "Sales";
    c.username = "ann";
    EXPECT_FALSE(holds_unlock(c, ""));
    const std::string token = unlock(c);
    EXPECT_EQ(token.size(), 32u);
    EXPECT_TRUE(holds_unlock(c, token));
    EXPECT_EQ(unlock(c), token) << "the same login keeps its token";
    EXPECT_FALSE(holds_unlock(c, token + "0"));

    model::Connection other_db = c;
    other_db.database = "sales";  // another database (names are case-sensitive)
    EXPECT_FALSE(holds_unlock(other_db, token));
    model::Connection other_id = c;
    other_id.id = "unlock-test-2";
    EXPECT_FALSE(holds_unlock(other_id, token));

    model::Connection window = c;
    window.id = "unlock-test#db:x";
    const std::string second = unlock(window);
    EXPECT_NE(second, token);
    end_unlocks("unlock-test");
    EXPECT_FALSE(holds_unlock(c, token));
    EXPECT_FALSE(holds_unlock(window, second)) << "Log Off of the connection ends its other databases' unlocks";
}

}  // namespace
}  // namespace tazlo::connection::protection
