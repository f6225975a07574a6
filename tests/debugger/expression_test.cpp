// Variables of a watched expression become bound parameters.
#include <gtest/gtest.h>

#include "debugger/expression.h"

namespace tazlo::debugger::test {

namespace {
// The type of each variable becomes the cast of its parameter, and a missing value is bound as
// null. "Note" has a capital so that quoted and unquoted spellings can be told apart.
const std::vector<Variable> kVars = {
    {"a", "parameter", "3", "integer"},
    {"Note", "local", "it's", "text"},
    {"x", "local", std::nullopt, "numeric(12,2)"},
};
}  // namespace

TEST(DebugExpression, VariablesBecomeBoundParametersElsewhereTheTextStays) {
    struct Case {
        const char* expression;
        const char* sql;
        std::vector<std::optional<std::string>> params;
    };
    // Parameters are numbered by first use and shared, so `A + a` binds one value. Unquoted names
    // match in any case, quoted ones exactly. Names after a dot, before a parenthesis or after
    // `::` are left alone. A comment becomes a blank; otherwise a trailing `--` would hide the
    // closing `)::text`.
    const Case cases[] = {
        {"a * 100", "select (($1::integer) * 100)::text", {"3"}},
        {"A + a", "select (($1::integer) + ($1::integer))::text", {"3"}},
        {"note || x", "select (($1::text) || ($2::numeric(12,2)))::text", {"it's", std::nullopt}},
        {"\"Note\" || \"note\"", "select (($1::text) || \"note\")::text", {"it's"}},
        {"'a' || E'\\'a' || $$a$$ -- a\n", "select ('a' || E'\\'a' || $$a$$  \n)::text", {}},
        {"t.a + a(1) + x::a /* a */", "select (t.a + a(1) + ($1::numeric(12,2))::a  )::text", {std::nullopt}},
        // one statement only: the server refuses the rest
        {"a); drop table t; --", "select (($1::integer)); drop table t;  )::text", {"3"}},
    };
    for (const auto& c : cases) {
        auto b = bind_variables(c.expression, kVars);
        ASSERT_TRUE(b) << c.expression;
        EXPECT_EQ(b->sql, c.sql) << c.expression;
        EXPECT_EQ(b->params, c.params) << c.expression;
    }
    EXPECT_FALSE(bind_variables(" \n", kVars));
}

}  // namespace tazlo::debugger::test
