// Passwords from a password source at open time, and what a refused login
// does to the kept ones.
#include <gtest/gtest.h>

#include <fstream>

#include "connection/cloud_auth/cloud_auth.h"
#include "db/conn/conn.h"
#include "support/pg_profile.h"

namespace tazlo::db::conn {
namespace {

// CloudTokenHint puts this directory first in PATH, so a program found here is run before one of
// the same name in /usr/bin or /bin.
const std::filesystem::path kTools = std::filesystem::path(TAZLO_SOURCE_DIR) / "tests" / "connection" / "tools";

// A file that cannot be opened counts as 0 lines, so a command that did not run shows up as a
// wrong count and not as an error.
std::size_t lines_of(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

connection::model::PasswordSource source(std::string kind, std::optional<std::string> command = std::nullopt) {
    connection::model::PasswordSource s;
    s.kind = std::move(kind);
    s.command = std::move(command);
    return s;
}

TEST(PasswordSource, FromACommand) {
    TAZLO_REQUIRE_PG();
    test::TempDir dir;
    auto count = dir.path() / "runs";
    auto p = test::pg_profile("cmd");
    // The login works because the command's output replaces this text; sent as it stands, it would
    // be refused.
    p.password = "not used";
    // Each run leaves one line in the count file before it prints the password. Path and password
    // stand in single quotes in the shell text, so neither may contain a single quote.
    p.password_source = source("command", "echo run >> '" + count.string() + "'; printf '%s\\n' '" +
                                              test::pg()->password + "'");
    for (int i = 0; i < 2; ++i) {
        auto s = DbConn::open(p);
        ASSERT_TRUE(s.ok()) << s.message();
        EXPECT_EQ(*(*s)->scalar("select 1"), std::optional<std::string>("1"));
    }
    EXPECT_EQ(lines_of(count), 1u);  // the second open used the kept password

    // Built with the same argument as the profile above but with another command: the password
    // kept there must not answer for it, and the command's error output has to reach the message.
    auto failing = test::pg_profile("cmd");
    failing.password_source = source("command", "echo nope >&2; exit 3");
    auto f = DbConn::open(failing);
    ASSERT_FALSE(f.ok());
    EXPECT_NE(f.message().find("nope"), std::string::npos) << f.message();
}

TEST(PasswordSource, RefusedLoginForgetsTheKeptPassword) {
    TAZLO_REQUIRE_PG();
    test::TempDir dir;
    auto count = dir.path() / "runs";
    auto p = test::pg_profile("refused");
    p.password_source = source("command", "echo run >> '" + count.string() + "'; echo wrong-password");
    // A kept wrong password would be refused the second time too, so the messages alone prove
    // nothing; the count of runs tells the two cases apart.
    for (int i = 0; i < 2; ++i) {
        auto s = DbConn::open(p);
        ASSERT_FALSE(s.ok());
        // rfind with position 0 can match at the start alone, which makes this a test for the
        // beginning of the message.
        EXPECT_EQ(s.message().rfind("The user name or password is wrong.", 0), 0u) << s.message();
        // A command source gets no cloud-token hint.
        EXPECT_EQ(s.message().find("\n\nThe server refused"), std::string::npos);
    }
    EXPECT_EQ(lines_of(count), 2u);  // fetched again after each refusal
}

TEST(PasswordSource, CloudTokenHint) {
    TAZLO_REQUIRE_PG();
    test::TempDir dir;
    auto log = dir.path() / "standin.log";
    // Copied into a string before setenv changes the variable. PATH belongs to the whole process,
    // so it is put back right after the open and before an ASSERT can leave the test.
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (kTools.lexically_normal().string() + ":/usr/bin:/bin").c_str(), 1);
    ::setenv("TAZLO_STANDIN_LOG", log.c_str(), 1);
    ::setenv("TAZLO_STANDIN_MODE", "answer", 1);
    ::setenv("TAZLO_STANDIN_OUT", "not-a-valid-token\n", 1);
    auto p = test::pg_profile("iam");
    p.password.reset();
    p.password_source = source("aws-iam");
    p.password_source->region = "eu-west-1";
    auto s = DbConn::open(p);
    ::setenv("PATH", old_path.c_str(), 1);
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.message().find("password authentication failed"), std::string::npos) << s.message();
    const std::string hint =
        "\n\nThe server refused the IAM token: the database user needs GRANT rds_iam TO user, the instance needs IAM "
        "database authentication on, and your AWS identity the rds-db:connect permission for this user. Use SSL "
        "(require or verify-full).";
    // The tail of the message is compared, so the hint must also be the last thing in it.
    EXPECT_EQ(s.message().substr(s.message().size() - hint.size()), hint);
    EXPECT_GE(lines_of(log), 1u);

    // A refusal without "password" in it gets no hint (the token is right,
    // the database is not).
    ::setenv("TAZLO_STANDIN_OUT", (test::pg()->password + "\n").c_str(), 1);
    // The copy keeps the aws-iam source, so the kind of refusal is what decides about the hint.
    // PATH was restored above and has to be set again for this open.
    auto nodb = p;
    nodb.database = "tazlo_missing_db";
    ::setenv("PATH", (kTools.lexically_normal().string() + ":/usr/bin:/bin").c_str(), 1);
    auto n = DbConn::open(nodb);
    ::setenv("PATH", old_path.c_str(), 1);
    ASSERT_FALSE(n.ok());
    EXPECT_EQ(n.message().rfind("That database does not exist", 0), 0u) << n.message();
    EXPECT_EQ(n.message().find("IAM"), std::string::npos) << n.message();
}

}  // namespace
}  // namespace tazlo::db::conn
