#pragma once
// An SSH-2 client session over a route's byte stream: host-key check, login
// by password, key file or agent, keep-alive and direct TCP channels. Each
// session runs on a thread of its own after set-up (the SSH client is not
// thread-safe); the route hands it local connections to forward.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "connection/model/model.h"
#include "db/route/io.h"
#include "lib/result.h"

namespace tazlo::db::route {

// "" -> 30 s, "0" -> none, whole seconds, else the keep-alive message.
Result<std::optional<std::chrono::seconds>> keep_alive_of(const std::optional<std::string>& text);

class SshSession {
public:
    struct Core;
    explicit SshSession(std::shared_ptr<Core> core);
    ~SshSession();  // disconnects (reason 11, by application)
    SshSession(const SshSession&) = delete;
    SshSession& operator=(const SshSession&) = delete;

    // The session has ended (the server dropped it, or it was disconnected).
    bool closed() const;
    // Carries one local connection to (host, port) over a direct TCP channel;
    // a refused channel closes the local connection.
    void forward(asio::ip::tcp::socket local, const std::string& host, std::uint16_t port);
    // Sends the disconnect and ends the session; forwarded connections end with it.
    void disconnect();

private:
    std::shared_ptr<Core> core_;
};

Task<Result<std::shared_ptr<SshSession>>> ssh_session(connection::model::SshTunnel settings, std::string host,
                                                      std::uint16_t port, std::unique_ptr<Io> stream);

}  // namespace tazlo::db::route
