#pragma once
// A one-connection SOCKS4 listener on 127.0.0.1 that records the request
// bytes, grants it and then echoes. Stands in for a SOCKS4a proxy, which
// the fixture servers can't provide.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <future>
#include <string>
#include <thread>

namespace tazlo::db::route::testing {

class Socks4aListener {
public:
    Socks4aListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 1);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~Socks4aListener() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::uint16_t port() const { return port_; }
    // The request as received (waits for it).
    std::string request() { return request_.get_future().get(); }

private:
    void serve() {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) {
            request_.set_value("");
            return;
        }
        std::string req;
        char ch;
        // VN CD PORT(2) IP(4) USERID NUL [HOST NUL when IP is 0.0.0.x]
        int nuls_wanted = 1;
        while (::read(c, &ch, 1) == 1) {
            req += ch;
            if (req.size() == 8 && req[4] == 0 && req[5] == 0 && req[6] == 0 && req[7] != 0) nuls_wanted = 2;
            if (req.size() > 8 && ch == '\0' && --nuls_wanted == 0) break;
        }
        request_.set_value(req);
        const char grant[8] = {0, 90, 0, 0, 0, 0, 0, 0};
        [[maybe_unused]] auto w = ::write(c, grant, sizeof grant);
        char buf[256];
        ssize_t n;
        while ((n = ::read(c, buf, sizeof buf)) > 0) w = ::write(c, buf, std::size_t(n));
        ::close(c);
    }

    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::promise<std::string> request_;
};

}  // namespace tazlo::db::route::testing
