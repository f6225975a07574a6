// Metric queries against the fixture cluster: the one-query and read-only
// refusals, the cap, typed binds sent as parameters, the time limit, and the
// pooled session left idle outside a transaction whatever happened.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>

#include "dashboard/dashboard.h"
#include "db/pool/pool.h"
#include "db/route/freezable_relay.h"
#include "support/commands.h"
#include "support/fixtures.h"

namespace tazlo::dashboard {
namespace {

using test::call;

Json one(Json b) {
    Json a = Json::array();
    a.push_back(std::move(b));
    return a;
}

// The value is a string for every kind, numbers and dates included; checking and typing it is the
// job of the code under test.
Json tb(const std::string& name, const std::string& kind, const std::string& value) {
    return {{"name", name}, {"kind", kind}, {"value", value}};
}

bool has_locale(const std::string& name) {
    // A failed popen answers false, the same as a locale that is not installed, so the caller
    // skips its case instead of failing.
    FILE* p = ::popen("locale -a 2>/dev/null", "r");
    if (!p) return false;
    std::string all;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) all += buf;
    ::pclose(p);
    // The newline makes the name end its line, so a variant with a suffix after it does not count.
    return all.find(name + "\n") != std::string::npos;
}

// Both helpers work from profile_: args sends it as the connection and expect_idle_session looks
// up the pool by its id. A test that replaces or edits the profile must do so before the call, or
// the two would speak of different sessions. GoogleTest builds a new fixture for each test, so
// such edits do not carry over.
class MetricQuery : public ::testing::Test {
protected:
    void SetUp() override {
        TAZLO_REQUIRE_PG();
        profile_ = test::pg_profile("metric");
    }
    // An absent max_rows leaves the key out of the request, which is how the default cap is
    // reached. That is not the same as 0, which is sent and lifts the cap.
    Json args(const std::string& sql, Json binds = Json::array(), std::optional<std::uint64_t> max_rows = {},
              std::uint64_t timeout = 30) const {
        Json a = {{"connection", connection::model::to_json(profile_)},
                  {"sql", sql},
                  {"binds", std::move(binds)},
                  {"timeoutSeconds", timeout}};
        if (max_rows) a["maxRows"] = *max_rows;
        return a;
    }
    // The pooled session of the profile is idle, outside any transaction,
    // with no statement limit of ours left behind.
    void expect_idle_session() const {
        // Exactly one: none would mean the session was not given back, two that a call opened
        // another beside it.
        EXPECT_EQ(db::pool::idle_count_of(profile_.id), 1u);
        auto state = db::pool::with_pooled(profile_, true, [](db::conn::DbConn& c) -> Result<std::string> {
            // Asked from the protocol state before any statement is sent, since in an aborted
            // transaction the server would reject the SHOW and hide the real cause.
            auto [open, aborted] = c.protocol_transaction_state();
            if (open || aborted) return fail("inside a transaction");
            auto ro = c.scalar("show transaction_read_only");
            if (!ro) return std::move(ro).error();
            return ro->value_or("");
        });
        ASSERT_TRUE(state.ok()) << state.message();
        // Metric queries run read-only, so "off" shows that the mode ended with their transaction
        // and does not reach the next user of the session.
        EXPECT_EQ(*state, "off");
    }
    connection::model::Connection profile_;
};

// An empty error marks a success case, and then rows must be set because the loop dereferences it.
// Failure cases leave rows and first empty.
struct Case {
    const char* what;
    std::string sql;
    // The rules the cases pin down: a number is trimmed and checked, an empty value becomes a NULL
    // of its kind, and a date with a blank or a T after the day becomes a timestamp. Text keeps
    // its blanks, and an unknown kind such as region is taken as text. Names match without regard
    // to case, so of a and A the later one wins.
    Json binds;
    std::optional<std::uint64_t> max_rows;
    // Success: rows, truncated, first cell; failure: the message.
    std::optional<std::size_t> rows;
    bool truncated = false;
    std::optional<std::string> first;
    std::string error = {};  // a prefix of the failure message
};

TEST_F(MetricQuery, EdgeCases) {
    // Dropping first clears what an interrupted run left behind. The two rows are what the refused
    // writes below must leave untouched.
    test::psql("drop table if exists metric_t; create table metric_t (x int); insert into metric_t values (1), (2)");
    const Json none = Json::array();
    // Truncation shows in the pair around a cap of 5: five rows answer 5 and false, six answer 5
    // and true. The large caps sit at the edges of 32 and 64 bits, where cap plus one could
    // overflow; with six rows none of them may truncate. The two DML CTEs fail with different
    // server messages because a capped query goes through a cursor, which rejects them by itself,
    // while cap 0 meets the read-only transaction.
    const Case cases[] = {
        {"cap absent answers 200 of 201", "select g from generate_series(1, 300) g", none, {}, 200, true, "1"},
        {"cap 0 answers every row", "select g from generate_series(1, 300) g", none, 0, 300, false, "1"},
        {"exactly the cap", "select g from generate_series(1, 5) g", none, 5, 5, false, "1"},
        {"one over the cap", "select g from generate_series(1, 6) g", none, 5, 5, true, "1"},
        {"the largest cap", "select g from generate_series(1, 6) g", none, UINT64_MAX, 6, false, "1"},
        {"a cap of 2^63-1", "select g from generate_series(1, 6) g", none, INT64_MAX, 6, false, "1"},
        {"a cap past 32 bits", "select g from generate_series(1, 6) g", none, 2147483648u, 6, false, "1"},
        {"the last 32-bit cap", "select g from generate_series(1, 6) g", none, 2147483646u, 6, false, "1"},
        {"two statements", "select 1; select 2", none, {}, {}, false, {}, kNotOneQuery},
        {"one statement with its semicolon", "select 1;", none, {}, 1, false, "1"},
        {"a comment, then WITH", "-- leading\nwith x as (select 1) select * from x", none, {}, 1, false, "1"},
        {"EXPLAIN", "explain select 1", none, {}, {}, false, {}, kNotAQuery},
        {"UPDATE", "update metric_t set x = 0", none, {}, {}, false, {}, kNotAQuery},
        {"no word at all", "(", none, {}, {}, false, {}, kNotAQuery},
        {"a DML CTE fails on the server", "with d as (delete from metric_t returning x) select count(*) from d", none,
         0, {}, false, {}, "in a read-only transaction"},
        {"a DML CTE under the cap", "with d as (delete from metric_t returning x) select count(*) from d", none,
         {}, {}, false, {}, "DECLARE CURSOR must not contain data-modifying statements"},
        {"a number with blanks", "select :x::text", Json::array({tb("x", "number", " 12.5 ")}), {}, 1, false, "12.5"},
        {"a number in E form", "select :x", Json::array({tb("x", "number", "1e3")}), {}, 1, false, "1000"},
        {"a number with a comma", "select :x", Json::array({tb("x", "number", "12,5")}), {}, {}, false, {},
         ":x must be a number, not 12,5."},
        {"NaN is no number", "select :x", Json::array({tb("x", "number", "NaN")}), {}, {}, false, {},
         ":x must be a number, not NaN."},
        {"a checked number never reaches the text unchecked", "select :x",
         Json::array({tb("x", "number", "1); drop table metric_t; --")}), {}, {}, false, {},
         ":x must be a number, not 1); drop table metric_t; --."},
        {"an empty number is NULL", "select :x is null and pg_typeof(:x) = 'numeric'::regtype",
         Json::array({tb("x", "number", "")}), {}, 1, false, "t"},
        {"a date", "select pg_typeof(:d)::text || ' ' || :d", Json::array({tb("d", "date", "2024-01-31")}), {}, 1,
         false, "date 2024-01-31"},
        {"a blank makes a timestamp", "select pg_typeof(:d)::text", Json::array({tb("d", "date", "2024-01-31 10:00")}),
         {}, 1, false, "timestamp without time zone"},
        {"a capital T makes a timestamp", "select :d::text", Json::array({tb("d", "date", "2024-01-31T10:00")}), {},
         1, false, "2024-01-31 10:00:00"},
        {"an empty date is NULL", "select pg_typeof(:d)::text || coalesce(:d::text, '-')",
         Json::array({tb("d", "date", "")}), {}, 1, false, "date-"},
        {"a text with a quote", "select :t", Json::array({tb("t", "text", "O'Brien")}), {}, 1, false, "O'Brien"},
        {"an empty text is NULL", "select coalesce(:t, 'null')", Json::array({tb("t", "text", "")}), {}, 1, false,
         "null"},
        {"blanks stay", "select '[' || :t || ']'", Json::array({tb("t", "text", "  ")}), {}, 1, false, "[  ]"},
        {"a text the server cannot type", "select :r is null", Json::array({tb("r", "region", "north")}), {}, 1,
         false, "f"},
        {"an unused bind is left out", "select 1", Json::array({tb("r", "text", "x")}), {}, 1, false, "1"},
        {"a later bind of one name wins", "select :a",
         Json::array({tb("a", "text", "first"), tb("A", "text", "second")}), {}, 1, false, "second"},
        {"a bind inside a literal stays", "select ':a'", Json::array({tb("a", "text", "x")}), {}, 1, false, ":a"},
        {"the array form of a bind", "select :a", Json::array({Json::array({"a", "text", "arr"})}), {}, 1, false,
         "arr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = call("dashboard_query", args(c.sql, c.binds, c.max_rows));
        if (!c.error.empty()) {
            ASSERT_FALSE(r.ok());
            // Found anywhere in the message, since server errors put their own words around the
            // expected part.
            EXPECT_NE(r.message().find(c.error), std::string::npos) << r.message();
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.message();
        EXPECT_EQ((*r)["rows"].size(), *c.rows);
        EXPECT_EQ((*r)["truncated"], c.truncated);
        if (c.first) {
            // Cells arrive as the server's text, so an integer compares as "1" and a boolean as
            // "t".
            EXPECT_EQ((*r)["rows"][0][0], *c.first);
        }
    }
    // Still two rows: neither the UPDATE nor the deleting CTEs took effect.
    EXPECT_EQ(test::psql("select count(*) from metric_t"), "2");
    expect_idle_session();
    test::psql("drop table metric_t");
}

TEST_F(MetricQuery, AnswerShapeAndKinds) {
    auto r = call("dashboard_query",
                  args("select 1.5::numeric as n, 2::int8 as i, now() as t, current_date as d, 3::money as m, "
                       "1::oid as o, interval '1 day' as iv, true as b, null::text as z"));
    ASSERT_TRUE(r.ok()) << r.message();
    // Collected in iteration order, so the order of the keys is checked along with their names.
    std::vector<std::string> keys;
    for (auto it = r->begin(); it != r->end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"columns", "kinds", "rows", "truncated", "elapsedMs"}));
    EXPECT_EQ((*r)["columns"], Json::array({"n", "i", "t", "d", "m", "o", "iv", "b", "z"}));
    // Only some types get a kind of their own: numeric and int8 are numbers, timestamptz and date
    // are dates. Money and oid look numeric but count as text, as do interval and boolean.
    EXPECT_EQ((*r)["kinds"], Json::array({"number", "number", "date", "date", "text", "text", "text", "text", "text"}));
    // Index 8 is column z: SQL NULL must come as JSON null, not as an empty string.
    EXPECT_TRUE((*r)["rows"][0][8].is_null());
    EXPECT_TRUE((*r)["elapsedMs"].is_number_unsigned());
}

TEST_F(MetricQuery, TimeLimits) {
    // 3000000 s is 3000000000 ms, above the largest value the server setting takes, so it is held
    // at 2147483647 ms.
    auto r = call("dashboard_query", args("select current_setting('statement_timeout')", Json::array(), {}, 3000000));
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ((*r)["rows"][0][0], "2147483647ms");
    // Zero is raised to one second, because PostgreSQL reads a statement_timeout of 0 as no limit
    // at all.
    r = call("dashboard_query", args("select current_setting('statement_timeout')", Json::array(), {}, 0));
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ((*r)["rows"][0][0], "1s");
    EXPECT_EQ(timeout_ms_of(0), 1000u);

    // Recognised by its SQLSTATE, so the server's language does not matter.
    for (const char* init : {"", "set lc_messages = 'C'", "set lc_messages = 'de_DE.UTF-8'"}) {
        SCOPED_TRACE(init);
        // A fresh profile for each round, with init_sql set before the call, since start-up SQL
        // takes effect when a session is opened.
        profile_ = test::pg_profile("metric-limit");
        profile_.init_sql = init;
        // The setting says de_DE.UTF-8 but locale -a lists it as de_DE.utf8, hence the two
        // spellings.
        if (std::string(init).find("de_DE") != std::string::npos && !has_locale("de_DE.utf8"))
            continue;  // no German locale on this machine (scripts/test makes one)
        // Sleeps well past the one-second limit, so the query cannot finish first.
        r = call("dashboard_query", args("select pg_sleep(3)", Json::array(), {}, 1));
        // rfind with position 0 below tests only the start of the message; the server's own text
        // follows after the line break.
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.message().rfind("Stopped after the time limit of 1 s (Preferences \u203a Data \u203a Dashboards).\n", 0),
                  0u)
            << r.message();
        // the translated server text no longer names the statement timeout in English
        if (std::string(init).find("de_DE") != std::string::npos) EXPECT_EQ(r.message().find("statement timeout"), std::string::npos) << r.message();
        expect_idle_session();
    }
}

TEST_F(MetricQuery, FailuresLeaveTheSessionIdle) {
    // The failures come at different stages. A missing table is found before anything runs, while
    // the last query fails only when its rows are computed: for g = 1 the divisor g - 1 is 0.
    for (const char* sql : {"select 1/0", "select * from no_such_table", "with d as (insert into x values (1)) select 1",
                            "select pg_sleep(0) from generate_series(1, 2) g where g::text::int > 1 / (g - 1)"}) {
        SCOPED_TRACE(sql);
        EXPECT_FALSE(call("dashboard_query", args(sql)).ok());
        expect_idle_session();
    }
}

// With standard_conforming_strings off from the profile's start-up SQL a
// value with ' and \ still matches only itself: it never enters the text.
TEST_F(MetricQuery, TextValuesWithoutConformingStrings) {
    profile_.init_sql = "set standard_conforming_strings = off";
    for (const char* value : {"it's \\ x", "\\' or 1=1 --", "\\", "'; select 2; --"}) {
        SCOPED_TRACE(value);
        // The value is sent back and also compared with three rows. If it were pasted into the
        // text, "\' or 1=1 --" could match every row instead of none. The stored row is
        // dollar-quoted, so its backslash reads the same with the setting off.
        auto r = call("dashboard_query",
                      args("select :v, (select count(*) from (values ($$it's \\ x$$), ('other'), ('')) t(x) "
                           "where x = :v)",
                           Json::array({tb("v", "text", value)})));
        ASSERT_TRUE(r.ok()) << r.message();
        EXPECT_EQ((*r)["rows"][0][0], value);
        // Only the first value equals a stored row, so it counts 1 and the others 0.
        EXPECT_EQ((*r)["rows"][0][1], std::string(value) == "it's \\ x" ? "1" : "0");
    }
}

TEST_F(MetricQuery, HostileInput) {
    // NUL in the text or a value is refused before anything is sent.
    auto r = call("dashboard_query", args(std::string("select 1\0 drop table x", 23)));
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.message().find("NUL"), std::string::npos) << r.message();
    r = call("dashboard_query", args("select :t", one(tb("t", "text", std::string("a\0b", 3)))));
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.message().find("NUL"), std::string::npos) << r.message();
    // Bytes that are not UTF-8 fail on the server with its message.
    r = call("dashboard_query", args("select :t", Json::array({tb("t", "text", "\xff\xfe")})));
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.message().find("UTF8"), std::string::npos) << r.message();
    // Deep nesting: the server's answer, no crash.
    const std::string deep = "select " + std::string(20000, '(') + "1" + std::string(20000, ')');
    r = call("dashboard_query", args(deep));
    EXPECT_FALSE(r.ok());
    // An empty array wrapped 200 times over stands in for the list of binds. Its one element is
    // again an array and not a name, kind and value, so the read has to fail cleanly.
    Json nested = Json::array();
    for (int i = 0; i < 200; ++i) nested = Json::array({nested});
    r = call("dashboard_query", args("select 1", nested));
    EXPECT_FALSE(r.ok());
    // The array form of a bind needs all three parts; here the value is missing.
    r = call("dashboard_query", args("select 1", Json::array({Json::array({"a", "text"})})));
    EXPECT_FALSE(r.ok());
    expect_idle_session();
}

// A frozen server holds up only its own call: no lock is held meanwhile.
TEST_F(MetricQuery, FrozenServerHoldsOnlyItsOwnCall) {
    // The relay sits between this profile and the real server, so freezing it stalls this one
    // connection while profile_ still reaches the server directly.
    auto relay = std::make_unique<db::route::testing::FreezableRelay>(
        static_cast<std::uint16_t>(std::stoi(test::pg()->port)));
    auto frozen = test::pg_profile("metric-frozen");
    frozen.hostname = "127.0.0.1";
    frozen.port = std::to_string(relay->port());
    frozen.ssl_mode = "disable";
    Json a = args("select 1");
    a["connection"] = connection::model::to_json(frozen);
    // Has to succeed before the freeze, so that the later stall can only come from the relay.
    ASSERT_TRUE(call("dashboard_query", a).ok());
    relay->freeze();
    // Takes its own copy of the request and needs launch::async: a deferred call would not start
    // until get, and wait_for would never report a timeout.
    auto late = std::async(std::launch::async, [a] { return call("dashboard_query", a); });
    // Still waiting after 300 ms confirms that the call is really stuck before the healthy one
    // starts.
    ASSERT_EQ(late.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    auto healthy = std::async(std::launch::async, [&] { return call("dashboard_query", args("select 2")); });
    ASSERT_EQ(healthy.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "held up by the frozen call";
    EXPECT_TRUE(healthy.get().ok());
    // The relay goes before late.get(), so the stuck call loses its connection and ends with an
    // error instead of keeping the test waiting.
    relay.reset();
    EXPECT_FALSE(late.get().ok());
}

TEST(DashboardUser, FromTheEnvironment) {
    // USERNAME comes before USER, an empty USERNAME counts as unset, and with neither set the
    // answer is an empty string, not a failure.
    struct Env {
        const char* username;
        const char* user;
        const char* expected;
    } cases[] = {{"ann", "bob", "ann"}, {"", "bob", "bob"}, {nullptr, "bob", "bob"}, {nullptr, nullptr, ""}};
    // Copied into strings before the loop, as setenv and unsetenv may invalidate what the
    // environment held. The variables belong to the whole process, so later tests would otherwise
    // see the last case.
    const std::string old_username = test::env("USERNAME"), old_user = test::env("USER");
    for (const auto& c : cases) {
        c.username ? ::setenv("USERNAME", c.username, 1) : ::unsetenv("USERNAME");
        c.user ? ::setenv("USER", c.user, 1) : ::unsetenv("USER");
        auto r = call("dashboard_user", Json::object());
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(*r, c.expected);
    }
    ::setenv("USERNAME", old_username.c_str(), 1);
    if (old_username.empty()) ::unsetenv("USERNAME");
    ::setenv("USER", old_user.c_str(), 1);
}

}  // namespace
}  // namespace tazlo::dashboard
