#include "db/route/reach.h"

#include <gtest/gtest.h>

#include "db/route/co.h"
#include "db/route/socks4a_listener.h"
#include "route_support.h"

namespace tazlo::db::route {
namespace {

using namespace testing;

TEST(RoutePortOf, TextsAndDefaults) {
    struct Case {
        std::optional<std::string> text;
        std::string owner;
        std::string want;  // port or failure text
    };
    const Case cases[] = {
        {std::nullopt, "SSH", "22"},
        {"   ", "proxy", "1080"},
        {" 3128 ", "proxy", "3128"},
        {"+5432", "proxy", "5432"},
        {"65535", "SSH", "65535"},
        {"0", "SSH", "The SSH port must be a number from 1 to 65535, not 0."},
        {"70000", "proxy", "The proxy port must be a number from 1 to 65535, not 70000."},
        {" -22 ", "SSH", "The SSH port must be a number from 1 to 65535, not -22."},
        {"+", "SSH", "The SSH port must be a number from 1 to 65535, not +."},
        {"22a", "SSH", "The SSH port must be a number from 1 to 65535, not 22a."},
        {"99999999999999999999", "proxy",
         "The proxy port must be a number from 1 to 65535, not 99999999999999999999."},
    };
    for (const auto& c : cases) {
        auto r = port_of(c.text, c.owner == "SSH" ? 22 : 1080, c.owner);
        EXPECT_EQ(r ? std::to_string(*r) : r.message(), c.want) << c.text.value_or("(none)");
    }
}

TEST(RouteProxyHop, KindsPortsAndUsers) {
    struct Case {
        std::string kind;
        std::optional<std::string> port, user;
        std::string want;  // "kind port user" or failure text
    };
    const Case cases[] = {
        {"http", std::nullopt, std::nullopt, "http 8080 -"},
        {"HTTP", std::nullopt, std::nullopt, "HTTP 1080 -"},  // compared exactly: SOCKS5
        {"", "  ", "  ", "socks5 1080 -"},
        {"socks4", " 3128 ", " bob ", "socks4 3128 bob"},
        {"socks5", "70000", std::nullopt, "The proxy port must be a number from 1 to 65535, not 70000."},
    };
    for (const auto& c : cases) {
        connection::model::ProxySettings p;
        p.enabled = true;
        p.kind = c.kind;
        p.host = " proxy.local ";
        p.port = c.port;
        p.user = c.user;
        auto r = proxy_hop(p);
        std::string got = r ? fmt::format("{} {} {}", r->kind, r->port, r->user.value_or("-")) : r.message();
        EXPECT_EQ(got, c.want) << c.kind;
        if (r) {
            EXPECT_EQ(r->host, "proxy.local");
        }
    }
}

TEST(RouteHttpConnect, RequestAndAnswerHead) {
    EXPECT_EQ(connect_request("db.internal", 5432, std::nullopt, ""),
              "CONNECT db.internal:5432 HTTP/1.1\r\nHost: db.internal:5432\r\n\r\n");
    EXPECT_EQ(connect_request("::1", 5432, std::string("alice"), "s3cret:x"),
              "CONNECT [::1]:5432 HTTP/1.1\r\nHost: [::1]:5432\r\nProxy-Authorization: Basic YWxpY2U6czNjcmV0Ong=\r\n\r\n");

    struct Case {
        std::string head, want;  // "" for success
    };
    const Case cases[] = {
        {"HTTP/1.0 200 Connection established\r\n\r\n", ""},
        {"HTTP/1.1 200 OK\r\nProxy-Agent: x\r\n\r\n", ""},
        {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n",
         "the proxy asks for a user name and password (or refused the ones given)"},
        {"HTTP/1.1 403 Forbidden\r\n\r\n", "the proxy answered HTTP/1.1 403 Forbidden"},
        {"SSH-2.0-OpenSSH_9.2\r\n\r\n", "the proxy did not answer as an HTTP proxy"},
        {"\r\n\r\n", "the proxy did not answer as an HTTP proxy"},
    };
    for (const auto& c : cases) {
        auto s = connect_status(c.head);
        EXPECT_EQ(s ? "" : s.message(), c.want) << c.head;
    }
}

TEST(RouteNames, RefusedBeforeAnyRequest) {
    // Nothing listens on this port: a refusal must come before any connect.
    connection::model::ProxySettings p;
    p.enabled = true;
    p.kind = "http";
    p.host = "127.0.0.1";
    p.port = "9";
    struct Case {
        std::string host;
        std::optional<std::string> user;
        std::string want;
    };
    const std::string host_text =
        "The host name must not contain white space or control characters: a proxy request cannot carry it.";
    const std::string user_text = "The proxy user name must not contain white space or control characters.";
    const Case cases[] = {
        {"db\r\nX-Injected: 1", std::nullopt, host_text},
        {"db internal", std::nullopt, host_text},
        {"db\tinternal", std::nullopt, host_text},
        {"db.internal", std::string("al ice"), user_text},
        {"db.internal", std::string("alice\r\nX: y"), user_text},
    };
    for (const char* kind : {"http", "socks4", "socks5"}) {
        p.kind = kind;
        for (const auto& c : cases) {
            p.user = c.user;
            auto r = run(reach(c.host, 5432, &p));
            ASSERT_FALSE(r) << kind;
            EXPECT_EQ(r.message(), c.want) << kind << " " << c.host;
        }
    }
    for (const char* bad : {"a,b", "a b", "a\nb", ""}) EXPECT_FALSE(check_known_hosts_name(bad)) << bad;
    EXPECT_TRUE(check_known_hosts_name("bastion.example"));
}

TEST(RouteSocks4, RequestBytesForAddressesAndNames) {
    struct Case {
        std::string host;
        std::optional<std::string> user;
        std::string want;  // bytes or failure text
    };
    const Case cases[] = {
        {"10.1.2.3", std::nullopt, std::string("\x04\x01\x15\x38\x0a\x01\x02\x03\x00", 9)},
        {"10.1.2.3", std::string("bob"), std::string("\x04\x01\x15\x38\x0a\x01\x02\x03" "bob\x00", 12)},
        {"db.internal", std::string("bob"),
         std::string("\x04\x01\x15\x38\x00\x00\x00\x01" "bob\x00" "db.internal\x00", 24)},
        {"::1", std::nullopt, "SOCKS4 cannot carry an IPv6 address"},
        {std::string(256, 'h'), std::nullopt, "the host name must be 1 to 255 bytes long"},
    };
    for (const auto& c : cases) {
        auto r = socks4_request(c.host, 5432, c.user);
        EXPECT_EQ(r ? *r : r.message(), c.want) << c.host;
    }
}

// A name goes to a SOCKS4 proxy in the 4a form; the stream then carries bytes.
TEST(RouteSocks4, NameTargetThroughListener) {
    Socks4aListener listener;
    connection::model::ProxySettings p;
    p.enabled = true;
    p.kind = "socks4";
    p.host = "127.0.0.1";
    p.port = std::to_string(listener.port());
    p.user = " alice ";
    auto echoed = run([&]() -> Task<Result<std::string>> {
        TAZLO_CO_TRY(auto io, co_await reach("db.internal", 5432, &p));
        EXPECT_STREQ(io->kind(), "socks4");
        TAZLO_CO_CHECK(co_await io->write(asio::buffer(std::string_view("ping"))));
        std::string got;
        char buf[16];
        while (got.size() < 4) {
            TAZLO_CO_TRY(auto n, co_await io->read(asio::buffer(buf)));
            if (n == 0) break;
            got.append(buf, n);
        }
        co_return got;
    }());
    ASSERT_TRUE(echoed) << echoed.message();
    EXPECT_EQ(*echoed, "ping");
    EXPECT_EQ(listener.request(), std::string("\x04\x01\x15\x38\x00\x00\x00\x01" "alice\x00" "db.internal\x00", 26));
}

// Asks the fixture cluster for TLS over the stream: a real exchange of bytes.
Task<Result<std::string>> ssl_request(std::unique_ptr<Io> io) {
    const char req[8] = {0, 0, 0, 8, 0x04, char(0xd2), 0x16, 0x2f};
    TAZLO_CO_CHECK(co_await io->write(asio::buffer(req, 8)));
    char c = 0;
    TAZLO_CO_TRY(auto n, co_await io->read(asio::buffer(&c, 1)));
    co_return n == 1 ? std::string(1, c) : std::string("end");
}

TEST(RouteReach, DirectAndThroughEachProxyKind) {
    TAZLO_REQUIRE_NET();
    const std::string pg_port = test::env("TAZLO_TEST_PG_PORT");
    const std::string ms_user = test::env("TAZLO_TEST_SOCKS_AUTH_USER");
    const std::string ms_pass = test::env("TAZLO_TEST_SOCKS_AUTH_PASSWORD");
    const std::string tp_user = test::env("TAZLO_TEST_HTTP_PROXY_USER");
    const std::string tp_pass = test::env("TAZLO_TEST_HTTP_PROXY_PASSWORD");
    auto lead = [&](const char* port_var, const std::string& tail, const std::string& target_port) {
        return fmt::format("The proxy 127.0.0.1:{} did not lead to 127.0.0.1:{}: {}", test::env(port_var),
                           target_port, tail);
    };
    struct Case {
        std::string name;
        std::optional<connection::model::ProxySettings> proxy;
        std::string target_port;
        std::string want;  // "" for success; a prefix of the failure text otherwise
    };
    const std::string nofwd = test::env("TAZLO_TEST_SSH_NOFWD_PORT");
    const Case cases[] = {
        {"direct", std::nullopt, pg_port, ""},
        {"dante socks5", proxy("socks5", "TAZLO_TEST_SOCKS_PORT"), pg_port, ""},
        {"dante socks4", proxy("socks4", "TAZLO_TEST_SOCKS_PORT"), pg_port, ""},
        {"microsocks login", proxy("", "TAZLO_TEST_SOCKS_AUTH_PORT", ms_user, ms_pass), pg_port, ""},
        {"microsocks wrong password", proxy("socks5", "TAZLO_TEST_SOCKS_AUTH_PORT", ms_user, "wrong"), pg_port,
         lead("TAZLO_TEST_SOCKS_AUTH_PORT", "the proxy refused the user name and password", pg_port)},
        {"microsocks without login", proxy("socks5", "TAZLO_TEST_SOCKS_AUTH_PORT"), pg_port,
         lead("TAZLO_TEST_SOCKS_AUTH_PORT", "the proxy accepts none of the offered login methods", pg_port)},
        {"tinyproxy login", proxy("http", "TAZLO_TEST_HTTP_PROXY_PORT", tp_user, tp_pass), pg_port, ""},
        {"tinyproxy blank user", proxy("http", "TAZLO_TEST_HTTP_PROXY_PORT", "  ", tp_pass), pg_port,
         lead("TAZLO_TEST_HTTP_PROXY_PORT",
              "the proxy asks for a user name and password (or refused the ones given)", pg_port)},
        {"tinyproxy port not allowed", proxy("http", "TAZLO_TEST_HTTP_PROXY_PORT", tp_user, tp_pass), nofwd,
         lead("TAZLO_TEST_HTTP_PROXY_PORT", "the proxy answered HTTP/1.", nofwd)},
    };
    for (const auto& c : cases) {
        auto r = run([&]() -> Task<Result<std::string>> {
            TAZLO_CO_TRY(auto io, co_await reach("127.0.0.1", std::uint16_t(std::stoi(c.target_port)),
                                                 c.proxy ? &*c.proxy : nullptr));
            co_return co_await ssl_request(std::move(io));
        }());
        if (c.want.empty()) {
            ASSERT_TRUE(r) << c.name << ": " << r.message();
            EXPECT_TRUE(*r == "N" || *r == "S") << c.name << ": " << *r;  // the server speaks
        } else {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.message().substr(0, c.want.size()), c.want) << c.name << ": " << r.message();
        }
    }
}

TEST(RouteReach, UnreachableHostsAndProxies) {
    // A port nothing listens on: bind one and close it.
    asio::io_context io;
    asio::ip::tcp::acceptor a(io, {asio::ip::make_address("127.0.0.1"), 0});
    std::uint16_t dead = a.local_endpoint().port();
    a.close();
    auto direct = run(reach("127.0.0.1", dead, nullptr));
    ASSERT_FALSE(direct);
    EXPECT_EQ(direct.message(), fmt::format("Tazlo could not reach 127.0.0.1:{}: Connection refused", dead));

    connection::model::ProxySettings p;
    p.enabled = true;
    p.kind = "socks5";
    p.host = " 127.0.0.1 ";
    p.port = std::to_string(dead);
    auto through = run(reach("db.internal", 5432, &p));
    ASSERT_FALSE(through);
    EXPECT_EQ(through.message(),
              fmt::format("The proxy 127.0.0.1:{} did not lead to db.internal:5432: Connection refused", dead));
}

}  // namespace
}  // namespace tazlo::db::route
