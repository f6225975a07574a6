// The interface sorts statements into kinds from the same table of cases:
// a `query` is exactly what runs read-only here, so auto-commit off opens no
// transaction for it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "db/sql/sql.h"
#include "lib/json.h"

namespace tazlo::db::sql {
namespace {

TEST(SqlClassify, SharedStatementKinds) {
    std::ifstream in(std::string(TAZLO_SOURCE_DIR) + "/tests/corpus/statement_kinds.json");
    ASSERT_TRUE(in.good());
    std::stringstream text;
    text << in.rdbuf();
    const Json cases = Json::parse(text.str());
    ASSERT_GT(cases.size(), 10u);
    for (const auto& c : cases) {
        const std::string sql = c.at("sql").get<std::string>();
        const std::string effect = to_string(transaction_effect(sql));
        EXPECT_EQ(effect, c.at("effect").get<std::string>()) << sql;
        EXPECT_EQ(effect == "ReadOnly", c.at("kind").get<std::string>() == "query") << sql;
    }
}

}  // namespace
}  // namespace tazlo::db::sql
