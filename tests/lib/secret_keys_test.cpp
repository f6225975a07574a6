#include "lib/secret_keys.h"

#include <gtest/gtest.h>

#include <fstream>

#include "lib/json.h"

namespace tazlo::lib {
namespace {

// The cases the interface's rule is tested with too: both redact alike.
TEST(RedactSecrets, SharedTable) {
    std::ifstream in(std::string(TAZLO_SOURCE_DIR) + "/tests/corpus/redaction.json");
    ASSERT_TRUE(in) << "corpus file missing";
    const Json cases = Json::parse(in);
    ASSERT_GT(cases.size(), 20u);
    for (const auto& c : cases) {
        const std::string text = c["in"];
        EXPECT_EQ(redact_secrets(text), c["out"].get<std::string>()) << text;
        EXPECT_EQ(redact_secrets(c["out"].get<std::string>()), c["out"].get<std::string>()) << "again: " << text;
    }
}

// Every string of a document, at any depth; keys and other values stay.
TEST(RedactSecrets, JsonStrings) {
    Json doc = Json::parse(R"({"password":"not a pair","list":[1,{"sql":"alter role a password 'x'"}],"n":null})");
    EXPECT_TRUE(redact_json_strings(doc));
    EXPECT_EQ(doc.dump(), R"({"password":"not a pair","list":[1,{"sql":"alter role a password '[redacted]'"}],"n":null})");
    EXPECT_FALSE(redact_json_strings(doc));
    Json deep = "postgres://u:pw@h";
    for (int i = 0; i < 10000; ++i) {
        Json outer = Json::array();
        outer.push_back(std::move(deep));
        deep = std::move(outer);
    }
    EXPECT_TRUE(redact_json_strings(deep));
}

TEST(RedactSecrets, HostileText) {
    std::string nul("password=a\0b c", 14);
    EXPECT_EQ(redact_secrets(nul), std::string("password=[redacted] c"));
    EXPECT_EQ(redact_secrets("\xff\xfepassword=\xff x"), "\xff\xfepassword=[redacted] x");
    std::string deep(100000, '{');
    EXPECT_EQ(redact_secrets(deep), deep);
    // Many scheme separators without a userinfo: one pass, nothing hidden.
    std::string schemes;
    for (int i = 0; i < 20000; ++i) schemes += "a://b:c";
    EXPECT_EQ(redact_secrets(schemes), schemes);
}

}  // namespace
}  // namespace tazlo::lib
