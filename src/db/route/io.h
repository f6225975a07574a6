#pragma once
// The byte stream over which SSH sessions and proxy forwarders run, and the
// route runtime that drives it.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <span>

#include "lib/result.h"

namespace tazlo::db::route {

template <class T>
using Task = asio::awaitable<T>;

// A bidirectional stream: plain TCP (direct or after an HTTP CONNECT), or a
// TCP stream after a SOCKS4 or SOCKS5 handshake.
class Io {
public:
    virtual ~Io() = default;
    virtual const char* kind() const = 0;  // "tcp", "socks4", "socks5"
    // Some bytes into `buf`; 0 at the end of the stream.
    virtual Task<Result<std::size_t>> read(asio::mutable_buffer buf) = 0;
    // All of `buf`.
    virtual Task<Status> write(asio::const_buffer buf) = 0;
    virtual Task<Status> write_vectored(std::span<const asio::const_buffer> bufs) = 0;
    virtual bool is_write_vectored() const = 0;
    virtual Task<Status> flush() = 0;
    // Ends the sending direction.
    virtual Task<Status> shutdown() = 0;
    // Hands the socket underneath to a client that drives it itself (the SSH
    // client); the stream is empty afterwards.
    virtual std::optional<asio::ip::tcp::socket> release_socket() = 0;
};

std::unique_ptr<Io> socket_io(asio::ip::tcp::socket socket, const char* kind);

// The route runtime: two workers named "tazlo-route", created on first use.
asio::io_context& runtime();

}  // namespace tazlo::db::route
