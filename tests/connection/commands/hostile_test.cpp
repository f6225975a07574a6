// Commands against the fixture cluster given input meant to break them.
#include <gtest/gtest.h>

#include "support/commands.h"
#include "support/fixtures.h"

namespace tazlo::connection::commands {
namespace {

using test::call;
using test::must_call;

class HostileInput : public ::testing::Test {
protected:
    void SetUp() override {
        TAZLO_REQUIRE_PG();
        profile_ = test::pg_profile("hostile");
        test::set_session_settings(profile_.id, true);
        table_ = "h_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++);
        test::psql("drop table if exists " + table_ + "; create table " + table_ + " (name text)");
        test::psql("insert into " + table_ + " values ('a'), ('b'), ('c')");
    }
    void TearDown() override {
        if (!test::pg()) return;
        (void)call("set_session_preferences", Json{{"preferences", Json::object()}});
        test::psql("drop table if exists " + table_);
    }
    Json args(const std::string& sql) const { return {{"connection", model::to_json(profile_)}, {"sql", sql}}; }
    std::string first_cell(const Json& answer) const {
        return answer["results"][0]["rows"][0][0].get<std::string>();
    }

    model::Connection profile_;
    std::string table_;
    static inline int counter_ = 0;
};

// With standard_conforming_strings off a bind value cannot end its literal.
TEST_F(HostileInput, BindValuesStayLiteralWithoutConformingStrings) {
    profile_.init_sql = "set standard_conforming_strings = off";
    for (const char* value : {"\\' or 1=1 --", "\\", "a\\'b", "'; delete from x; --"}) {
        SCOPED_TRACE(value);
        Json a = args("delete from " + table_ + " where name = :n");
        a["binds"] = {{"n", value}};
        auto r = call("execute_query", a);
        ASSERT_TRUE(r.ok()) << r.message();
        EXPECT_EQ(test::psql("select count(*) from " + table_), "3");
        a = args("select :n::text");
        a["binds"] = {{"n", value}};
        EXPECT_EQ(first_cell(must_call("execute_query", a)), value);
    }
}

// Settings changed where no word shows it (inside a DO block) never reach
// the next pooled call.
TEST_F(HostileInput, SettingsChangedInsideBlocksStayOutOfThePool) {
    test::psql("do $$ begin if not exists (select 1 from pg_roles where rolname = 'tazlo_limited') then "
               "create role tazlo_limited; end if; end $$");
    const std::string before = first_cell(must_call("execute_query", args("show search_path")));
    must_call("execute_query",
              args("do $$ begin perform set_config('search_path','nowhere',false); perform "
                   "set_config('role','tazlo_limited',false); perform set_config('TimeZone','Asia/Kathmandu',false); "
                   "end $$"));
    Json after = must_call("execute_query", args("select current_user::text, current_setting('search_path'), "
                                                 "current_setting('TimeZone')"));
    const Json& row = after["results"][0]["rows"][0];
    EXPECT_EQ(row[0], test::pg()->user);
    EXPECT_EQ(row[1], before);
    EXPECT_NE(row[2], "Asia/Kathmandu");
}

// Limits beyond what the server or the system take are clamped, so the
// statement and every later connect still work.
TEST_F(HostileInput, OversizedLimitsAreClamped) {
    const Json ws = {{"connection", model::to_json(profile_)}, {"sessionId", profile_.id + ":w"}};
    test::set_session_settings(profile_.id, false);
    Json a = ws;
    a["sql"] = "insert into " + table_ + " values ('d')";
    a["options"] = {{"timeoutSeconds", 3000000}};
    Json inserted = must_call("execute_worksheet_statement", a);
    EXPECT_EQ(inserted["error"], nullptr) << inserted.dump();
    a["sql"] = "show statement_timeout";
    EXPECT_EQ(must_call("execute_worksheet_statement", a)["result"]["rows"][0][0], "2147483647ms");
    a["sql"] = "rollback";
    a.erase("options");
    must_call("execute_worksheet_statement", a);
    (void)call("close_worksheet_session", {{"sessionId", profile_.id + ":w"}, {"commit", false}});

    auto set = call("set_session_preferences", Json{{"preferences", {{"expireTimeMinutes", 600}}}});
    ASSERT_TRUE(set.ok()) << set.message();
    auto p = profile_;
    p.id = test::unique_id("keepidle");
    Json q = {{"connection", model::to_json(p)}, {"sql", "select 1"}};
    auto ran = call("execute_query", q);
    EXPECT_TRUE(ran.ok()) << ran.message();
}

// The texts of refused input never carry the password, and integer
// arguments out of range are refused whatever their JSON form.
TEST_F(HostileInput, RefusalsKeepSecretsAndRanges) {
    const struct {
        const char* uri;
        const char* secret;
    } uris[] = {
        {"postgresql://app:50%off-S3cret@db.invalid/x", "50%off-S3cret"},
        {"postgresql://app:S3cret-pw@[::1/x", "S3cret-pw"},
        {"postgresql://app@h/x?password=S3cr%zzet", "S3cr%zzet"},
    };
    for (const auto& c : uris) {
        SCOPED_TRACE(c.uri);
        model::Connection p;
        p.id = test::unique_id("uri");
        p.name = p.id;
        p.type = "URI";
        p.uri = c.uri;
        auto r = call("test_connection", {{"connection", model::to_json(p)}});
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.message().find("The connection URI is not valid: "), std::string::npos) << r.message();
        EXPECT_EQ(r.message().find(c.secret), std::string::npos) << r.message();
        EXPECT_EQ(r.message().find("S3cr"), std::string::npos) << r.message();
    }
    const struct {
        Json port;
        const char* want;
    } ports[] = {
        {70000.0, "invalid args `port` for command `trust_ssh_host_key`: invalid value: floating point `70000`, expected u16"},
        {70000, "invalid args `port` for command `trust_ssh_host_key`: invalid value: integer `70000`, expected u16"},
        {-1.0, "invalid args `port` for command `trust_ssh_host_key`: invalid value: floating point `-1`, expected u16"},
        {22.5, "invalid args `port` for command `trust_ssh_host_key`: invalid type: floating point `22.5`, expected u16"},
    };
    for (const auto& c : ports) {
        auto r = call("trust_ssh_host_key", {{"host", "h.invalid"}, {"port", c.port}});
        ASSERT_FALSE(r.ok()) << c.port;
        EXPECT_EQ(r.message(), c.want);
    }
}

}  // namespace
}  // namespace tazlo::connection::commands
