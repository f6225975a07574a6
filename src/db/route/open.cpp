#include <fmt/format.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "db/route/co.h"
#include "db/route/route.h"

namespace tazlo::db::route {

namespace {

using namespace asio::experimental::awaitable_operators;
using asio::ip::tcp;
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);
constexpr std::size_t kBuffer = 8192;

bool counts(const std::optional<connection::model::SshTunnel>& s) { return s && s->enabled && !trim(s->host).empty(); }
bool counts(const std::optional<connection::model::ProxySettings>& p) {
    return p && p->enabled && !trim(p->host).empty();
}

Task<void> local_to_remote(tcp::socket& local, Io& remote) {
    char buf[kBuffer];
    for (;;) {
        auto [ec, n] = co_await local.async_read_some(asio::buffer(buf), use_tuple);
        if (ec) {
            if (ec == asio::error::eof) co_await remote.shutdown();
            else {
                std::error_code ignored;
                local.close(ignored);
            }
            co_return;
        }
        auto w = co_await remote.write(asio::buffer(buf, n));
        if (!w) {
            std::error_code ignored;
            local.close(ignored);
            co_return;
        }
    }
}

Task<void> remote_to_local(tcp::socket& local, Io& remote) {
    char buf[kBuffer];
    for (;;) {
        auto r = co_await remote.read(asio::buffer(buf));
        std::error_code ignored;
        if (!r) {
            local.close(ignored);
            co_return;
        }
        if (*r == 0) {
            local.shutdown(tcp::socket::shutdown_send, ignored);
            co_return;
        }
        auto [ec, n] = co_await asio::async_write(local, asio::buffer(buf, *r), use_tuple);
        (void)n;
        if (ec) {
            local.close(ignored);
            co_return;
        }
    }
}

Task<void> proxy_forward(tcp::socket local, Endpoint endpoint, connection::model::ProxySettings proxy) {
    std::error_code ignored;
    local.set_option(tcp::no_delay(true), ignored);
    auto remote = co_await reach(endpoint.host, endpoint.port, &proxy);
    if (!remote) co_return;  // the client sees its connection closed
    co_await (local_to_remote(local, **remote) && remote_to_local(local, **remote));
}

Task<void> accept_loop(std::shared_ptr<AcceptLoop> loop, std::shared_ptr<SshSession> ssh, Endpoint endpoint,
                       std::optional<connection::model::ProxySettings> proxy) {
    for (;;) {
        auto [ec, socket] = co_await loop->acceptor.async_accept(asio::make_strand(runtime()), use_tuple);
        if (ec) break;
        std::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        if (ssh) {
            ssh->forward(std::move(socket), endpoint.host, endpoint.port);
        } else {
            auto ex = socket.get_executor();
            asio::co_spawn(ex, proxy_forward(std::move(socket), endpoint, *proxy), asio::detached);
        }
    }
    loop->finished = true;
}

}  // namespace

Route::~Route() {
    if (accept) {
        auto loop = accept;
        asio::post(loop->strand, [loop] {
            std::error_code ignored;
            loop->acceptor.close(ignored);
        });
    }
    if (ssh) ssh->disconnect();
}

bool Route::dead() const { return (accept && accept->finished) || (ssh && ssh->closed()); }

Task<Result<std::shared_ptr<Route>>> open(connection::model::Connection connection, Endpoint endpoint) {
    std::optional<connection::model::ProxySettings> proxy;
    if (counts(connection.proxy)) proxy = connection.proxy;

    auto loop = std::make_shared<AcceptLoop>(asio::make_strand(runtime()));
    std::error_code ec;
    tcp::endpoint local(asio::ip::make_address_v4("127.0.0.1"), 0);
    loop->acceptor.open(local.protocol(), ec);
    if (!ec) loop->acceptor.bind(local, ec);
    if (!ec) loop->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) co_return fail(fmt::format("Tazlo could not open a local port for the tunnel: {}", ec.message()));
    auto bound = loop->acceptor.local_endpoint(ec);
    if (ec) co_return fail(ec.message());

    auto route = std::make_shared<Route>();
    route->id = connection.id;
    route->port = bound.port();

    if (counts(connection.ssh)) {
        const auto& ssh = *connection.ssh;
        std::string host(trim(ssh.host));
        TAZLO_CO_TRY(std::uint16_t port, port_of(ssh.port, 22, "SSH"));
        TAZLO_CO_TRY(auto stream, co_await reach(host, port, proxy ? &*proxy : nullptr));
        TAZLO_CO_TRY(auto session, co_await ssh_session(ssh, host, port, std::move(stream)));
        route->ssh = session;
        route->accept = loop;
        asio::co_spawn(loop->strand, accept_loop(loop, session, endpoint, std::nullopt), asio::detached);
    } else if (proxy) {
        TAZLO_CO_TRY(auto probe, co_await reach(endpoint.host, endpoint.port, &*proxy));
        co_await probe->shutdown();
        probe.reset();
        route->accept = loop;
        asio::co_spawn(loop->strand, accept_loop(loop, nullptr, endpoint, proxy), asio::detached);
    } else {
        co_return fail("No SSH server or proxy is set.");
    }
    co_return route;
}

}  // namespace tazlo::db::route
