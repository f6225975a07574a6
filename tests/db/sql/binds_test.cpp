#include <gtest/gtest.h>

#include "db/sql/sql.h"

namespace tazlo::db::sql {
namespace {

TEST(SqlBinds, ReplaceBinds) {
    const BindMap map = {{"id", "42"}, {"::Name", "'x'"}, {"\xc3\xa9t\xc3\xa9", "7"}};
    struct Case {
        const char* text;
        const char* want;
    };
    const Case cases[] = {
        {"select :id, :ID", "select 42, 42"},
        {"select x::int, :id::text", "select x::int, 42::text"},
        {"select :idx, :id", "select :idx, 42"},
        {"select ':id', \":id\", $$ :id $$ -- :id\n, :id", "select ':id', \":id\", $$ :id $$ -- :id\n, 42"},
        {"/* :id */ :id", "/* :id */ 42"},
        {"select :1, :id1, :_", "select :1, :id1, :_"},
        {"select :", "select :"},
        {"select :name", "select 'x'"},
        {"select :\xc3\xa9t\xc3\xa9", "select 7"},
        {"select :", "select :"},
        {"a := :id", "a := 42"},
        {"select :::id", "select :::id"},
        {"select E':id\\' :id' || :id", "select E':id\\' :id' || 42"},
        {"no colon here", "no colon here"},
    };
    for (const auto& c : cases) EXPECT_EQ(replace_binds(c.text, map), c.want) << c.text;
    // Values are inserted as they stand and not scanned again.
    EXPECT_EQ(replace_binds(":a :b", {{"a", ":b"}, {"b", "1"}}), ":b 1");
    EXPECT_EQ(replace_binds("select :id", {}), "select :id");
}

TEST(SqlBinds, SubstituteBinds) {
    const BindMap map = {{"name", "O'Brien"}, {"n", "12"}, {"none", ""}, {"path", "C:\\x"}};
    struct Case {
        const char* text;
        const char* want;
    };
    const Case cases[] = {
        {"select :name", "select 'O''Brien'"},
        {"select :n + 1", "select '12' + 1"},
        {"select :none", "select NULL"},
        {"select :path", "select E'C:\\\\x'"},
        {"select ':name'", "select ':name'"},
    };
    for (const auto& c : cases) EXPECT_EQ(substitute_binds(c.text, map), c.want) << c.text;
}

}  // namespace
}  // namespace tazlo::db::sql
