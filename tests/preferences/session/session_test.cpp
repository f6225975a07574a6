/*
 * Pushes session preferences through the dispatcher and checks what the rest of the program then
 * sees. A push is validated first; if accepted, it replaces the previous preferences as a whole
 * and advances a generation counter shared with the connection code. The getters are then asked by
 * connection id. The preferences live in process-wide state, so each test pushes what it relies
 * on. The statements run with fixed settings are checked separately, as plain text.
 */
#include "preferences/session/session.h"
#include "app/app.h"

#include <gtest/gtest.h>

#include "lib/dispatcher.h"

namespace tazlo::preferences::session {
namespace {

Result<Json> push(const std::string& json) {
    return tazlo::app::dispatcher().call("set_session_preferences", Json{{"preferences", Json::parse(json)}});
}

// A refusal must name the first problem and change nothing, which the generation counter reveals.
TEST(SessionPreferences, AcceptedAndRefusedPushes) {
    const std::string bad_value = "quotes, semicolons and line breaks are not allowed.";
    struct Case {
        std::string json;
        std::string want;  // "" = accepted
    };
    // A blank value is accepted and 200 characters are the longest value allowed, 201 being
    // refused. Setting names are matched with their case: timezone is refused here, while TimeZone
    // is accepted by the next test. Structures may also come as arrays in member order, where a
    // fourth element in defaults is an error.
    const Case cases[] = {
        {R"({"defaults":{"parameters":{"work_mem":"64MB"}}})", ""},
        {R"({})", ""},
        {R"({"defaults":{"parameters":{"work_mem":"   "}}})", ""},
        {R"({"defaults":{"parameters":{"timezone":"UTC"}}})", "timezone is not a session setting Tazlo IDE sets."},
        {R"({"connections":{"a":{"parameters":{"search_path":"x; drop table t"}}}})",
         "Invalid value for search_path: " + bad_value},
        {R"({"defaults":{"parameters":{"search_path":"it's"}}})", "Invalid value for search_path: " + bad_value},
        {R"({"defaults":{"parameters":{"search_path":"a\"b"}}})", "Invalid value for search_path: " + bad_value},
        {R"({"defaults":{"parameters":{"search_path":"a\nb"}}})", "Invalid value for search_path: " + bad_value},
        {R"({"defaults":{"parameters":{"work_mem":")" + std::string(201, 'x') + R"("}}})",
         "Invalid value for work_mem: " + bad_value},
        {R"({"defaults":{"parameters":{"work_mem":")" + std::string(200, 'x') + R"("}}})", ""},
        // The array forms, members in their fixed order.
        {R"([[{"TimeZone":"UTC"},5,true],{"c":[{},0,false]},10,3])", ""},
        {R"({"defaults":[{},1,true,"extra"]})",
         "invalid args `preferences` for command `set_session_preferences`: invalid length 4, expected struct "
         "SessionPreferences with 3 elements"},
        {R"({"connectTimeoutSeconds":-1})",
         "invalid args `preferences` for command `set_session_preferences`: invalid value: integer `-1`, expected "
         "u64"},
        {R"({"defaults":{"autoCommit":"yes"}})",
         "invalid args `preferences` for command `set_session_preferences`: invalid type: string \"yes\", expected "
         "a boolean"},
    };
    for (const auto& c : cases) {
        auto before = db::conn::SETUP_GENERATION.load();
        auto r = push(c.json);
        if (c.want.empty()) {
            ASSERT_TRUE(r.ok()) << c.json << ": " << r.message();
            EXPECT_TRUE(r->is_null());
            // Even an empty object counts as a push. Sessions opened under an older generation are
            // recognised by this number, so it moves by exactly one.
            EXPECT_EQ(db::conn::SETUP_GENERATION.load(), before + 1) << c.json;
        } else {
            ASSERT_FALSE(r.ok()) << c.json;
            EXPECT_EQ(r.message(), c.want);
            EXPECT_EQ(db::conn::SETUP_GENERATION.load(), before) << c.json;
        }
    }
    EXPECT_EQ(tazlo::app::dispatcher().call("set_session_preferences", Json::object()).message(),
              "command set_session_preferences missing required key preferences");
}

TEST(SessionPreferences, ByConnectionWithDefaults) {
    // The entry for abc stands in place of the defaults and is not merged with them, so the
    // default work_mem of 1MB must not show up for abc.
    ASSERT_TRUE(push(R"({"defaults":{"parameters":{"work_mem":"1MB"},"callTimeoutSeconds":7},
                         "connections":{"abc":{"parameters":{"TimeZone":" UTC ","work_mem":""},
                                               "callTimeoutSeconds":30,"autoCommit":true}},
                         "connectTimeoutSeconds":12,"expireTimeMinutes":0})")
                    .ok());
    // The id is looked up by the part before '#': "abc#db:sales" finds abc. "abcd" merely starts
    // with it, and "x#db:abc" has it in the wrong place, so both get the default of 7.
    EXPECT_EQ(db::conn::session_settings_for("abc").call_timeout_seconds, 30u);
    EXPECT_EQ(db::conn::session_settings_for("abc#db:sales").call_timeout_seconds, 30u);
    EXPECT_EQ(db::conn::session_settings_for("abcd").call_timeout_seconds, 7u);
    EXPECT_EQ(db::conn::session_settings_for("x#db:abc").call_timeout_seconds, 7u);
    EXPECT_TRUE(preferences_for("abc#db:sales").auto_commit);
    EXPECT_FALSE(preferences_for("other").auto_commit);
    EXPECT_EQ(db::conn::connect_timeout(), std::optional<std::chrono::seconds>(12));
    // Zero minutes means no expiry.
    EXPECT_EQ(db::conn::expire_time_minutes(), std::nullopt);
    auto settings = build_statements(preferences_for("abc"));
    ASSERT_TRUE(settings.ok());
    // One statement is left of two parameters: the blank work_mem is dropped, and " UTC " is
    // trimmed.
    ASSERT_EQ(settings->size(), 1u);
    EXPECT_EQ((*settings)[0].name, "TimeZone");
    EXPECT_EQ((*settings)[0].value, "UTC");

    // Members left out of a push go back to their unset state instead of keeping the last value.
    ASSERT_TRUE(push(R"({"expireTimeMinutes":15})").ok());
    EXPECT_EQ(db::conn::connect_timeout(), std::nullopt);
    EXPECT_EQ(db::conn::expire_time_minutes(), std::optional<std::uint64_t>(15));
    EXPECT_EQ(db::conn::session_settings_for("abc").call_timeout_seconds, 0u);  // replaced as a whole
}

TEST(SessionPreferences, FixedStatements) {
    // A timeout of 0 adds no statement_timeout at all. Otherwise the seconds become milliseconds:
    // 30 gives 30000.
    EXPECT_EQ(fixed_batch(0), "set datestyle = 'ISO, YMD'; set intervalstyle = 'postgres'; set "
                              "standard_conforming_strings = on; set synchronize_seqscans = off");
    EXPECT_EQ(fixed_batch(30), "set datestyle = 'ISO, YMD'; set intervalstyle = 'postgres'; set "
                               "standard_conforming_strings = on; set synchronize_seqscans = off; set "
                               "statement_timeout = 30000");
    // Multiplying the largest 64-bit value by 1000 would wrap around, so the result is held at
    // 2147483647. The last ';' marks the start of the timeout statement.
    const std::string saturated = fixed_batch(std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(saturated.substr(saturated.rfind(';')), "; set statement_timeout = 2147483647");
}

}  // namespace
}  // namespace tazlo::preferences::session
