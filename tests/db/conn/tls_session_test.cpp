// Sessions over TLS against the fixture cluster and its test CA.
#include <gtest/gtest.h>

#include "db/conn/conn.h"
#include "support/pg_profile.h"

namespace tazlo::db::conn {
namespace {

using test::env;

// The tests call this first and skip when it is false, because they go on to use test::pg() as a
// pointer.
bool have_tls() { return test::pg() && !env("TAZLO_TEST_TLS_CA").empty(); }

// The cluster through a host name the certificate may or may not carry;
// the bytes always go to 127.0.0.1.
connection::model::Connection tls_profile(const std::string& name, const std::string& port, const std::string& mode) {
    auto p = test::pg_profile("tls");
    // The address comes from the URI text alone, so the host and port of the fixture profile are
    // cleared. Its remaining fields, such as the login, stay as pg_profile set them.
    p.type = "URI";
    p.uri = "host=" + name + " hostaddr=127.0.0.1 port=" + port + " dbname=postgres";
    p.hostname.reset();
    p.port.reset();
    p.ssl_mode = mode;
    return p;
}

TEST(TlsSession, ModesAndNames) {
    if (!have_tls()) GTEST_SKIP() << "no TLS fixture";
    const std::string ca = env("TAZLO_TEST_TLS_CA");
    const std::string port = test::pg()->port, expired = env("TAZLO_TEST_TLS_EXPIRED_PORT");
    const std::string verify_hint =
        "The server's certificate could not be verified: choose the root certificate file of its certificate "
        "authority, or use the SSL mode require (encrypted, not verified).";
    struct Case {
        const char* name;
        std::string host, port, mode;
        std::optional<std::string> root;
        std::string want;  // "" = connects with TLS; else the start of the failure
    };
    // require takes whatever certificate it is shown, which is why a missing root file and an
    // expired certificate do not stop it. verify-ca checks the chain and the dates but not the
    // name, and verify-full checks the name too. Without a root file verify-full uses the system's
    // authorities, which do not include the test CA.
    const Case cases[] = {
        {"require, not verified", "localhost", port, "require", std::nullopt, ""},
        {"require ignores a missing root", "localhost", port, "require", std::string("/no/such/root.crt"), ""},
        {"prefer takes TLS when offered", "localhost", port, "prefer", std::nullopt, ""},
        {"verify-ca with the test CA", "localhost", port, "verify-ca", ca, ""},
        {"verify-ca ignores the name", "wrong.example", port, "verify-ca", ca, ""},
        {"verify-full, right name", "localhost", port, "verify-full", ca, ""},
        {"verify-full, address in the certificate", "127.0.0.1", port, "verify-full", ca, ""},
        {"verify-full, wrong name", "wrong.example", port, "verify-full", ca, verify_hint},
        {"verify-full, system roots only", "localhost", port, "verify-full", std::nullopt, verify_hint},
        {"verify-ca, expired certificate", "localhost", expired, "verify-ca", ca, verify_hint},
        {"require, expired certificate", "localhost", expired, "require", std::nullopt, "-"},
    };
    for (const auto& c : cases) {
        auto p = tls_profile(c.host, c.port, c.mode);
        p.ssl_root_cert = c.root;
        auto s = DbConn::open(p);
        // "-" is handled like the empty string: the session must open with TLS.
        if (c.want.empty() || c.want == "-") {
            ASSERT_TRUE(s.ok()) << c.name << ": " << s.message();
            // The server is asked about this very session, and tls() must say the same on the
            // client's side. The cast to text gives "true", where a plain boolean would arrive as
            // "t".
            EXPECT_EQ(*(*s)->scalar("select ssl::text from pg_stat_ssl where pid = pg_backend_pid()"),
                      std::optional<std::string>("true"))
                << c.name;
            EXPECT_TRUE((*s)->tls());
        } else {
            ASSERT_FALSE(s.ok()) << c.name;
            EXPECT_EQ(s.message().substr(0, c.want.size()), c.want) << c.name << ": " << s.message();
        }
    }
    // The same port also accepts sessions without TLS, so the false below comes from the mode and
    // not from the server.
    auto plain = tls_profile("localhost", port, "disable");
    auto s = DbConn::open(plain);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(*(*s)->scalar("select ssl::text from pg_stat_ssl where pid = pg_backend_pid()"),
              std::optional<std::string>("false"));
    EXPECT_FALSE((*s)->tls());
}

TEST(TlsSession, ClientCertificate) {
    if (!have_tls()) GTEST_SKIP() << "no TLS fixture";
    const std::string cert = env("TAZLO_TEST_TLS_CLIENT_CERT"), key = env("TAZLO_TEST_TLS_CLIENT_KEY");
    auto p = tls_profile("localhost", test::pg()->port, "verify-full");
    p.ssl_root_cert = env("TAZLO_TEST_TLS_CA");
    p.username = env("TAZLO_TEST_TLS_CLIENT_USER");
    // Without a password the certificate is what proves the login; the server must see the user it
    // names.
    p.password.reset();
    p.ssl_cert = cert;
    p.ssl_key = key;
    auto s = DbConn::open(p);
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(*(*s)->scalar("select current_user"), std::optional<std::string>("tazlo_cert"));
    EXPECT_EQ(*(*s)->scalar("select client_dn from pg_stat_ssl where pid = pg_backend_pid()"),
              std::optional<std::string>("/CN=tazlo_cert"));

    // The same login without its certificate is refused by the server.
    auto without = p;
    without.ssl_cert.reset();
    without.ssl_key.reset();
    auto refused = DbConn::open(without);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.message().find("certificate"), std::string::npos) << refused.message();

    struct Case {
        std::optional<std::string> cert, key;
        std::string mode;
    };
    // The pair is checked in each of these modes, even in prefer and allow, which could do without
    // TLS. A key path of blanks counts as missing.
    const Case halves[] = {{cert, std::nullopt, "require"}, {std::nullopt, key, "verify-full"},
                           {cert, std::string("   "), "prefer"}, {cert, std::nullopt, "allow"}};
    for (const auto& c : halves) {
        auto half = p;
        half.ssl_cert = c.cert;
        half.ssl_key = c.key;
        half.ssl_mode = c.mode;
        auto r = DbConn::open(half);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.message(), "A client certificate needs its key, and a key its certificate: give both, or neither.")
            << c.mode;
    }
    // Under disable none of the paths is looked at.
    auto off = test::pg_profile();
    off.ssl_mode = "disable";
    off.ssl_cert = cert;
    EXPECT_TRUE(DbConn::open(off).ok());

    auto mismatched = p;
    // A key that belongs to another certificate: the mismatch is reported before a session is
    // opened, and the start of the text is what counts.
    mismatched.ssl_key = env("TAZLO_TEST_TLS_OTHER_KEY");
    auto m = DbConn::open(mismatched);
    ASSERT_FALSE(m.ok());
    const std::string want = "The client certificate and key do not go together: ";
    EXPECT_EQ(m.message().substr(0, want.size()), want);
}

TEST(TlsSession, CancelOverATlsSession) {
    if (!have_tls()) GTEST_SKIP() << "no TLS fixture";
    auto p = tls_profile("localhost", test::pg()->port, "verify-full");
    p.ssl_root_cert = env("TAZLO_TEST_TLS_CA");
    auto s = DbConn::open(p);
    ASSERT_TRUE(s.ok()) << s.message();
    std::thread t([&] {
        // Gives the statement time to start. A cancel that came too early would find nothing to
        // stop, and the batch would sleep through its 20 seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE((*s)->cancel().ok());
    });
    auto r = (*s)->batch("select pg_sleep(20)");
    // The thread uses s by reference, so it has to end before the test does.
    t.join();
    // 57014 is the SQLSTATE for a cancelled query, so the batch ended through the cancel and not
    // through a lost connection.
    EXPECT_NE(r.message().find("57014"), std::string::npos) << (r ? "ran to its end" : r.message());
}

}  // namespace
}  // namespace tazlo::db::conn
