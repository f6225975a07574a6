#pragma once
// Local ports on 127.0.0.1 that carry a profile's database connections
// through its SSH tunnel and/or proxy. One route per (connection, tunnel,
// proxy, endpoint) is shared by every session of that key.
#include <asio/strand.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "connection/model/model.h"
#include "db/route/io.h"
#include "db/route/reach.h"
#include "db/route/ssh_session.h"
#include "lib/result.h"

namespace tazlo::db::route {

struct Endpoint {
    std::string host;
    std::uint16_t port = 0;
};

// The accept loop of one route.
struct AcceptLoop {
    explicit AcceptLoop(asio::strand<asio::io_context::executor_type> s) : strand(s), acceptor(s) {}
    asio::strand<asio::io_context::executor_type> strand;
    asio::ip::tcp::acceptor acceptor;
    std::atomic<bool> finished{false};
};

// One live route. Releasing the last hold closes its port and disconnects
// its SSH session; connections already forwarded run on until they end.
struct Route {
    std::string id;
    std::shared_ptr<AcceptLoop> accept;
    std::shared_ptr<SshSession> ssh;
    std::uint16_t port = 0;

    Route() = default;
    Route(const Route&) = delete;
    Route& operator=(const Route&) = delete;
    ~Route();
    bool dead() const;
};

// The local port of the profile's route to `endpoint`, opened when needed
// within `deadline`. Blocks the caller: never call it on a thread that drives
// asynchronous tasks (command runtime workers call it in block_in_place).
Result<std::uint16_t> local_port(const connection::model::Connection& connection, const Endpoint& endpoint,
                                 std::chrono::nanoseconds deadline);

// Drops every route of the connection id.
void close(const std::string& connection_id);

// "{id}#{hash}": SipHash-1-3 (zero key) of the tunnel and proxy settings
// (compact JSON) and the endpoint.
std::string route_key(const connection::model::Connection& connection, const Endpoint& endpoint);

// Builds one route: a listener on 127.0.0.1 and its accept loop.
Task<Result<std::shared_ptr<Route>>> open(connection::model::Connection connection, Endpoint endpoint);

// The deadline message for a deadline of `d`.
std::string deadline_message(std::chrono::nanoseconds d);

}  // namespace tazlo::db::route
