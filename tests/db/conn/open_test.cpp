// Opening sessions against the fixture cluster: passwords, failures with
// their hints, the deadline, session settings and the initial SQL.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "db/conn/conn.h"
#include "preferences/session/session.h"
#include "support/pg_profile.h"

namespace tazlo::db::conn {
namespace {

using test::pg_profile;

// DbConn::open takes no settings argument, so tests reach it through the stored preferences. An
// ASSERT here ends only this helper; the calling test is marked failed but runs on.
void set_prefs(const std::string& json) {
    auto payload = lib::from_json<preferences::session::SessionPreferencesPayload>(Json::parse(json));
    ASSERT_TRUE(payload.ok()) << payload.message();
    ASSERT_TRUE(preferences::session::set(*payload).ok());
}

// A port on 127.0.0.1 where nothing listens.
std::uint16_t closed_port() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing the address leaves the port at 0, which asks the kernel to pick a free one.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // getsockname reads this as the buffer size, then fills in the address with the port that the
    // kernel chose.
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

TEST(Open, ScramPasswordAndSessionFacts) {
    TAZLO_REQUIRE_PG();
    auto s = DbConn::open(pg_profile());
    ASSERT_TRUE(s.ok()) << s.message();
    auto app = (*s)->scalar("select application_name from pg_stat_activity where pid = pg_backend_pid()");
    ASSERT_TRUE(app.ok());
    // Two dereferences: the first opens the result, the second the optional value inside it.
    EXPECT_EQ(**app, "Tazlo IDE for PostgreSQL");
    auto method = (*s)->scalar("select current_setting('password_encryption')");
    EXPECT_EQ(**method, "scram-sha-256");
    EXPECT_GT((*s)->backend_pid(), 0);
    // PostgreSQL's numeric version form: 150000 is 15.0.
    EXPECT_GE((*s)->server_version(), 150000);
    EXPECT_TRUE((*s)->auto_commit == false);  // the default settings: auto-commit off
    EXPECT_FALSE((*s)->transaction_open.load());
}

// Each profile starts from the working one and changes a single field, so each failure has one
// cause and its hint can be told from the others.
TEST(Open, FailuresWithHints) {
    TAZLO_REQUIRE_PG();
    auto wrong = pg_profile();
    wrong.password = "not the password";
    auto nodb = pg_profile();
    nodb.database = "tazlo_no_such_db";
    auto nohost = pg_profile();
    // The .invalid domain is reserved and never resolves, so this does not depend on the network.
    nohost.hostname = "nohost.invalid";
    auto refused = pg_profile();
    refused.port = std::to_string(closed_port());
    auto nopass = pg_profile();
    // Removes the password altogether, which lets the lookup go on to a password file; the scoped
    // home below keeps it from finding one.
    nopass.password.reset();
    struct Case {
        connection::model::Connection profile;
        std::string hint, detail;
    };
    const Case cases[] = {
        {wrong, "The user name or password is wrong.", "password authentication failed for user \"postgres\""},
        {nodb, "That database does not exist on the server: check its name (Database).",
         "database \"tazlo_no_such_db\" does not exist"},
        {nohost, "The host name is unknown: check it (and your DNS or VPN).",
         "could not translate host name \"nohost.invalid\""},
        {refused,
         "Nothing answers on that host and port: check them, that the server runs and listens there "
         "(listen_addresses), and that no firewall is in the way.",
         "Connection refused"},
        {nopass, "The server asks for a password: enter it (or add the login to your .pgpass file).",
         "no password supplied"},
    };
    test::ScopedHome home;  // no stray password file
    for (const auto& c : cases) {
        auto s = DbConn::open(c.profile);
        ASSERT_FALSE(s.ok()) << c.hint;
        const std::string prefix = c.hint + "\n\nDetails: ";
        // The hint must come first, so it is compared from the start of the message. The detail
        // may stand anywhere after it, since libpq puts host, address and port around it.
        EXPECT_EQ(s.message().substr(0, prefix.size()), prefix) << s.message();
        EXPECT_NE(s.message().find(c.detail), std::string::npos) << s.message();
    }
}

TEST(Open, PasswordFromThePasswordFile) {
    TAZLO_REQUIRE_PG();
    const auto* f = test::pg();
    test::TempDir dir;
    auto file = dir.path() / "pgpass";
    // Fields are host, port, database, user and password. The first line names another host and
    // must be passed over: taking its password would fail the login. The stream is a temporary, so
    // the file is written and closed when this statement ends.
    std::ofstream(file) << "otherhost:*:*:*:wrong\n" << f->host << ":" << f->port << ":*:" << f->user << ":"
                        << f->password << "\n";
    // libpq ignores a password file that group or others can access.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ::setenv("PGPASSFILE", file.c_str(), 1);
    auto p = pg_profile();
    // A password of blanks counts as none, so the file is consulted.
    p.password = "  ";
    auto s = DbConn::open(p);
    ::unsetenv("PGPASSFILE");
    // Checked only after PGPASSFILE is unset, because a failing ASSERT leaves the test at once and
    // would hand the variable on to later tests.
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(*(*s)->scalar("select 1"), std::optional<std::string>("1"));
}

TEST(Open, DeadlineAgainstASilentListener) {
    TAZLO_REQUIRE_PG();
    // Accepts connections and never says a word.
    int l = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The kernel completes connections up to the backlog by itself, so connecting succeeds
    // although accept is never called. The wait is then for the server's first answer, which is
    // what the deadline has to cover.
    ASSERT_EQ(::listen(l, 8), 0);
    socklen_t len = sizeof a;
    ::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
    set_prefs(R"({"connectTimeoutSeconds":1})");
    auto p = pg_profile();
    p.port = std::to_string(ntohs(a.sin_port));
    auto s = DbConn::open(p);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.message(),
              "The server did not answer in time: check the host name, the port and the network (VPN, firewall), "
              "and that a PostgreSQL server (not another program) listens on that port.\n\nDetails: no answer "
              "within 1 seconds (Preferences › PostgreSQL › Connections › Connect timeout).");
    // The abandoned attempt ends on its own (libpq's per-host time-out).
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    ::close(l);
}

TEST(Open, SessionSettingsVisibleWithShow) {
    TAZLO_REQUIRE_PG();
    auto p = pg_profile();
    // Settings are keyed by profile id, so the profile must exist before this text is built. Its
    // own work_mem of 64MB wins over the default 3MB, and the blanks around 5s are trimmed.
    set_prefs(R"({"defaults":{"parameters":{"work_mem":"3MB"}},
                  "connections":{")" + p.id + R"(":{"parameters":{"work_mem":"64MB","search_path":"public, pg_catalog",
                     "lock_timeout":" 5s ","TimeZone":"UTC"},"callTimeoutSeconds":30,"autoCommit":true}}})");
    auto s = DbConn::open(p);
    ASSERT_TRUE(s.ok()) << s.message();
    struct Case {
        const char* show;
        const char* want;
    };
    // The call timeout of 30 seconds shows up as statement_timeout. The last four rows, from
    // datestyle on, are not set in the preferences above.
    const Case cases[] = {
        {"show work_mem", "64MB"},          {"show search_path", "public, pg_catalog"},
        {"show lock_timeout", "5s"},        {"show timezone", "UTC"},
        {"show statement_timeout", "30s"},  {"show datestyle", "ISO, YMD"},
        {"show intervalstyle", "postgres"}, {"show standard_conforming_strings", "on"},
        {"show synchronize_seqscans", "off"},
    };
    for (const auto& c : cases) EXPECT_EQ(*(*s)->scalar(c.show), std::optional<std::string>(c.want)) << c.show;
    EXPECT_TRUE((*s)->auto_commit);
    // The same profile on another database of it uses its settings too.
    auto other = p;
    // Only the id changes: the part before "#db:" must still lead to the settings stored under
    // p.id.
    other.id = p.id + "#db:postgres";
    auto s2 = DbConn::open(other);
    ASSERT_TRUE(s2.ok());
    EXPECT_EQ(*(*s2)->scalar("show work_mem"), std::optional<std::string>("64MB"));
    // Any other profile gets the defaults.
    auto s3 = DbConn::open(pg_profile());
    ASSERT_TRUE(s3.ok());
    EXPECT_EQ(*(*s3)->scalar("show work_mem"), std::optional<std::string>("3MB"));
    // The 30-second limit belongs to the first profile alone; 0 means no limit.
    EXPECT_EQ(*(*s3)->scalar("show statement_timeout"), std::optional<std::string>("0"));
}

TEST(Open, RefusedSettingAndInitialSql) {
    TAZLO_REQUIRE_PG();
    // "soon" is not a duration, so the server answers with 22023, invalid parameter value. One
    // refused setting fails the whole open.
    set_prefs(R"({"defaults":{"parameters":{"lock_timeout":"soon"}}})");
    auto refused = DbConn::open(pg_profile());
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.message().find("SQLSTATE: 22023"), std::string::npos) << refused.message();
    EXPECT_NE(refused.message().find("\n\nA session setting of Preferences › PostgreSQL › Session settings was "
                                     "refused: correct it there."),
              std::string::npos);
    // A call timeout beyond the server's largest becomes the largest, not a
    // session that cannot open.
    set_prefs(R"({"defaults":{"callTimeoutSeconds":9999999999999}})");
    // Setting preferences replaces the earlier ones, so the bad lock_timeout is gone. In
    // milliseconds this value is far above 2147483647, the largest statement_timeout, and is cut
    // to that.
    auto fixed = DbConn::open(pg_profile());
    ASSERT_TRUE(fixed.ok()) << fixed.message();
    auto limit = (*fixed)->scalar("show statement_timeout");
    ASSERT_TRUE(limit && *limit);
    EXPECT_EQ(**limit, "2147483647ms");
    // Clears the timeout so that the sessions below open with default settings.
    set_prefs("{}");

    auto bad = pg_profile();
    // A failure in the initial SQL refuses the session, and the message names the place to correct
    // after the server's own error.
    bad.init_sql = "  select no_such_function()  ";
    auto s = DbConn::open(bad);
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.message().find("ERROR: function no_such_function() does not exist"), std::string::npos);
    EXPECT_NE(s.message().find("SQLSTATE: 42883\n\nThe SQL this connection runs in each new session (Connection "
                               "Manager › On connect) failed."),
              std::string::npos)
        << s.message();

    auto good = pg_profile();
    // Several statements may stand in one text. A temp table is visible only to the session that
    // made it, so reading 7 back shows that the SQL ran in this very session.
    good.init_sql = "\n create temp table tazlo_init(a int); insert into tazlo_init values (7) \n";
    auto g = DbConn::open(good);
    ASSERT_TRUE(g.ok()) << g.message();
    EXPECT_EQ(*(*g)->scalar("select a from tazlo_init"), std::optional<std::string>("7"));

    auto blank = pg_profile();
    blank.init_sql = " \n\t ";
    EXPECT_TRUE(DbConn::open(blank).ok());
}

TEST(Open, PsqlWithOnlyTheEnvironment) {
    TAZLO_REQUIRE_PG();
    test::ScopedHome home;
    // The second argument takes the place of the profile's database, so psql must report
    // template1.
    auto env = libpq_environment(pg_profile(), std::string("template1"));
    ASSERT_TRUE(env.ok()) << env.message();
    test::TempDir dir;
    auto out = dir.path() / "out";
    pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<std::string> kept;
        for (auto& [k, v] : *env) kept.push_back(k + "=" + v);
        std::vector<char*> envp;
        // The pointers lead into the strings of kept, so it is filled completely first: a later
        // push_back could move the strings and leave the pointers dangling.
        for (auto& s : kept) envp.push_back(s.data());
        // execve needs a null pointer at the end. It replaces the whole environment, so psql sees
        // nothing but these variables.
        envp.push_back(nullptr);
        // Standard output goes to the file and standard error is then pointed at it too, so a psql
        // error ends up in the line shown on failure.
        FILE* o = std::freopen(out.c_str(), "w", stdout);
        (void)o;
        ::dup2(1, 2);
        // -X skips the user's psqlrc and -At prints bare values, so the output is one plain line.
        const char* argv[] = {"psql", "-X", "-At", "-c",
                              "select current_database() || ' ' || current_user || ' ' || application_name "
                              "from pg_stat_activity where pid = pg_backend_pid()",
                              nullptr};
        ::execve("/usr/bin/psql", const_cast<char**>(argv), envp.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    // The child exits with 127 if psql could not be started, which tells that apart from a failed
    // login.
    EXPECT_EQ(WEXITSTATUS(status), 0) << line;
    EXPECT_EQ(line, "template1 postgres Tazlo IDE for PostgreSQL");
}

}  // namespace
}  // namespace tazlo::db::conn
