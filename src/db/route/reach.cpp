#include "db/route/reach.h"

#include <fmt/format.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/connect.hpp>
#include <asio/read.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "db/route/co.h"
#include "db/route/codec.h"
#include "lib/base64.h"

namespace tazlo::db::route {

namespace {
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool has_space_or_control(std::string_view s) {
    for (unsigned char c : s)
        if (c <= 0x20 || c == 0x7F) return true;
    return false;
}

// Connects to the first address of `host` that answers.
Task<Result<asio::ip::tcp::socket>> connect_tcp(const std::string& host, std::uint16_t port) {
    auto ex = co_await asio::this_coro::executor;
    asio::ip::tcp::resolver resolver(ex);
    auto [rec, results] = co_await resolver.async_resolve(host, std::to_string(port), use_tuple);
    if (rec) co_return fail(rec.message());
    asio::ip::tcp::socket socket(ex);
    auto [cec, ep] = co_await asio::async_connect(socket, results, use_tuple);
    (void)ep;
    if (cec) co_return fail(cec.message());
    std::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    co_return std::move(socket);
}

Task<Result<std::string>> read_exact(asio::ip::tcp::socket& s, std::size_t n) {
    std::string buf(n, '\0');
    auto [ec, got] = co_await asio::async_read(s, asio::buffer(buf), use_tuple);
    if (ec == asio::error::eof || (!ec && got < n)) co_return fail("unexpected end of file");
    if (ec) co_return fail(ec.message());
    co_return buf;
}

Task<Status> write_all(asio::ip::tcp::socket& s, std::string_view bytes) {
    auto [ec, n] = co_await asio::async_write(s, asio::buffer(bytes.data(), bytes.size()), use_tuple);
    (void)n;
    if (ec) co_return fail(ec.message());
    co_return Status{};
}

Task<Result<std::unique_ptr<Io>>> http_connect(const std::string& host, std::uint16_t port, const ProxyHop& hop) {
    TAZLO_CO_TRY(auto socket, co_await connect_tcp(hop.host, hop.port));
    std::string request = connect_request(host, port, hop.user, hop.secret);
    TAZLO_CO_CHECK(co_await write_all(socket, request));
    std::string head;
    char c = 0;
    while (!head.ends_with("\r\n\r\n")) {
        if (head.size() >= 16384) co_return fail("its answer is too long");
        auto [ec, n] = co_await socket.async_read_some(asio::buffer(&c, 1), use_tuple);
        if (ec == asio::error::eof || (!ec && n == 0)) co_return fail("unexpected end of file");
        if (ec) co_return fail(ec.message());
        head += c;
    }
    TAZLO_CO_CHECK(connect_status(head));
    co_return socket_io(std::move(socket), "tcp");
}

std::string socks5_reply_text(std::uint8_t code) {
    switch (code) {
        case 1: return "general SOCKS server failure";
        case 2: return "connection not allowed by ruleset";
        case 3: return "network unreachable";
        case 4: return "host unreachable";
        case 5: return "connection refused";
        case 6: return "TTL expired";
        case 7: return "command not supported";
        case 8: return "address type not supported";
        default: return fmt::format("unknown SOCKS5 reply code {}", code);
    }
}

Task<Result<std::unique_ptr<Io>>> socks4(const std::string& host, std::uint16_t port, const ProxyHop& hop) {
    TAZLO_CO_TRY(auto request, socks4_request(host, port, hop.user));
    TAZLO_CO_TRY(auto socket, co_await connect_tcp(hop.host, hop.port));
    TAZLO_CO_CHECK(co_await write_all(socket, request));
    TAZLO_CO_TRY(auto reply, co_await read_exact(socket, 8));
    if (reply[0] != 0) co_return fail("the proxy did not answer as a SOCKS4 proxy");
    switch (std::uint8_t(reply[1])) {
        case 90: co_return socket_io(std::move(socket), "socks4");
        case 91: co_return fail("the proxy rejected the request or it failed");
        case 92: co_return fail("the proxy could not reach the identd on the client");
        case 93: co_return fail("the identd on the client reported another user id");
        default: co_return fail(fmt::format("unknown SOCKS4 reply code {}", std::uint8_t(reply[1])));
    }
}

Task<Result<std::unique_ptr<Io>>> socks5(const std::string& host, std::uint16_t port, const ProxyHop& hop) {
    std::string user = hop.user.value_or("");
    if (hop.user && (user.size() > 255 || hop.secret.size() > 255))
        co_return fail("the user name and the password must be at most 255 bytes each");
    std::string target;
    std::error_code aec;
    auto addr = asio::ip::make_address(host, aec);
    if (!aec && addr.is_v4()) {
        auto b = addr.to_v4().to_bytes();
        target += '\x01';
        target.append(reinterpret_cast<const char*>(b.data()), b.size());
    } else if (!aec && addr.is_v6()) {
        auto b = addr.to_v6().to_bytes();
        target += '\x04';
        target.append(reinterpret_cast<const char*>(b.data()), b.size());
    } else {
        if (host.empty() || host.size() > 255) co_return fail("the host name must be 1 to 255 bytes long");
        target += '\x03';
        target += char(host.size());
        target += host;
    }
    target += char(port >> 8);
    target += char(port & 0xFF);

    TAZLO_CO_TRY(auto socket, co_await connect_tcp(hop.host, hop.port));
    std::string hello = hop.user ? std::string("\x05\x02\x00\x02", 4) : std::string("\x05\x01\x00", 3);
    TAZLO_CO_CHECK(co_await write_all(socket, hello));
    TAZLO_CO_TRY(auto chosen, co_await read_exact(socket, 2));
    if (chosen[0] != 5) co_return fail("the proxy did not answer as a SOCKS5 proxy");
    std::uint8_t method = std::uint8_t(chosen[1]);
    if (method == 0xFF) co_return fail("the proxy accepts none of the offered login methods");
    if (method == 2 && hop.user) {
        std::string auth;
        auth += '\x01';
        auth += char(user.size());
        auth += user;
        auth += char(hop.secret.size());
        auth += hop.secret;
        TAZLO_CO_CHECK(co_await write_all(socket, auth));
        TAZLO_CO_TRY(auto verdict, co_await read_exact(socket, 2));
        if (verdict[1] != 0) co_return fail("the proxy refused the user name and password");
    } else if (method != 0) {
        co_return fail("the proxy chose a login method that was not offered");
    }
    std::string request("\x05\x01\x00", 3);
    request += target;
    TAZLO_CO_CHECK(co_await write_all(socket, request));
    TAZLO_CO_TRY(auto head, co_await read_exact(socket, 4));
    if (head[0] != 5) co_return fail("the proxy did not answer as a SOCKS5 proxy");
    if (head[1] != 0) co_return fail(socks5_reply_text(std::uint8_t(head[1])));
    std::size_t rest = 0;
    switch (head[3]) {
        case 1: rest = 4 + 2; break;
        case 4: rest = 16 + 2; break;
        case 3: {
            TAZLO_CO_TRY(auto len, co_await read_exact(socket, 1));
            rest = std::uint8_t(len[0]) + 2;
            break;
        }
        default: co_return fail("the proxy answered with an unknown address type");
    }
    TAZLO_CO_TRY(auto bound, co_await read_exact(socket, rest));
    (void)bound;
    co_return socket_io(std::move(socket), "socks5");
}

}  // namespace

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

Result<std::uint16_t> port_of(const std::optional<std::string>& text, std::uint16_t fallback, std::string_view owner) {
    if (!text) return fallback;
    std::string_view t = trim(*text);
    if (t.empty()) return fallback;
    std::string_view digits = t;
    if (digits.front() == '+') digits.remove_prefix(1);
    auto bad = [&] { return fail(fmt::format("The {} port must be a number from 1 to 65535, not {}.", owner, t)); };
    if (digits.empty()) return bad();
    std::uint32_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return bad();
        n = n * 10 + std::uint32_t(c - '0');
        if (n > 65535) return bad();
    }
    if (n == 0) return bad();
    return static_cast<std::uint16_t>(n);
}

std::string connect_request(std::string_view host, std::uint16_t port, const std::optional<std::string>& user,
                            std::string_view secret) {
    std::string authority = host.find(':') != std::string_view::npos ? fmt::format("[{}]:{}", host, port)
                                                                      : fmt::format("{}:{}", host, port);
    std::string r = fmt::format("CONNECT {0} HTTP/1.1\r\nHost: {0}\r\n", authority);
    if (user) r += "Proxy-Authorization: Basic " + lib::base64_encode(fmt::format("{}:{}", *user, secret)) + "\r\n";
    r += "\r\n";
    return r;
}

Status connect_status(std::string_view head) {
    // Invalid UTF-8 does not matter here: only ASCII words are compared.
    std::string_view line = head.substr(0, head.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_space(line[i])) ++i;
        std::size_t j = i;
        while (j < line.size() && !is_space(line[j])) ++j;
        if (j > i) words.push_back(line.substr(i, j - i));
        i = j;
    }
    if (words.size() < 2) return fail("the proxy did not answer as an HTTP proxy");
    if (words[1] == "200") return {};
    if (words[1] == "407") return fail("the proxy asks for a user name and password (or refused the ones given)");
    return fail(fmt::format("the proxy answered {}", trim(line)));
}

Status check_target_host(std::string_view host) {
    if (has_space_or_control(host))
        return fail("The host name must not contain white space or control characters: a proxy request cannot carry it.");
    return {};
}

Status check_proxy_user(std::string_view user) {
    if (has_space_or_control(user)) return fail("The proxy user name must not contain white space or control characters.");
    return {};
}

Status check_known_hosts_name(std::string_view host) {
    if (host.empty() || has_space_or_control(host) || host.find(',') != std::string_view::npos)
        return fail("The SSH host name must not be empty or contain white space, commas or control characters: "
                    "ssh_known_hosts cannot hold it.");
    return {};
}

Result<ProxyHop> proxy_hop(const connection::model::ProxySettings& proxy) {
    ProxyHop hop;
    hop.host = std::string(trim(proxy.host));
    hop.kind = proxy.kind.empty() ? "socks5" : proxy.kind;
    TAZLO_TRY(hop.port, port_of(proxy.port, hop.kind == "http" ? 8080 : 1080, "proxy"));
    if (proxy.user) {
        std::string_view u = trim(*proxy.user);
        if (!u.empty()) hop.user = std::string(u);
    }
    hop.secret = proxy.secret.value_or("");
    return hop;
}

Result<std::string> socks4_request(std::string_view host, std::uint16_t port, const std::optional<std::string>& user) {
    std::string r;
    r += '\x04';
    r += '\x01';
    r += char(port >> 8);
    r += char(port & 0xFF);
    std::error_code ec;
    auto addr = asio::ip::make_address(std::string(host), ec);
    bool name = false;
    if (!ec && addr.is_v4()) {
        auto b = addr.to_v4().to_bytes();
        r.append(reinterpret_cast<const char*>(b.data()), b.size());
    } else if (!ec) {
        return fail("SOCKS4 cannot carry an IPv6 address");
    } else {
        if (host.empty() || host.size() > 255) return fail("the host name must be 1 to 255 bytes long");
        r.append("\0\0\0\x01", 4);  // 0.0.0.1: the name follows
        name = true;
    }
    if (user) r += *user;
    r += '\0';
    if (name) {
        r += host;
        r += '\0';
    }
    return r;
}

Task<Result<std::unique_ptr<Io>>> reach_through(std::string host, std::uint16_t port, ProxyHop hop) {
    auto wrap = [&](const Error& e) {
        return fail(fmt::format("The proxy {}:{} did not lead to {}:{}: {}", hop.host, hop.port, host, port, e.message));
    };
    Result<std::unique_ptr<Io>> r = fail("");
    if (hop.kind == "http")
        r = co_await http_connect(host, port, hop);
    else if (hop.kind == "socks4")
        r = co_await socks4(host, port, hop);
    else
        r = co_await socks5(host, port, hop);
    if (!r) co_return wrap(r.error());
    co_return r;
}

Task<Result<std::unique_ptr<Io>>> reach(std::string host, std::uint16_t port,
                                        const connection::model::ProxySettings* proxy) {
    if (!proxy) {
        auto s = co_await connect_tcp(host, port);
        if (!s) co_return fail(fmt::format("Tazlo could not reach {}:{}: {}", host, port, s.message()));
        co_return socket_io(std::move(s).value(), "tcp");
    }
    TAZLO_CO_TRY(auto hop, proxy_hop(*proxy));
    TAZLO_CO_CHECK(check_target_host(host));
    if (hop.user) TAZLO_CO_CHECK(check_proxy_user(*hop.user));
    co_return co_await reach_through(std::move(host), port, std::move(hop));
}

}  // namespace tazlo::db::route
