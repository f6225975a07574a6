/*
 * Checks how server type names and text values are turned into what the interface shows, one table
 * of rows per conversion function. Most checks need no database: a row holds an input and the
 * exact text or category expected for it. The last test differs, because routine_arguments_sql
 * only builds an SQL expression, so it has to be run through psql on a cluster and is judged by
 * what the server prints.
 */
#include <gtest/gtest.h>

#include "db/sql/sql.h"
#include "support/fixtures.h"

namespace tazlo::db::sql {
namespace {

TEST(SqlTypes, CategoriesAndNames) {
    struct Case {
        const char* type;
        const char* base;
        const char* name;
    };
    // A leading underscore marks an array and the rest names its element, so "_int4" gives ARRAY
    // and "integer[]", and a lone "_" still gives "[]". Names are matched by exact case: "Int4" is
    // unknown, falls to OTHER and keeps its own spelling.
    const Case cases[] = {
        {"int4", "INTEGER", "integer"},
        {"_int4", "ARRAY", "integer[]"},
        {"_text", "ARRAY", "text[]"},
        {"oid", "INTEGER", "oid"},
        {"float8", "NUMBER", "double precision"},
        {"bpchar", "TEXT", "character"},
        {"varbit", "OTHER", "bit varying"},
        {"timestamptz", "TIMESTAMP", "timestamp with time zone"},
        {"timetz", "TIME", "time with time zone"},
        {"jsonb", "JSON", "jsonb"},
        {"tid", "ROWID", "tid"},
        {"Int4", "OTHER", "Int4"},
        {"", "OTHER", ""},
        {"_", "ARRAY", "[]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base_type(c.type), c.base) << c.type;
        EXPECT_EQ(type_name(c.type), c.name) << c.type;
    }
}

TEST(SqlTypes, IsoForm) {
    struct Case {
        const char* type;
        const char* value;
        const char* want;
    };
    // An empty result means the value has no ISO form here. The offset is always written with
    // minutes, so "+02" becomes "+02:00", while fractions keep their digits. A missing seconds
    // part, a BC date or a "T" already in place is refused.
    const Case cases[] = {
        {"date", "2024-05-01", "2024-05-01"},
        {"date", "2024-05-01 BC", ""},
        {"timestamptz", "2024-05-01 10:20:30+02", "2024-05-01T10:20:30+02:00"},
        {"timestamptz", "2024-05-01 10:20:30.5+05:30", "2024-05-01T10:20:30.5+05:30"},
        {"timestamptz", "2024-05-01 10:20:30.123-08", "2024-05-01T10:20:30.123-08:00"},
        {"timestamp", "2024-05-01 10:20:30", "2024-05-01T10:20:30"},
        {"timestamp", "2024-05-01 10:20", ""},
        {"timestamp", "2024-05-01T10:20:30", ""},
        {"text", "2024-05-01", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(iso_of(c.type, c.value), c.want) << c.type << " " << c.value;
}

TEST(SqlTypes, ByteaHex) {
    using Bytes = std::vector<std::uint8_t>;
    EXPECT_EQ(bytea_bytes("\\x"), Bytes{});
    EXPECT_EQ(bytea_bytes("\\x00fFa1"), (Bytes{0x00, 0xff, 0xa1}));
    // The prefix is exactly a backslash and a small x, followed by whole pairs of hex digits. An
    // odd digit count, a non-hex letter or a blank gives no value, unlike a bare prefix, which
    // gives zero bytes.
    const char* bad[] = {"", "x00", "\\X00", "\\x0", "\\x0g", "\\x 0"};
    for (const char* b : bad) EXPECT_FALSE(bytea_bytes(b).has_value()) << b;
}

// The expression runs on the server against routines whose argument types
// are qualified with their own schema and with another one.
TEST(SqlTypes, RoutineArgumentsOnServer) {
    TAZLO_REQUIRE_PG();
    const std::string expr = routine_arguments_sql("p.oid", "n.nspname");
    // Dropping the schemas first lets the test run again after a run that broke off, and the
    // raised message level keeps the drop notices down.
    const std::string out = test::psql(
        "set client_min_messages = warning; drop schema if exists s cascade; drop schema if exists \"Odd.S\" cascade; drop schema if exists o cascade;\n"
        "create schema s; create schema \"Odd.S\"; create schema o;\n"
        "create type s.t as (x int); create type o.t as (x int); create type \"Odd.S\".t as (x int);\n"
        "create procedure s.p1(in a s.t, b integer) language sql as 'select 1';\n"
        "create function s.f2(a o.t, inout b int) language sql as 'select 1';\n"
        "create function \"Odd.S\".f3(a \"Odd.S\".t, b s.t) returns int language sql as 'select 1';\n"
        "select p.proname || '=' || " + expr +
        " from pg_proc p join pg_namespace n on n.oid = p.pronamespace"
        " where n.nspname in ('s', 'Odd.S') order by p.proname;\n"
        "drop schema s cascade; drop schema \"Odd.S\" cascade; drop schema o cascade;");
    // A type in the routine's own schema loses its qualifier and one from elsewhere keeps it:
    // `"Odd.S".t` is plain `t` for f3, but `s.t` stays. IN is left out and INOUT is written.
    EXPECT_EQ(out, "f2=a o.t, INOUT b integer\nf3=a t, b s.t\np1=a t, b integer");
}

}  // namespace
}  // namespace tazlo::db::sql
