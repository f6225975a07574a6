#include "lib/secret_keys.h"

#include <gtest/gtest.h>

namespace tazlo::lib {
namespace {

TEST(RedactSecrets, Table) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {R"({"password": "p\"w", "user": "u"})", R"({"password": "[redacted]", "user": "u"})"},
        {R"({"sshSecret":"x","n":1})", R"({"sshSecret":"[redacted]","n":1})"},
        {"host=db password=hunter2 port=5432", "host=db password=[redacted] port=5432"},
        {"PGPASSWORD=abc;next", "PGPASSWORD=[redacted];next"},
        {"api_key: k1, other: v", "api_key: [redacted], other: v"},
        {"Token:'a''b' rest", "Token:'[redacted]' rest"},
        {"CREATE ROLE r LOGIN PASSWORD 'it''s' VALID", "CREATE ROLE r LOGIN PASSWORD '[redacted]' VALID"},
        {"alter user x password 'y'", "alter user x password '[redacted]'"},
        // Words about passwords that carry none stay as they are.
        {"password authentication failed for user \"app\"", "password authentication failed for user \"app\""},
        {"the tokenizer: ok", "the tokenizer: [redacted]"},
        {"user=app dbname=x", "user=app dbname=x"},
        {"password=", "password="},
        {"password: \"unclosed\nnext line", "password: \"[redacted]\nnext line"},
        {"secret={\"a\":1}", "secret={\"a\":1}"},
    };
    for (const auto& c : cases) EXPECT_EQ(redact_secrets(c.in), c.out) << c.in;
}

TEST(RedactSecrets, HostileText) {
    std::string nul("password=a\0b c", 14);
    EXPECT_EQ(redact_secrets(nul), std::string("password=[redacted] c"));
    EXPECT_EQ(redact_secrets("\xff\xfepassword=\xff x"), "\xff\xfepassword=[redacted] x");
    std::string deep(100000, '{');
    EXPECT_EQ(redact_secrets(deep), deep);
}

}  // namespace
}  // namespace tazlo::lib
