#include "db/route/ssh_session.h"
#include "app/app.h"

#include <gtest/gtest.h>

#include <atomic>

#include "db/route/host_keys.h"
#include "lib/dispatcher.h"
#include "route_support.h"

namespace tazlo::db::route {
namespace {

using namespace testing;
namespace fs = std::filesystem;

std::string unique_id(const std::string& base) {
    static std::atomic<int> n{0};
    return base + "-" + std::to_string(++n);
}

// Opens a route for the tunnel and runs "select 1" through it: "" or the failure.
std::string connect_through(const connection::model::SshTunnel& ssh,
                            std::optional<connection::model::ProxySettings> via = std::nullopt) {
    auto c = profile(unique_id("ssh"));
    c.ssh = ssh;
    c.proxy = via;
    auto port = local_port(c, pg_endpoint(), std::chrono::seconds(20));
    if (!port) return port.message();
    return select_one(*port);
}

class RouteSsh : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_net()) GTEST_SKIP() << "no test servers";
        fs::remove_all(settings());
        trust_fixture_host_keys();
        old_sock_ = test::env("SSH_AUTH_SOCK");
    }
    void TearDown() override {
        if (old_sock_.empty()) ::unsetenv("SSH_AUTH_SOCK");
        else ::setenv("SSH_AUTH_SOCK", old_sock_.c_str(), 1);
    }
    test::ScopedHome home_;
    std::string old_sock_;
};

TEST_F(RouteSsh, LoginWays) {
    const std::string user = test::env("TAZLO_TEST_SSH_USER");
    const std::string host = "127.0.0.1";
    struct Case {
        std::string name, auth, user;
        std::optional<std::string> key_file, secret, keep_alive;
        std::string agent;  // SSH_AUTH_SOCK: "-" unset
        std::string want;   // "" for a working session
    };
    const std::string pw = test::env("TAZLO_TEST_SSH_PASSWORD");
    const std::string key = test::env("TAZLO_TEST_SSH_KEY"), locked = test::env("TAZLO_TEST_SSH_KEY_LOCKED");
    const std::string phrase = test::env("TAZLO_TEST_SSH_KEY_PASSPHRASE");
    const std::string agent = test::env("TAZLO_TEST_SSH_AGENT_SOCK"), empty = test::env("TAZLO_TEST_SSH_AGENT_EMPTY_SOCK");
    const std::string missing = (home_.home() / "no-agent.sock").string();
    const Case cases[] = {
        {"password", "password", user, std::nullopt, pw, std::nullopt, "-", ""},
        {"unknown auth value logs in by password", "kerberos", " " + user + " ", std::nullopt, pw, " ", "-", ""},
        {"wrong password", "password", user, std::nullopt, "wrong", std::nullopt, "-",
         "The SSH server " + host + " refused the login of " + user + " with that password."},
        {"blank user", "password", "   ", std::nullopt, pw, std::nullopt, "-", "Enter the SSH user name."},
        {"key without passphrase", "key", user, " " + key + " ", std::nullopt, "0", "-", ""},
        {"locked key with its passphrase", "key", user, locked, phrase, "15", "-", ""},
        {"locked key without passphrase", "key", user, locked, "", std::nullopt, "-",
         "The SSH key file is protected by a passphrase: enter it."},
        {"locked key, wrong passphrase", "key", user, locked, "nope", std::nullopt, "-",
         "The SSH key file is protected by a passphrase: enter it."},
        {"no key file", "key", user, "  ", std::nullopt, std::nullopt, "-", "Choose the private key file for SSH."},
        {"key file missing", "key", user, "/nonexistent/id", std::nullopt, std::nullopt, "-",
         "The SSH key file /nonexistent/id could not be read: No such file or directory"},
        {"key file that is no key", "key", user, test::env("TAZLO_TEST_SSH_HOST_KEY_RSA"), std::nullopt, std::nullopt,
         "-", "The SSH key file " + test::env("TAZLO_TEST_SSH_HOST_KEY_RSA") + " could not be read: "},
        {"agent: third of three identities accepted", "agent", user, std::nullopt, std::nullopt, std::nullopt, agent,
         ""},
        {"agent without keys", "agent", user, std::nullopt, std::nullopt, std::nullopt, empty,
         "The SSH agent holds no key."},
        {"no agent variable", "agent", user, std::nullopt, std::nullopt, std::nullopt, "-",
         "No SSH agent is running (SSH_AUTH_SOCK): the variable is not set"},
        {"agent socket missing", "agent", user, std::nullopt, std::nullopt, std::nullopt, missing,
         "No SSH agent is running (SSH_AUTH_SOCK): No such file or directory"},
        {"keep-alive with a fraction", "password", user, std::nullopt, pw, "1.5", "-",
         "The SSH keep-alive must be a number of seconds, not 1.5."},
        {"negative keep-alive", "password", user, std::nullopt, pw, "-3", "-",
         "The SSH keep-alive must be a number of seconds, not -3."},
    };
    for (const auto& c : cases) {
        if (c.agent == "-") ::unsetenv("SSH_AUTH_SOCK");
        else ::setenv("SSH_AUTH_SOCK", c.agent.c_str(), 1);
        auto s = ssh_password();
        s.auth = c.auth;
        s.user = c.user;
        s.key_file = c.key_file;
        s.secret = c.secret;
        s.keep_alive = c.keep_alive;
        std::string got = connect_through(s);
        if (c.want.empty() || c.want.back() != ' ')
            EXPECT_EQ(got, c.want) << c.name;
        else
            EXPECT_EQ(got.substr(0, c.want.size()), c.want) << c.name << ": " << got;
    }
}

TEST_F(RouteSsh, KeyRefusedByTheServer) {
    // A key the server does not list.
    test::TempDir dir;
    std::string k = (dir.path() / "id").string();
    ASSERT_EQ(std::system(("ssh-keygen -q -t ed25519 -N '' -f " + k + " >/dev/null").c_str()), 0);
    auto s = ssh_password();
    s.auth = "key";
    s.key_file = k;
    EXPECT_EQ(connect_through(s), "The SSH server 127.0.0.1 refused the login of " + test::env("TAZLO_TEST_SSH_USER") +
                                      " with that key.");
}

TEST_F(RouteSsh, UnknownHostKeyThenTrustThenRetry) {
    fs::remove_all(settings());
    auto c = profile(unique_id("trust"));
    c.ssh = ssh_password();
    const std::string port = test::env("TAZLO_TEST_SSH_PORT");
    auto first = local_port(c, pg_endpoint(), std::chrono::seconds(20));
    ASSERT_FALSE(first);
    const std::string marker = "[ssh-unknown-host-key] The SSH server 127.0.0.1:" + port +
                               " is not known on this computer yet. Its key's fingerprint is ";
    ASSERT_EQ(first.message().substr(0, marker.size()), marker) << first.message();
    // The fingerprint shown is the server's Ed25519 key as ssh-keygen prints it.
    std::string fp = first.message().substr(marker.size(), 50);
    std::string listed;
    {
        std::unique_ptr<FILE, int (*)(FILE*)> p(
            ::popen(("ssh-keygen -l -E sha256 -f " + test::env("TAZLO_TEST_SSH_HOST_KEY_ED25519")).c_str(), "r"),
            ::pclose);
        char buf[512] = {};
        if (std::fgets(buf, sizeof buf, p.get())) listed = buf;
    }
    EXPECT_NE(listed.find(fp), std::string::npos) << listed;

    auto& app = tazlo::app::dispatcher();
    auto trusted = app.call("trust_ssh_host_key", Json{{"host", " 127.0.0.1 "}, {"port", std::stoi(port)},
                                                       {"fingerprint", fp}});
    ASSERT_TRUE(trusted) << trusted.message();
    EXPECT_EQ(read_file(settings() / "ssh_known_hosts"),
              "\n[127.0.0.1]:" + port + " " + key_line(test::env("TAZLO_TEST_SSH_HOST_KEY_ED25519")) + "\n");
    auto again = local_port(c, pg_endpoint(), std::chrono::seconds(20));
    ASSERT_TRUE(again) << again.message();
    EXPECT_EQ(select_one(*again), "");
    auto twice = app.call("trust_ssh_host_key", Json{{"host", "127.0.0.1"}, {"port", std::stoi(port)}});
    EXPECT_EQ(twice ? "" : twice.message(), "Connect once more: the server's key is no longer at hand.");
}

TEST_F(RouteSsh, HostKeyVerdictsOfTheFiles) {
    test::TempDir dir;
    const std::string port = test::env("TAZLO_TEST_SSH_PORT");
    const std::string name = "[127.0.0.1]:" + port;
    auto other = [&](const char* type) {
        std::string k = (dir.path() / type).string();
        std::system(("ssh-keygen -q -N '' -t " + std::string(type) + " -f " + k + " >/dev/null").c_str());
        return key_line(k + ".pub");
    };
    const std::string ed = key_line(test::env("TAZLO_TEST_SSH_HOST_KEY_ED25519"));
    const std::string rsa = key_line(test::env("TAZLO_TEST_SSH_HOST_KEY_RSA"));
    const std::string file = (settings() / "ssh_known_hosts").string();
    const std::string changed = "WARNING: the SSH server 127.0.0.1:" + port + " shows a different key than before (";
    struct Case {
        std::string name, own, user;
        std::string want;  // "" works; else a prefix of the failure
        std::string tail;  // the end of the failure
    };
    const Case cases[] = {
        {"RSA on file: the server is asked for RSA", name + " " + rsa + "\n", "", "", ""},
        {"both types on file", name + " " + rsa + "\n" + name + " " + ed + "\n", "", "", ""},
        {"another RSA key: changed", "# comment\n" + name + " " + other("rsa") + "\n", "", changed,
         "line 2 of " + file + " has the old one."},
        {"a type the server lacks: changed", name + " " + other("ecdsa") + "\n", "", changed,
         "line 1 of " + file + " has the old one."},
        {"known only in the user's file", "", name + " " + ed + "\n", "", ""},
        {"revoked", "@revoked * " + ed + "\n" + name + " " + ed + "\n", "",
         "The SSH server 127.0.0.1:" + port + " shows a key that line 1 of " + file + " marks as revoked", ""},
    };
    for (const auto& c : cases) {
        fs::remove_all(settings());
        write_file(settings() / "ssh_known_hosts", c.own);
        write_file(home_.home() / ".ssh" / "known_hosts", c.user);
        std::string got = connect_through(ssh_password());
        if (c.want.empty()) {
            EXPECT_EQ(got, "") << c.name;
        } else {
            EXPECT_EQ(got.substr(0, c.want.size()), c.want) << c.name << ": " << got;
            EXPECT_NE(got.find(c.tail), std::string::npos) << c.name << ": " << got;
            // Nothing was remembered for trust.
            EXPECT_FALSE(pending_key("127.0.0.1", std::uint16_t(std::stoi(port)))) << c.name;
        }
        EXPECT_EQ(read_file(settings() / "ssh_known_hosts"), c.own) << c.name;
    }
}

TEST_F(RouteSsh, ServerWithoutForwarding) {
    trust_fixture_host_keys("TAZLO_TEST_SSH_NOFWD_PORT");
    auto c = profile(unique_id("nofwd"));
    c.ssh = ssh_password("TAZLO_TEST_SSH_NOFWD_PORT");
    auto port = local_port(c, pg_endpoint(), std::chrono::seconds(20));
    ASSERT_TRUE(port) << port.message();  // the login works; each channel is refused
    EXPECT_NE(select_one(*port), "");
    // The route stays up for the next try.
    auto again = local_port(c, pg_endpoint(), std::chrono::seconds(20));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *port);
}

TEST_F(RouteSsh, ThroughProxies) {
    const std::string tp_user = test::env("TAZLO_TEST_HTTP_PROXY_USER"), tp_pass = test::env("TAZLO_TEST_HTTP_PROXY_PASSWORD");
    const fs::path log = fs::path(test::env("TAZLO_TEST_TMP")) / "net" / "tinyproxy.log";
    // The SSH server by the name "localhost": this test's own among those running beside it.
    const std::string connect_line = "CONNECT localhost:" + test::env("TAZLO_TEST_SSH_PORT");
    write_file(settings() / "ssh_known_hosts",
               read_file(settings() / "ssh_known_hosts") + "[localhost]:" + test::env("TAZLO_TEST_SSH_PORT") + " " +
                   key_line(test::env("TAZLO_TEST_SSH_HOST_KEY_ED25519")) + "\n");
    auto connects = [&] {
        std::string t = read_file(log);
        std::size_t n = 0;
        for (std::size_t at = 0; (at = t.find(connect_line, at)) != std::string::npos; ++at) ++n;
        return n;
    };
    struct Case {
        std::string name;
        connection::model::ProxySettings via;
    };
    const Case cases[] = {
        {"HTTP CONNECT", proxy("http", "TAZLO_TEST_HTTP_PROXY_PORT", tp_user, tp_pass)},
        {"SOCKS5", proxy("socks5", "TAZLO_TEST_SOCKS_PORT")},
        {"SOCKS4", proxy("socks4", "TAZLO_TEST_SOCKS_PORT")},
    };
    for (const auto& c : cases) {
        auto conn = profile(unique_id("via"));
        conn.ssh = ssh_password();
        if (c.via.kind == "http") conn.ssh->host = "localhost";  // SOCKS4 would send a name in the 4a form
        conn.proxy = c.via;
        std::size_t before = connects();
        auto port = local_port(conn, pg_endpoint(), std::chrono::seconds(20));
        ASSERT_TRUE(port) << c.name << ": " << port.message();
        EXPECT_EQ(select_one(*port), "") << c.name;
        EXPECT_EQ(select_one(*port), "") << c.name;
        // One CONNECT to the SSH server when the route opened, none per connection.
        if (c.via.kind == "http") {
            EXPECT_EQ(connects() - before, 1u) << c.name;
        }
    }
}

}  // namespace
}  // namespace tazlo::db::route
