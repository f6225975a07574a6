/*
 * Feeds SQL texts to check_query and compares the statement it hands back with the text that
 * should be sent, where an empty expectation means refusal. The table covers what may stand before
 * the first word, how the end is trimmed, and names that are refused even inside quotes. The other
 * checks cover the statement's kind, the explain wrapper and the server name.
 */
#include "mcp/read_only.h"

#include <gtest/gtest.h>

#include "mcp/server.h"

namespace tazlo::mcp::read_only {
namespace {

// What is sent (empty when refused), read by the server's own rules.
TEST(McpReadOnly, FirstTokenAndRefusals) {
    struct Case {
        const char* sql;
        const char* sent;
    } cases[] = {
        {"select 1;;;", "select 1"},
        {"  SELECT 1 ; ", "SELECT 1 "},
        {"-- note\r\nwith a as (select 1) table a", "with a as (select 1) table a"},
        {"/* a /* nested */ still */ values (1)", "values (1)"},
        {"\f\tshow work_mem", "show work_mem"},
        {"-- ends at CR\rdelete from t", ""},
        {"/* unterminated select 1", ""},
        {"\vselect 1", ""},
        {"\xc2\xa0select 1", ""},
        {"selectx from t", ""},
        {"select$1", ""},
        {"( /* c */ (select 1))", "( /* c */ (select 1))"},
        {"(show work_mem)", ""},
        {"(delete from t)", ""},
        {"select pg_catalog.PG_TERMINATE_BACKEND(1)", ""},
        {"select \"pg_advisory_xact_lock\"(1)", ""},
        {"select * from dblink('x', 'y') as t(a int)", ""},
        {"select u&\"x\"", ""},
        {"select 'pg_stat_reset'", ""},
        {"select my_set_config_value()", "select my_set_config_value()"},
        {"select pg_sleep(1)", "select pg_sleep(1)"},
    };
    for (const auto& c : cases) {
        auto r = check_query(c.sql);
        EXPECT_EQ(r.statement ? r.statement->text : "", c.sent) << c.sql;
        // A result carries either a statement or a refusal text, never both and never neither.
        EXPECT_EQ(r.statement.has_value(), r.refusal.empty()) << c.sql;
    }
    EXPECT_EQ(check_query("show x").statement->kind, Kind::Show);
    EXPECT_EQ(check_query("explain select 1").statement->kind, Kind::Explain);
    // The comment and the semicolon go before "explain " is put in front; a delete passes here,
    // though check_query refuses one.
    EXPECT_EQ(check_explained("-- c\n delete from t;").statement->text, "explain delete from t");
}

TEST(McpReadOnly, ServerName) {
    EXPECT_EQ(server_name("Sales DB (EU)"), "tazlo-sales-db--eu-");
    EXPECT_EQ(server_name(""), "tazlo-");
    // The accented letter takes two bytes but gives one dash, so replacement goes by character.
    EXPECT_EQ(server_name("Caf\xc3\xa9 \xe2\x84\xaa"), "tazlo-caf--k");
}

}  // namespace
}  // namespace tazlo::mcp::read_only
