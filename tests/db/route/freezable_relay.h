/*
 * Forwards bytes between clients and a server on one background thread, which builds a new poll
 * set each round from a wake descriptor, the listening socket and the pairs still being relayed.
 * freeze() only sets flags under the mutex and wakes that thread; the loop checks the flags under
 * the same mutex before it moves bytes. The destructor stops and joins the thread before it closes
 * the remaining sockets.
 */
#pragma once
// A TCP relay on 127.0.0.1 in front of a real server whose connections can
// be frozen: their bytes stop moving both ways while the sockets stay open,
// as when the server's process for that connection is stopped. Connections
// that arrive later are relayed as usual.
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace tazlo::db::route::testing {

class FreezableRelay {
public:
    // Binding to port 0 lets the kernel pick a free port, which getsockname() reads back for
    // port(). The thread starts last, so loop() finds the sockets and wake_ already set.
    explicit FreezableRelay(std::uint16_t target) : target_(target) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = address(0);
        int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 16);
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        thread_ = std::thread([this] { loop(); });
    }
    ~FreezableRelay() {
        stop_ = true;
        poke();
        // The loop below reads pairs_ without m_, which needs the thread to have ended. Pairs that
        // loop() closed hold -1, for which close() merely fails.
        thread_.join();
        for (auto& p : pairs_) {
            ::close(p.a);
            ::close(p.b);
        }
        ::close(listen_);
        ::close(wake_);
    }
    FreezableRelay(const FreezableRelay&) = delete;
    FreezableRelay& operator=(const FreezableRelay&) = delete;

    std::uint16_t port() const { return port_; }

    // The connections open now stop moving bytes.
    void freeze() {
        {
            // loop() calls pass() with m_ held, so this waits for a transfer under way; after it,
            // no byte of these pairs moves.
            std::lock_guard lock(m_);
            for (auto& p : pairs_) p.frozen = true;
        }
        poke();
    }

private:
    struct Pair {
        int a, b;
        bool frozen = false;
    };

    static sockaddr_in address(std::uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }
    void poke() {
        std::uint64_t one = 1;
        [[maybe_unused]] auto r = ::write(wake_, &one, sizeof one);
    }
    // Moves one chunk; false means end of stream or an error, and the caller then closes both
    // sides. What exceeds the buffer waits for later rounds, as poll() reports it again: 40000
    // bytes need at least three calls.
    static bool pass(int from, int to) {
        char buf[16384];
        ssize_t n = ::recv(from, buf, sizeof buf, 0);
        if (n <= 0) return false;
        for (ssize_t off = 0; off < n;) {
            ssize_t w = ::send(to, buf + off, std::size_t(n - off), MSG_NOSIGNAL);
            if (w <= 0) return false;
            off += w;
        }
        return true;
    }
    void loop() {
        while (!stop_) {
            std::vector<pollfd> fds{{wake_, POLLIN, 0}, {listen_, POLLIN, 0}};
            std::vector<std::size_t> owner;
            {
                std::lock_guard lock(m_);
                // Pair owner[k] has its sockets at fds[2 + 2k] and fds[3 + 2k]. Pairs are never
                // erased, only set to -1, so these indices stay right when a new connection is
                // appended after the poll.
                for (std::size_t i = 0; i < pairs_.size(); ++i) {
                    if (pairs_[i].frozen || pairs_[i].a < 0) continue;
                    fds.push_back({pairs_[i].a, POLLIN, 0});
                    fds.push_back({pairs_[i].b, POLLIN, 0});
                    owner.push_back(i);
                }
            }
            if (::poll(fds.data(), fds.size(), 500) < 0) continue;
            if (fds[0].revents) {
                std::uint64_t v;
                [[maybe_unused]] auto r = ::read(wake_, &v, sizeof v);
            }
            if (fds[1].revents & POLLIN) {
                int a = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                int b = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in t = address(target_);
                if (a >= 0 && ::connect(b, reinterpret_cast<sockaddr*>(&t), sizeof t) == 0) {
                    std::lock_guard lock(m_);
                    pairs_.push_back({a, b});
                } else {
                    if (a >= 0) ::close(a);
                    ::close(b);
                }
            }
            std::lock_guard lock(m_);
            for (std::size_t k = 0; k < owner.size(); ++k) {
                Pair& p = pairs_[owner[k]];
                // freeze() may have run while poll() waited, so the flag is checked again.
                if (p.frozen || p.a < 0) continue;
                bool ok = true;
                if (fds[2 + 2 * k].revents) ok = pass(p.a, p.b);
                if (ok && fds[3 + 2 * k].revents) ok = pass(p.b, p.a);
                if (!ok) {
                    ::close(p.a);
                    ::close(p.b);
                    p.a = p.b = -1;
                }
            }
        }
    }

    std::uint16_t target_;
    std::uint16_t port_ = 0;
    int listen_ = -1, wake_ = -1;
    std::mutex m_;
    std::vector<Pair> pairs_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace tazlo::db::route::testing
