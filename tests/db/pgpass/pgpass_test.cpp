/*
 * Checks which password is picked from a password file, in three steps of growing reach. First
 * lookup_in gets file text directly, then lookup has to find the file through PGPASSFILE or the
 * home folder, and last its choice is compared with a real libpq login. The environment belongs to
 * the whole process, so ScopedEnv changes a variable for one scope and then puts it back. Files
 * are written by write_private, because libpq passes over a password file that others can read.
 */
#include "db/pgpass/pgpass.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/stat.h>

#include <fstream>

#include "support/fixtures.h"

namespace tazlo::db::pgpass {
namespace {

namespace fs = std::filesystem;

// Sets a variable, or removes it when value is nullopt, and restores the earlier state on leaving
// the scope, including the state of not being set. Nested objects for one name unwind correctly
// because destructors run in reverse order.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        const char* old = std::getenv(name);
        // Copied at once, because the text getenv points to may change or vanish with the setenv
        // or unsetenv that follows.
        if (old) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    // Borrowed, not copied: the name must outlive the object. The callers here pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

void write_private(const fs::path& p, const std::string& text) {
    // The unnamed stream is closed at the end of this statement, so the text is on file before the
    // mode is set or anyone reads it. Opening truncates, which lets a test reuse one path, and
    // binary mode keeps CR LF and odd bytes as given.
    std::ofstream(p, std::ios::binary) << text;
    ::chmod(p.c_str(), 0600);
}

// The line rules on their own, including socket connections, which the
// fixture server lets in without a password.
TEST(Pgpass, LineRules) {
    // A want of nullopt means that no line matched, which differs from a matching line with
    // nothing in its password field. Hosts are compared as text: localhost stands for a socket
    // folder, yet does not match 127.0.0.1.
    struct Case {
        const char* what;
        std::string file;
        const char* host;
        std::uint16_t port;
        const char* db;
        const char* user;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"escaped colon", "dbhost:5432:*:app:se\\:cret", "dbhost", 5432, "sales", "app", "se:cret"},
        {"localhost for an empty host", "localhost:*:*:*:pw", "", 5432, "d", "u", "pw"},
        {"localhost for a socket folder", "localhost:*:*:*:pw", "/var/run/postgresql", 5432, "d", "u", "pw"},
        {"localhost for a TCP host", "localhost:*:*:*:pw", "127.0.0.1", 5432, "d", "u", std::nullopt},
        {"socket folder written out", "/tmp/sock:*:*:*:pw", "/tmp/sock", 5432, "d", "u", "pw"},
        {"later fields joined", "h:5432:d:u:a:b", "h", 5432, "d", "u", "a:b"},
        {"empty password", "h:5432:d:u:", "h", 5432, "d", "u", ""},
        {"comment and four fields skipped", "  # h:5432:d:u:no\nh:5432:d:u\n*:*:*:*:yes", "h", 5432, "d", "u", "yes"},
        {"trailing backslash dropped", "h:*:*:*:pw\\", "h", 5432, "d", "u", "pw"},
        {"escaped backslash", "h:*:*:*:a\\\\b", "h", 5432, "d", "u", "a\\b"},
        {"case-sensitive", "H:*:*:*:pw", "h", 5432, "d", "u", std::nullopt},
        {"blank lines and CR", "\r\n   \nh:*:*:*:pw\r\n", "h", 5432, "d", "u", "pw"},
        {"unknown user and database match only *", "h:*:d:*:a\nh:*:*:*:b", "h", 5432, "", "", "b"},
        {"first match wins", "*:*:*:*:first\nh:5432:d:u:second", "h", 5432, "d", "u", "first"},
        {"no match", "h:1:*:*:pw", "h", 5432, "d", "u", std::nullopt},
        {"empty file", "", "h", 5432, "d", "u", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lookup_in(c.file, c.host, c.port, c.db, c.user), c.want) << c.what;
}

TEST(Pgpass, WhichFile) {
    test::ScopedHome home;
    write_private(home.home() / ".pgpass", "*:*:*:*:from-home");
    fs::path other = home.home() / "other";
    write_private(other, "*:*:*:*:from-env");
    fs::path bad = home.home() / "bad";
    // The two bytes after the last colon are not valid UTF-8, so the line matches but the file
    // must yield no password.
    write_private(bad, "*:*:*:*:\xff\xfe");
    fs::path fifo = home.home() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::path sparse = home.home() / "sparse";
    write_private(sparse, "*:*:*:*:from-sparse\n");
    // Extends the file to 2^32 bytes, 4 GiB, mostly as a hole where the file system allows it. Its
    // first line would match any login, so the size alone must turn it away.
    fs::resize_file(sparse, std::uintmax_t(1) << 32);
    struct Case {
        std::optional<std::string> pgpassfile;
        std::optional<std::string> want;
    };
    // When PGPASSFILE names a file that is missing or unusable, the answer is nullopt and not
    // from-home: the file in the home folder is no second chance.
    const Case cases[] = {
        {std::nullopt, "from-home"},
        {"", "from-home"},
        {other.string(), "from-env"},
        {(home.home() / "missing").string(), std::nullopt},
        {bad.string(), std::nullopt},
        {home.home().string(), std::nullopt},  // a folder
        {fifo.string(), std::nullopt},         // never opened: it would wait for a writer
        {sparse.string(), std::nullopt},       // too large to be a password file
    };
    for (const auto& c : cases) {
        ScopedEnv env("PGPASSFILE", c.pgpassfile);
        EXPECT_EQ(lookup("h", 5432, "d", "u"), c.want) << c.pgpassfile.value_or("(unset)");
    }
}

// Against libpq's own choice: the fixture server takes the role's password
// only from the file; libpq's connect succeeds exactly when the line it picks
// holds the right password, and lookup must pick the same line.
TEST(Pgpass, SameChoiceAsLibpq) {
    TAZLO_REQUIRE_PG();
    const auto* pg = test::pg();
    // The colon in the right password makes escaping part of the test: the file holds Right-Pw\:1
    // and lookup must give back Right-Pw:1.
    const std::string right = "Right-Pw:1", wrong = "Wrong-Pw";
    // Nothing here removes the role afterwards, so one left by an earlier run is dropped first.
    test::psql("drop role if exists pgpass_app; create role pgpass_app login password 'Right-Pw:1';");
    const std::string port = pg->port;
    const std::string r = "Right-Pw\\:1";  // as written in the file
    struct Case {
        const char* what;
        std::string file;
        const char* host;
        const char* user;
    };
    const Case cases[] = {
        {"exact line", "127.0.0.1:" + port + ":postgres:pgpass_app:" + r, "127.0.0.1", "pgpass_app"},
        {"wildcards after a line for another host", "otherhost:*:*:*:" + wrong + "\n*:*:*:pgpass_app:" + r, "127.0.0.1", "pgpass_app"},
        {"first match wins", "*:*:*:*:" + wrong + "\n127.0.0.1:" + port + ":postgres:pgpass_app:" + r, "127.0.0.1", "pgpass_app"},
        {"comments and blank lines", "  # 127.0.0.1:*:*:*:" + wrong + "\n\n127.0.0.1:*:*:pgpass_app:" + r, "127.0.0.1", "pgpass_app"},
        {"four fields skipped", "127.0.0.1:*:*:pgpass_app\n*:*:*:pgpass_app:" + r, "127.0.0.1", "pgpass_app"},
        {"other port skipped", "127.0.0.1:1:*:*:" + wrong + "\n127.0.0.1:" + port + ":*:*:" + r, "127.0.0.1", "pgpass_app"},
        {"user compared exactly", "127.0.0.1:*:*:PGPASS_APP:" + wrong + "\n*:*:*:pgpass_app:" + r, "127.0.0.1", "pgpass_app"},
        {"database compared", "*:*:otherdb:*:" + wrong + "\n*:*:postgres:*:" + r, "127.0.0.1", "pgpass_app"},
        {"escapes in a matching field", "127.0.0.1:*:*:pgpass\\_app:" + r, "127.0.0.1", "pgpass_app"},
        {"CR LF lines", "127.0.0.1:*:*:pgpass_app:" + r + "\r\n", "127.0.0.1", "pgpass_app"},
        {"localhost by name", "localhost:" + port + ":*:*:" + r, "localhost", "pgpass_app"},
        {"no line matches", "otherhost:*:*:*:" + wrong, "127.0.0.1", "pgpass_app"},
        {"the wrong password matches", "127.0.0.1:*:*:pgpass_app:" + wrong, "127.0.0.1", "pgpass_app"},
    };
    test::TempDir dir;
    fs::path file = dir.path() / "pgpass";
    ScopedEnv env("PGPASSFILE", file.string());
    // libpq prefers PGPASSWORD to the file, so a value from the caller's environment would hide
    // which line it picked.
    ScopedEnv nopw("PGPASSWORD", std::nullopt);
    for (const auto& c : cases) {
        write_private(file, c.file);
        auto ours = lookup(c.host, static_cast<std::uint16_t>(std::stoi(port)), "postgres", c.user);
        // Keys and values are matched by position, and the null entry ends both lists.
        const char* keys[] = {"host", "port", "dbname", "user", "sslmode", "connect_timeout", nullptr};
        const char* values[] = {c.host, port.c_str(), "postgres", c.user, "disable", "5", nullptr};
        PGconn* conn = PQconnectdbParams(keys, values, 0);
        bool libpq_ok = PQstatus(conn) == CONNECTION_OK;
        // The message belongs to the connection and must be copied before PQfinish frees it.
        // PQfinish is needed after a failed connect too.
        std::string libpq_error = PQerrorMessage(conn);
        PQfinish(conn);
        // An empty optional is unequal to right, so a missing line and a wrong password both count
        // as false, just as libpq fails to log in for both.
        EXPECT_EQ(ours == right, libpq_ok) << c.what << ": ours " << ours.value_or("(none)") << ", libpq: " << libpq_error;
        // Without this, a server that is down would look like agreement in the cases where a
        // refusal is expected.
        if (!libpq_ok) {
            EXPECT_NE(libpq_error.find("password"), std::string::npos) << c.what << ": " << libpq_error;
        }
    }
}

}  // namespace
}  // namespace tazlo::db::pgpass
