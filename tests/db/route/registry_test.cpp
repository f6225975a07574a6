#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "db/route/codec.h"
#include "db/route/co.h"
#include "route_support.h"

namespace tazlo::db::route {
namespace {

using namespace testing;

TEST(RouteKey, SipHashAndKeyForm) {
    // Reference values of SipHash-1-3 with a zero key.
    struct Case {
        std::string bytes;
        std::uint64_t want;
    };
    const Case cases[] = {
        {"a", 0x407448d2b89b1813ULL},
        {"abcdefgh", 0x3f7b849c0b8e35eaULL},
        {std::string("null\xffnull\xff" "db.example\xff\x38\x15", 23), 0xc2f4ce45f13be2f4ULL},
    };
    for (const auto& c : cases) {
        SipHasher13 whole;
        whole.write(c.bytes);
        EXPECT_EQ(whole.finish(), c.want);
        SipHasher13 pieces;  // fed in pieces: the same
        for (char ch : c.bytes) pieces.write(std::string_view(&ch, 1));
        EXPECT_EQ(pieces.finish(), c.want);
    }

    auto c = profile("conn-1");
    EXPECT_EQ(route_key(c, Endpoint{"db.example", 5432}), "conn-1#c2f4ce45f13be2f4");
    connection::model::SshTunnel s;
    s.enabled = true;
    s.host = "bastion";
    s.user = "u";
    c.ssh = s;
    EXPECT_EQ(route_key(c, Endpoint{"127.0.0.1", 1337}), "conn-1#6c835df25d10e729");

    // Every field of the tunnel or proxy, the endpoint host and port give another key.
    const std::string base = route_key(c, Endpoint{"127.0.0.1", 1337});
    auto with = [&](auto change) {
        auto d = c;
        change(d);
        return route_key(d, Endpoint{"127.0.0.1", 1337});
    };
    EXPECT_EQ(with([](auto&) {}), base);
    EXPECT_NE(with([](auto& d) { d.ssh->secret = "x"; }), base);
    EXPECT_NE(with([](auto& d) { d.ssh->port = "22"; }), base);
    EXPECT_NE(with([](auto& d) { d.proxy = connection::model::ProxySettings{}; }), base);
    EXPECT_NE(with([](auto& d) { d.id = "conn-2"; }), base);
    EXPECT_NE(route_key(c, Endpoint{"127.0.0.1", 1338}), base);
    EXPECT_NE(route_key(c, Endpoint{"127.0.0.2", 1337}), base);
}

TEST(RouteDeadline, WholeSecondsInTheMessage) {
    using namespace std::chrono;
    struct Case {
        nanoseconds d;
        std::string secs;
    };
    const Case cases[] = {{milliseconds(10900), "10"}, {seconds(30), "30"}, {milliseconds(999), "0"}, {hours(1), "3600"}};
    for (const auto& c : cases)
        EXPECT_EQ(deadline_message(c.d), "The SSH server or proxy did not answer within " + c.secs +
                                             " seconds: check its host name, port and the network (VPN, firewall).");
}

// A listener that accepts and never says a word.
class SilentListener {
public:
    SilentListener() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
        accept();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~SilentListener() {
        asio::post(io_, [this] {
            acceptor_.close();
            held_.clear();
        });
        thread_.join();
    }
    std::string port() const { return std::to_string(acceptor_.local_endpoint().port()); }

private:
    void accept() {
        acceptor_.async_accept([this](std::error_code ec, asio::ip::tcp::socket s) {
            if (ec) return;
            held_.push_back(std::move(s));
            accept();
        });
    }
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    std::vector<asio::ip::tcp::socket> held_;
    std::thread thread_;
};

TEST(RouteDeadline, SilentProxyAndSilentSshServer) {
    SilentListener silent;
    struct Case {
        std::string name;
        bool ssh;
        std::string kind;
    };
    const Case cases[] = {{"socks5 proxy", false, "socks5"}, {"http proxy", false, "http"}, {"ssh server", true, ""}};
    for (const auto& c : cases) {
        auto conn = profile("silent-" + c.name);
        if (c.ssh) {
            connection::model::SshTunnel s;
            s.enabled = true;
            s.host = "127.0.0.1";
            s.port = silent.port();
            s.user = "nobody";
            conn.ssh = s;
        } else {
            connection::model::ProxySettings p;
            p.enabled = true;
            p.kind = c.kind;
            p.host = "127.0.0.1";
            p.port = silent.port();
            conn.proxy = p;
        }
        auto r = local_port(conn, Endpoint{"127.0.0.1", 5432}, std::chrono::milliseconds(1900));
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.message(), deadline_message(std::chrono::seconds(1))) << c.name;
    }
}

TEST(RouteOpen, WhatCountsAsATunnelOrProxy) {
    TAZLO_REQUIRE_NET();
    auto none = profile("none");
    none.ssh = connection::model::SshTunnel{};
    none.ssh->host = "bastion";  // not enabled
    auto r = run(open(none, pg_endpoint()));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message(), "No SSH server or proxy is set.");

    // A blank SSH host with a usable proxy: a proxy-only route.
    auto blank = profile("blank-ssh");
    blank.ssh = ssh_password();
    blank.ssh->host = "   ";
    blank.proxy = proxy("socks5", "TAZLO_TEST_SOCKS_PORT");
    auto route = run(open(blank, pg_endpoint()));
    ASSERT_TRUE(route) << route.message();
    EXPECT_FALSE((*route)->ssh);
    EXPECT_EQ(select_one((*route)->port), "");

    auto zero = profile("zero");
    zero.ssh = ssh_password();
    zero.ssh->port = "0";
    auto z = run(open(zero, pg_endpoint()));
    ASSERT_FALSE(z);
    EXPECT_EQ(z.message(), "The SSH port must be a number from 1 to 65535, not 0.");

    // A proxy-only route whose probe fails is not opened.
    auto refused = profile("probe");
    refused.proxy = proxy("http", "TAZLO_TEST_HTTP_PROXY_PORT");
    auto p = local_port(refused, pg_endpoint(), std::chrono::seconds(10));
    ASSERT_FALSE(p);
    EXPECT_EQ(p.message(), "The proxy 127.0.0.1:" + test::env("TAZLO_TEST_HTTP_PROXY_PORT") + " did not lead to 127.0.0.1:" +
                               test::env("TAZLO_TEST_PG_PORT") +
                               ": the proxy asks for a user name and password (or refused the ones given)");
}

TEST(RouteRegistry, SharedPortsNewPortsAndClose) {
    TAZLO_REQUIRE_NET();
    auto c = profile("shared");
    c.proxy = proxy("socks5", "TAZLO_TEST_SOCKS_PORT");
    const auto deadline = std::chrono::seconds(10);

    // Two sessions at once: the second waits for the first's open and shares it.
    auto a = std::async(std::launch::async, [&] { return local_port(c, pg_endpoint(), deadline); });
    auto b = std::async(std::launch::async, [&] { return local_port(c, pg_endpoint(), deadline); });
    auto pa = a.get(), pb = b.get();
    ASSERT_TRUE(pa && pb);
    EXPECT_EQ(*pa, *pb);
    EXPECT_EQ(select_one(*pa), "");
    EXPECT_EQ(select_one(*pa), "");

    // Another text for the proxy port: another route on another port; the old one stays.
    auto edited = c;
    edited.proxy->port = "+" + *edited.proxy->port;
    auto pe = local_port(edited, pg_endpoint(), deadline);
    ASSERT_TRUE(pe);
    EXPECT_NE(*pe, *pa);
    EXPECT_EQ(select_one(*pa), "");
    EXPECT_EQ(select_one(*pe), "");

    // close of another id changes nothing.
    close("shar");
    close("no-such-connection");
    EXPECT_EQ(*local_port(c, pg_endpoint(), deadline), *pa);

    // close drops both routes: their ports stop taking connections.
    close("shared");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(select_one(*pa), "");
    EXPECT_NE(select_one(*pe), "");
    auto reopened = local_port(c, pg_endpoint(), deadline);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(select_one(*reopened), "");
}

std::vector<std::string> lines_of(const std::string& cmd) {
    std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(cmd.c_str(), "r"), ::pclose);
    std::vector<std::string> out;
    char buf[1024];
    while (p && std::fgets(buf, sizeof buf, p.get())) out.emplace_back(buf);
    return out;
}

// The pids of the sshd processes that serve this process's SSH connections
// (other tests may run their own sessions at the same time).
std::vector<std::string> sshd_serving_us(const std::string& ssh_port) {
    std::vector<std::string> pids;
    const std::string me = "pid=" + std::to_string(::getpid()) + ",";
    for (const auto& l : lines_of("ss -tnpH state established '( dport = :" + ssh_port + " )' 2>/dev/null")) {
        if (l.find(me) == std::string::npos) continue;
        // columns: Recv-Q Send-Q Local Peer Process
        std::istringstream in(l);
        std::string rq, sq, local;
        in >> rq >> sq >> local;
        std::string our_port = local.substr(local.rfind(':') + 1);
        for (const auto& s : lines_of("ss -tnpH state established '( sport = :" + ssh_port + " and dport = :" +
                                      our_port + " )' 2>/dev/null")) {
            auto at = s.find("pid=");
            if (at != std::string::npos) pids.push_back(s.substr(at + 4, s.find(',', at) - at - 4));
        }
    }
    return pids;
}

TEST(RouteRegistry, DroppedSshSessionIsFoundDead) {
    TAZLO_REQUIRE_NET();
    test::ScopedHome home;
    trust_fixture_host_keys();
    auto c = profile("dropped");
    c.ssh = ssh_password();
    c.ssh->keep_alive = "1";
    auto first = local_port(c, pg_endpoint(), std::chrono::seconds(20));
    ASSERT_TRUE(first) << first.message();
    EXPECT_EQ(select_one(*first), "");
    // End the server side of this one session (its sshd child, started by the fixture).
    auto pids = sshd_serving_us(test::env("TAZLO_TEST_SSH_PORT"));
    if (pids.empty()) GTEST_SKIP() << "ss shows no sshd process";
    for (const auto& pid : pids) std::system(("kill " + pid + " 2>/dev/null").c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    auto second = local_port(c, pg_endpoint(), std::chrono::seconds(20));
    ASSERT_TRUE(second) << second.message();
    EXPECT_NE(*second, *first);
    EXPECT_EQ(select_one(*second), "");
}

}  // namespace
}  // namespace tazlo::db::route
