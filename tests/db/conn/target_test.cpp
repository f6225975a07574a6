/*
 * Checks how a connection profile becomes the settings used to connect, for the most part without
 * a server. basic and uri build small profiles; target_of turns a profile into a Target or a
 * failure text, and endpoint_of, deadline_of and routed_config work out the tunnel's endpoint, the
 * time limit and the rerouted settings from it. libpq_environment gives the settings of a profile
 * as environment variables for client programs, and their order is part of the check. The
 * Environment test changes the shared session preferences, so it resets the timeout before it
 * ends.
 */
#include <gtest/gtest.h>

#include "db/conn/conn.h"
#include "preferences/session/session.h"

namespace tazlo::db::conn {
namespace {

using connection::model::Connection;

// Host and port are optional so that a missing value and a blank one can be tested apart. No
// database is set, so the user's name "app" serves as its name.
Connection basic(std::optional<std::string> host, std::optional<std::string> port) {
    Connection c;
    c.id = "t";
    c.name = "t";
    c.type = "Basic";
    c.hostname = std::move(host);
    c.port = std::move(port);
    c.username = "app";
    return c;
}

// No user name is set here: it has to stand in the text, or the test must add it.
Connection uri(std::string text) {
    Connection c;
    c.id = "u";
    c.name = "u";
    c.type = "URI";
    c.uri = std::move(text);
    return c;
}

TEST(Target, BasicHostsPortsAndTypes) {
    const std::string port_msg = "The port must be a number from 1 to 65535, not ";
    struct Case {
        Connection profile;
        std::string want;  // "host:port" or the failure text
    };
    // The type is compared with its case: "basic" is refused although "Basic" is accepted.
    Connection lower_case = basic("db", "");
    lower_case.type = "basic";
    Connection other = basic("db", "");
    other.type = "JDBC";
    // Values are trimmed before they are checked and quoted, so " 54a " is reported as 54a. A
    // leading plus is accepted and dropped, as in "+5433", and a blank or missing port means 5432.
    // The limits are tested from both sides: 65535 passes, while 0 and 65536 fail.
    const Case cases[] = {
        {basic("db.example", "+5433"), "db.example:5433"},
        {basic("  db  ", "  "), "db:5432"},
        {basic("db", std::nullopt), "db:5432"},
        {basic("db", "65535"), "db:65535"},
        {basic("db", "0"), port_msg + "0."},
        {basic("db", "65536"), port_msg + "65536."},
        {basic("db", "-5432"), port_msg + "-5432."},
        {basic("db", "+"), port_msg + "+."},
        {basic("db", " 54a "), port_msg + "54a."},
        {basic("   ", "5432"), "Enter the host name of the database server."},
        {basic(std::nullopt, "5432"), "Enter the host name of the database server."},
        {lower_case,
         "This connection is of the type basic, which Tazlo IDE for PostgreSQL does not open: edit it, and choose "
         "Basic or URI."},
        {other,
         "This connection is of the type JDBC, which Tazlo IDE for PostgreSQL does not open: edit it, and choose "
         "Basic or URI."},
        {uri("  "), "Enter the connection URI, for example postgresql://app_user@db.example.com:5432/sales."},
        {uri("postgresql://a@h:5432/d?nosuchparam=1"), "The connection URI is not valid: "},
    };
    for (const auto& c : cases) {
        auto t = target_of(c.profile);
        std::string got = t ? t->config.hosts.at(0) + ":" + t->config.ports.at(0) : t.message();
        // A trailing space in want marks a text of which only the start is fixed; what follows it
        // is the detail of the error.
        if (c.want.back() == ' ') EXPECT_EQ(got.substr(0, c.want.size()), c.want);
        else EXPECT_EQ(got, c.want);
    }
}

TEST(Target, UriWithSeveralHostsAndSslParameters) {
    // The doubled & leaves an empty parameter, which is passed over. The SSL parameters are
    // percent-decoded, so %2Ftmp%2Fmy%20ca.pem becomes /tmp/my ca.pem.
    auto t = target_of(uri("postgresql://app@h1.example:5433,h2.example:5434/sales?sslmode=verify-full&"
                           "sslrootcert=%2Ftmp%2Fmy%20ca.pem&application_name=other&&connect_timeout=99"));
    ASSERT_TRUE(t.ok()) << t.message();
    EXPECT_EQ(t->config.hosts, (std::vector<std::string>{"h1.example", "h2.example"}));
    EXPECT_EQ(t->config.ports, (std::vector<std::string>{"5433", "5434"}));
    EXPECT_EQ(t->ssl_mode, tls::SslMode::VerifyFull);
    // The transport is told to require TLS, while the stricter mode is kept in ssl_mode.
    EXPECT_EQ(t->config.ssl, tls::ClientMode::Require);
    EXPECT_EQ(t->root_cert, std::optional<std::string>("/tmp/my ca.pem"));
    // The application name and the connect timeout in the URI do not count: "other" and 99 give
    // way to the program's own values.
    EXPECT_EQ(t->config.application_name, "Tazlo IDE for PostgreSQL");
    EXPECT_EQ(t->config.connect_timeout, std::chrono::seconds(30));
    EXPECT_EQ(t->config.dbname, std::optional<std::string>("sales"));
    // Each host gets the full connect timeout: 2 hosts times 30 seconds is 60.
    EXPECT_EQ(deadline_of(*t), std::chrono::seconds(60));
    auto e = endpoint_of(*t);
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.message(), "An SSH tunnel or a proxy leads to one server: the connection names several hosts.");
}

TEST(Target, TakingSslParameters) {
    struct Case {
        std::string text, rest;
        std::vector<std::pair<std::string, std::string>> taken;
    };
    const Case cases[] = {
        {"postgres://h/d?sslmode=require", "postgres://h/d", {{"sslmode", "require"}}},
        {"postgresql://h/d?a=1&sslkey=%2Fk%zz&b&sslmode=disable&sslmode=verify-ca", "postgresql://h/d?a=1&b",
         {{"sslkey", "/k%zz"}, {"sslmode", "disable"}, {"sslmode", "verify-ca"}}},
        {"postgresql://h/d", "postgresql://h/d", {}},
        {"host=h port=5 sslmode = require sslkey='/my keys/k\\'1.pem'  dbname='a b'",
         "host=h port=5 dbname='a b'", {{"sslmode", "require"}, {"sslkey", "/my keys/k'1.pem"}}},
        {"Postgres://h/d?sslmode=require", "Postgres://h/d?sslmode=require", {}},
    };
    for (const auto& c : cases) {
        auto [rest, taken] = take_ssl_parameters(c.text);
        EXPECT_EQ(rest, c.rest) << c.text;
        EXPECT_EQ(taken, c.taken) << c.text;
    }
}

TEST(Target, KeywordTextUserDatabaseAndPasswords) {
    // The text names neither user nor database: the user comes from the profile, and the database
    // then takes the user's name.
    auto kv = uri("host=db.example port=6543 sslmode=verify-ca sslkey='/keys/my key.pem'");
    kv.username = "app";
    auto t = target_of(kv);
    ASSERT_TRUE(t.ok()) << t.message();
    EXPECT_EQ(t->client_key, std::optional<std::string>("/keys/my key.pem"));
    EXPECT_EQ(t->ssl_mode, tls::SslMode::VerifyCa);
    EXPECT_EQ(t->config.hosts, std::vector<std::string>{"db.example"});
    EXPECT_EQ(t->config.dbname, std::optional<std::string>("app"));  // the user's name

    // Neither the text nor the profile names a user, and a password does not make up for that.
    auto no_user = uri("postgresql://h/d");
    no_user.password = "secret";
    ASSERT_FALSE(target_of(no_user).ok());
    EXPECT_EQ(target_of(no_user).message(), "Enter the user name.");

    auto blank_pw = uri("postgresql://app:fromuri@h/d");
    // A blank password counts as not given, so it does not replace the one in the URI.
    blank_pw.password = "   ";
    auto t2 = target_of(blank_pw);
    ASSERT_TRUE(t2.ok());
    EXPECT_EQ(t2->config.password, std::optional<std::string>("fromuri"));
    EXPECT_EQ(t2->config.user, std::optional<std::string>("app"));

    // Fields set in the profile win over the URI. The password is trimmed, and the SSL mode is
    // trimmed and read without regard to case, so " Require " means require.
    auto replaced = uri("postgresql://app:fromuri@h/d");
    replaced.password = " profile ";
    replaced.username = "other";
    replaced.database = "db2";
    replaced.ssl_mode = " Require ";
    auto t3 = target_of(replaced);
    ASSERT_TRUE(t3.ok());
    EXPECT_EQ(t3->config.password, std::optional<std::string>("profile"));
    EXPECT_EQ(t3->config.user, std::optional<std::string>("other"));
    EXPECT_EQ(t3->config.dbname, std::optional<std::string>("db2"));
    EXPECT_EQ(t3->ssl_mode, tls::SslMode::Require);

    auto saved = basic("h", "");
    saved.password = "pw";
    saved.password_source = connection::model::PasswordSource{};
    // With the kind "saved" the password is the one in the profile itself.
    saved.password_source->kind = "saved";
    auto t4 = target_of(saved);
    ASSERT_TRUE(t4.ok()) << t4.message();
    EXPECT_EQ(t4->config.password, std::optional<std::string>("pw"));

    auto bad_mode = basic("h", "");
    // The underscore is not taken for a hyphen: an unknown mode is an error and does not fall back
    // to a weaker one.
    bad_mode.ssl_mode = "verify_full";
    EXPECT_EQ(target_of(bad_mode).message(),
              "Unknown SSL mode \"verify_full\": use disable, allow, prefer, require, verify-ca or verify-full.");
}

TEST(Target, EndpointsAndDeadlines) {
    // A host that starts with a slash is the directory of a Unix socket, which a tunnel or a proxy
    // cannot reach by name.
    auto socket = target_of(basic("/var/run/postgresql", ""));
    ASSERT_TRUE(socket.ok());
    EXPECT_EQ(endpoint_of(*socket).message(),
              "An SSH tunnel or a proxy needs the server's host name (not a Unix socket).");
    auto addr = target_of(uri("host=db.example hostaddr=10.1.2.3 port=6000 user=a"));
    ASSERT_TRUE(addr.ok());
    auto e = endpoint_of(*addr);
    ASSERT_TRUE(e.ok());
    // When the text gives both, the numeric hostaddr is where the connection goes, not the host
    // name.
    EXPECT_EQ(e->host, "10.1.2.3");
    EXPECT_EQ(e->port, 6000);

    Target t;
    t.config.connect_timeout = std::chrono::seconds(10);
    t.config.hosts = {"a", "b", "c"};
    // 3 hosts times 10 seconds.
    EXPECT_EQ(deadline_of(t), std::chrono::seconds(30));
    Target none;
    // Without hosts and with the default timeout the limit is still 30 seconds, not 0.
    EXPECT_EQ(deadline_of(none), std::chrono::seconds(30));
    Target huge;
    // Half the largest value times 3 hosts would overflow; the deadline stops at the largest value
    // instead of wrapping to a negative one.
    huge.config.connect_timeout = std::chrono::seconds(std::numeric_limits<std::int64_t>::max() / 2);
    huge.config.hosts = {"a", "b", "c"};
    EXPECT_EQ(deadline_of(huge).count(), std::numeric_limits<std::chrono::seconds::rep>::max());

    // A route keeps the host name for the certificate check and goes to 127.0.0.1.
    auto routed = routed_config(addr->config, 40001);
    EXPECT_EQ(routed.hosts, std::vector<std::string>{"db.example"});
    EXPECT_EQ(routed.hostaddrs, std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(routed.ports, std::vector<std::string>{"40001"});
    EXPECT_EQ(routed.user, addr->config.user);
    // A socket directory is no name a certificate could be checked against, so the rerouted
    // settings carry no host.
    auto routed_socket = routed_config(socket->config, 40001);
    EXPECT_TRUE(routed_socket.hosts.empty());
}

TEST(Target, RoutesAreNeverSkipped) {
    auto p = basic("db.example", "");
    p.password = "pw";
    p.ssh = connection::model::SshTunnel{};
    p.ssh->enabled = true;
    p.ssh->host = "   ";
    EXPECT_FALSE(needs_route(p));  // a blank host: direct
    p.ssh->host = "jump.example";
    EXPECT_TRUE(needs_route(p));
    // The SSH host stays filled in but switched off, so the proxy alone must call for the route
    // here.
    p.ssh->enabled = false;
    p.proxy = connection::model::ProxySettings{};
    p.proxy->enabled = true;
    p.proxy->host = "proxy.example";
    EXPECT_TRUE(needs_route(p));
    // A routed profile whose route fails never goes direct: the route's text is the answer.
    p.proxy->host = "127.0.0.1";
    p.proxy->port = "1";  // nothing listens there
    // The port 5432 in this text is the default, since the profile leaves its port blank.
    const std::string refused = "The proxy 127.0.0.1:1 did not lead to db.example:5432: Connection refused";
    auto opened = DbConn::open(p);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.message(), refused);
    // The environment for client programs takes the same route, so it has to fail with the same
    // text and not hand out the direct address.
    auto env = libpq_environment(p, std::nullopt);
    ASSERT_FALSE(env.ok());
    EXPECT_EQ(env.message(), refused);
}

TEST(Environment, ForClientPrograms) {
    using Env = std::vector<std::pair<std::string, std::string>>;
    // Hosts and ports pair up by position: the socket directory with 5433, db.example with 5434.
    // Both lists are passed on joined with commas.
    auto p = uri("host=/run/pg,db.example port=5433,5434 user=app password=pw options='-c work_mem=4MB'");
    p.ssl_mode = "verify-full";
    // The second argument replaces the database and is trimmed; without it the name would be the
    // user's, "app".
    auto env = libpq_environment(p, std::string("  other  "));
    ASSERT_TRUE(env.ok()) << env.message();
    // A vector is compared, so a change in the order of the variables fails the test as well. No
    // root certificate is given, so verify-full names the system's file of authorities.
    EXPECT_EQ(*env, (Env{{"PGHOST", "/run/pg,db.example"},
                         {"PGPORT", "5433,5434"},
                         {"PGUSER", "app"},
                         {"PGDATABASE", "other"},
                         {"PGPASSWORD", "pw"},
                         {"PGOPTIONS", "-c work_mem=4MB"},
                         {"PGAPPNAME", "Tazlo IDE for PostgreSQL"},
                         {"PGCONNECT_TIMEOUT", "60"},
                         {"PGSSLMODE", "verify-full"},
                         {"PGSSLROOTCERT", "/etc/ssl/certs/ca-certificates.crt"}}));

    preferences::session::SessionPreferencesPayload prefs;
    // The preference applies to the whole process. Its 1 second reaches the environment below as
    // 2.
    prefs.connect_timeout_seconds = 1;
    ASSERT_TRUE(preferences::session::set(prefs).ok());
    auto b = basic("db.example", "");
    b.ssl_root_cert = "/ca.pem";
    b.ssl_cert = "/c.pem";
    b.ssl_key = "/k.pem";
    b.ssl_mode = "allow";
    auto env2 = libpq_environment(b, std::nullopt);
    ASSERT_TRUE(env2.ok());
    // There is no PGPASSWORD entry, because this profile has no password.
    EXPECT_EQ(*env2, (Env{{"PGHOST", "db.example"},
                          {"PGPORT", "5432"},
                          {"PGUSER", "app"},
                          {"PGDATABASE", "app"},
                          {"PGAPPNAME", "Tazlo IDE for PostgreSQL"},
                          {"PGCONNECT_TIMEOUT", "2"},
                          {"PGSSLMODE", "allow"},
                          {"PGSSLROOTCERT", "/ca.pem"},
                          {"PGSSLCERT", "/c.pem"},
                          {"PGSSLKEY", "/k.pem"}}));
    // A program whose text we read is asked for UTF-8; others keep their own.
    auto text = libpq_environment(b, std::nullopt, ProgramText::Utf8);
    ASSERT_TRUE(text.ok());
    Env want = *env2;
    // Index 5 is the place right after PGAPPNAME, which is the fifth entry, and before
    // PGCONNECT_TIMEOUT.
    want.insert(want.begin() + 5, {"PGCLIENTENCODING", "UTF8"});
    EXPECT_EQ(*text, want);
    // The preferences outlive the test, so the 1 second set above must not stay behind for the
    // tests that follow.
    prefs.connect_timeout_seconds = 0;
    ASSERT_TRUE(preferences::session::set(prefs).ok());
}

}  // namespace
}  // namespace tazlo::db::conn
