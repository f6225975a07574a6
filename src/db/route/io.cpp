/*
 * Wraps a TCP socket as an Io stream and runs the shared io_context behind asynchronous work on
 * two threads. Stream operations hand failures back as values, and after release_socket has given
 * the socket away, reads and writes fail while shutdown does nothing. The first call of runtime
 * starts the workers, and an exit handler stops and joins them.
 */
#include "db/route/io.h"

#include <pthread.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <asio/error.hpp>

namespace tazlo::db::route {

namespace {

// Makes co_await return the error code beside the byte count instead of throwing it.
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

class SocketIo final : public Io {
public:
    SocketIo(asio::ip::tcp::socket s, const char* kind) : s_(std::move(s)), kind_(kind) {}
    const char* kind() const override { return kind_; }

    Task<Result<std::size_t>> read(asio::mutable_buffer buf) override {
        if (!s_) co_return fail("the stream was handed on");
        auto [ec, n] = co_await s_->async_read_some(buf, use_tuple);
        // The peer's orderly close is no failure: it reads as zero bytes.
        if (ec == asio::error::eof) co_return std::size_t{0};
        if (ec) co_return fail(ec.message());
        co_return n;
    }

    Task<Status> write(asio::const_buffer buf) override {
        if (!s_) co_return fail("the stream was handed on");
        // async_write goes on until the whole buffer is sent or an error occurs, so the count adds
        // nothing. The caller's bytes must stay alive until then.
        auto [ec, n] = co_await asio::async_write(*s_, buf, use_tuple);
        (void)n;
        if (ec) co_return fail(ec.message());
        co_return Status{};
    }

    Task<Status> write_vectored(std::span<const asio::const_buffer> bufs) override {
        if (!s_) co_return fail("the stream was handed on");
        // Copies the buffer descriptors, not the bytes they point to.
        std::vector<asio::const_buffer> v(bufs.begin(), bufs.end());
        auto [ec, n] = co_await asio::async_write(*s_, v, use_tuple);
        (void)n;
        if (ec) co_return fail(ec.message());
        co_return Status{};
    }

    bool is_write_vectored() const override { return true; }

    Task<Status> flush() override { co_return Status{}; }

    Task<Status> shutdown() override {
        if (!s_) co_return Status{};
        std::error_code ec;
        // Closes only the sending side: the peer sees the end of the stream, and reading may
        // continue.
        s_->shutdown(asio::ip::tcp::socket::shutdown_send, ec);
        if (ec) co_return fail(ec.message());
        co_return Status{};
    }

    std::optional<asio::ip::tcp::socket> release_socket() override {
        auto s = std::move(s_);
        // A moved-from optional still counts as filled, so without the reset the checks above
        // would pass on an empty socket.
        s_.reset();
        return s;
    }

private:
    std::optional<asio::ip::tcp::socket> s_;
    // Borrowed, not copied: the text must outlive the stream.
    const char* kind_;
};

struct Runtime {
    asio::io_context context{2};
    // Keeps run from returning while there is no work. It needs the context, which is therefore
    // declared before it.
    asio::executor_work_guard<asio::io_context::executor_type> guard{context.get_executor()};
    std::vector<std::thread> workers;
    Runtime() {
        try {
            for (int i = 0; i < 2; ++i) {
                workers.emplace_back([this] {
                    ::pthread_setname_np(::pthread_self(), "tazlo-route");
                    // run may be called again after a handler throws; it returns normally once the
                    // context is stopped, and that ends the thread.
                    for (;;) {
                        try {
                            context.run();
                            return;
                        } catch (...) {
                            // A failing handler must not take the worker with it.
                        }
                    }
                });
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "the route runtime: %s\n", e.what());
            std::abort();
        }
    }
};

Runtime* g_runtime = nullptr;

// At exit the workers stop before the error categories and other statics
// that running handlers use are destroyed.
void stop_runtime() {
    if (!g_runtime) return;
    g_runtime->context.stop();
    // exit may be called on a worker, and a thread cannot join itself.
    for (auto& t : g_runtime->workers)
        if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
}

}  // namespace

std::unique_ptr<Io> socket_io(asio::ip::tcp::socket socket, const char* kind) {
    return std::make_unique<SocketIo>(std::move(socket), kind);
}

asio::io_context& runtime() {
    // Never destroyed: late releases may still post to it at exit.
    static Runtime* r = [] {
        // The categories first, so that they outlive the workers.
        (void)asio::error::get_misc_category();
        (void)asio::error::get_netdb_category();
        (void)asio::error::get_addrinfo_category();
        (void)asio::system_category();
        g_runtime = new Runtime();
        // Exit handlers and static destructors run in reverse order, so this one, registered after
        // the categories exist, runs before they are destroyed.
        std::atexit(stop_runtime);
        return g_runtime;
    }();
    return r->context;
}

}  // namespace tazlo::db::route
