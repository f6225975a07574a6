// Database sessions of profiles with a tunnel or proxy go through the route.
#include <gtest/gtest.h>

#include "db/conn/conn.h"
#include "app/app.h"
#include "lib/dispatcher.h"
#include "route_support.h"
#include "support/pg_profile.h"

namespace tazlo::db::route {
namespace {

using namespace testing;
namespace fs = std::filesystem;

class RouteSessions : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_net()) GTEST_SKIP() << "no test servers";
        fs::remove_all(settings());
        trust_fixture_host_keys();
        ::setenv("SSH_AUTH_SOCK", test::env("TAZLO_TEST_SSH_AGENT_SOCK").c_str(), 1);
    }
    void TearDown() override { ::unsetenv("SSH_AUTH_SOCK"); }
    test::ScopedHome home_;
};

TEST_F(RouteSessions, TestConnectionThroughEachRouteKind) {
    const std::string tp_user = test::env("TAZLO_TEST_HTTP_PROXY_USER"), tp_pass = test::env("TAZLO_TEST_HTTP_PROXY_PASSWORD");
    auto key = ssh_password();
    key.auth = "key";
    key.key_file = test::env("TAZLO_TEST_SSH_KEY");
    key.secret.reset();
    auto agent = ssh_password();
    agent.auth = "agent";
    agent.secret.reset();
    struct Case {
        std::string name;
        std::optional<connection::model::SshTunnel> ssh;
        std::optional<connection::model::ProxySettings> proxy;
        bool tls = false;  // verify-full against the name "localhost"
    };
    const Case cases[] = {
        {"ssh password", ssh_password(), std::nullopt},
        {"ssh key", key, std::nullopt},
        {"ssh agent", agent, std::nullopt},
        {"socks5", std::nullopt, proxy("socks5", "TAZLO_TEST_SOCKS_PORT")},
        {"socks4", std::nullopt, proxy("socks4", "TAZLO_TEST_SOCKS_PORT")},
        {"socks5 with login", std::nullopt,
         proxy("socks5", "TAZLO_TEST_SOCKS_AUTH_PORT", test::env("TAZLO_TEST_SOCKS_AUTH_USER"),
               test::env("TAZLO_TEST_SOCKS_AUTH_PASSWORD"))},
        {"http connect", std::nullopt, proxy("http", "TAZLO_TEST_HTTP_PROXY_PORT", tp_user, tp_pass)},
        {"ssh through http connect", ssh_password(), proxy("http", "TAZLO_TEST_HTTP_PROXY_PORT", tp_user, tp_pass)},
        {"ssh with TLS to the server's name", ssh_password(), std::nullopt, true},
        {"socks5 with TLS to the server's name", std::nullopt, proxy("socks5", "TAZLO_TEST_SOCKS_PORT"), true},
    };
    const auto& app = tazlo::app::dispatcher();
    for (const auto& c : cases) {
        auto p = test::pg_profile("route");
        p.ssh = c.ssh;
        p.proxy = c.proxy;
        if (c.tls) {
            if (test::env("TAZLO_TEST_TLS_CA").empty()) continue;
            p.hostname = "localhost";
            p.ssl_mode = "verify-full";
            p.ssl_root_cert = test::env("TAZLO_TEST_TLS_CA");
        }
        auto r = app.call("test_connection", Json{{"connection", connection::model::to_json(p)}});
        ASSERT_TRUE(r) << c.name << ": " << r.message();
        EXPECT_EQ(r->get<std::string>().rfind("Connection test succeeded", 0), 0u) << c.name;
    }
}

// Every session of a proxied profile goes through its one route: one probe
// when the route opens, then one proxy connection per session.
TEST_F(RouteSessions, SessionsShareTheRoute) {
    const fs::path log = fs::path(test::env("TAZLO_TEST_TMP")) / "net" / "tinyproxy.log";
    // The name "localhost" is this test's own: other tests run beside it.
    const std::string line = "CONNECT localhost:" + test::env("TAZLO_TEST_PG_PORT");
    auto connects = [&] {
        std::string t = read_file(log);
        std::size_t n = 0;
        for (std::size_t at = 0; (at = t.find(line, at)) != std::string::npos; ++at) ++n;
        return n;
    };
    auto p = test::pg_profile("shared-route");
    p.hostname = "localhost";
    p.proxy = proxy("http", "TAZLO_TEST_HTTP_PROXY_PORT", test::env("TAZLO_TEST_HTTP_PROXY_USER"),
                    test::env("TAZLO_TEST_HTTP_PROXY_PASSWORD"));
    std::size_t before = connects();
    auto a = conn::DbConn::open(p);
    ASSERT_TRUE(a) << a.message();
    auto b = conn::DbConn::open(p);
    ASSERT_TRUE(b) << b.message();
    EXPECT_EQ(connects() - before, 3u);
    auto one = (*b)->scalar("select 1");
    ASSERT_TRUE(one) << one.message();

    // The same route answers at once; an edited proxy gets a new one.
    auto target = conn::target_of(p);
    ASSERT_TRUE(target);
    auto endpoint = conn::endpoint_of(*target);
    ASSERT_TRUE(endpoint);
    Endpoint ep{endpoint->host, endpoint->port};
    auto port = local_port(p, ep, std::chrono::seconds(5));
    ASSERT_TRUE(port);
    auto edited = p;
    edited.proxy->port = " " + *edited.proxy->port + " ";
    auto other = local_port(edited, ep, std::chrono::seconds(5));
    ASSERT_TRUE(other);
    EXPECT_NE(*other, *port);
    EXPECT_EQ(connects() - before, 4u);  // the new route's probe
}

}  // namespace
}  // namespace tazlo::db::route
