#include "db/route/ssh_session.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <openssl/crypto.h>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <list>
#include <mutex>
#include <sstream>
#include <thread>

#include "db/route/co.h"
#include "db/route/codec.h"
#include "lib/base64.h"
#include "db/route/host_keys.h"
#include "db/route/reach.h"

namespace tazlo::db::route {

namespace {

constexpr std::size_t kBuffer = 8192;
// Keep-alives the server may leave unanswered before the session counts as
// dead (the usual SSH client default).
constexpr int kUnansweredKeepAlives = 3;

using Clock = std::chrono::steady_clock;

struct Forward {
    int local = -1;
    ssh_channel channel = nullptr;
    std::string to_local;  // read from the channel, not yet taken by the local socket
    bool local_ended = false;    // the local side sent its end
    bool channel_ended = false;  // the server side sent its end
};

struct Queued {
    int local;
    std::string host;
    std::uint16_t port;
    std::uint16_t originator_port;
};

// A channel asked for and not yet confirmed by the server.
struct Opening {
    Queued request;
    ssh_channel channel = nullptr;
};

// How long ago the server last sent data on the socket, by the kernel's
// count (whoever read it); none where the socket cannot tell.
std::optional<std::chrono::milliseconds> since_server_data(int fd) {
    tcp_info info{};
    socklen_t len = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return std::nullopt;
    return std::chrono::milliseconds(info.tcpi_last_data_recv);
}

void set_blocking(int fd, bool blocking) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return;
    ::fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

bool key_file_encrypted(const std::string& text) {
    if (text.find("ENCRYPTED") != std::string::npos) return true;  // PEM forms
    const std::string begin = "-----BEGIN OPENSSH PRIVATE KEY-----";
    auto b = text.find(begin);
    if (b == std::string::npos) return false;
    auto e = text.find("-----END", b + begin.size());
    std::string body;
    for (char c : text.substr(b + begin.size(), e == std::string::npos ? std::string::npos : e - b - begin.size()))
        if (c != '\n' && c != '\r' && c != ' ') body += c;
    auto raw = lib::base64_decode(body);
    const std::string magic("openssh-key-v1\0", 15);
    if (!raw || raw->size() < magic.size() + 4 || raw->compare(0, magic.size(), magic) != 0) return false;
    std::size_t p = magic.size();
    std::uint32_t n = (std::uint8_t((*raw)[p]) << 24) | (std::uint8_t((*raw)[p + 1]) << 16) |
                      (std::uint8_t((*raw)[p + 2]) << 8) | std::uint8_t((*raw)[p + 3]);
    if (raw->size() < p + 4 + n) return false;
    return raw->substr(p + 4, n) != "none";
}

// Asks the agent how many identities it holds.
Result<std::uint32_t> agent_identity_count() {
    const char* path = std::getenv("SSH_AUTH_SOCK");
    auto none = [](const std::string& why) { return fail("No SSH agent is running (SSH_AUTH_SOCK): " + why); };
    if (!path || !*path) return none("the variable is not set");
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof addr.sun_path) return none("the socket path is too long");
    std::strcpy(addr.sun_path, path);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return none(std::strerror(errno));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::string why = std::strerror(errno);
        ::close(fd);
        return none(why);
    }
    const unsigned char request[] = {0, 0, 0, 1, 11};  // REQUEST_IDENTITIES
    auto io_all = [&](auto op, unsigned char* p, std::size_t n) {
        while (n > 0) {
            ssize_t r = op(fd, p, n);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            p += r;
            n -= std::size_t(r);
        }
        return true;
    };
    unsigned char head[9];
    bool ok = io_all([](int f, unsigned char* p, std::size_t n) { return ::write(f, p, n); },
                     const_cast<unsigned char*>(request), sizeof request) &&
              io_all([](int f, unsigned char* p, std::size_t n) { return ::read(f, p, n); }, head, sizeof head);
    ::close(fd);
    if (!ok || head[4] != 12) return none("the agent did not answer");
    return std::uint32_t((head[5] << 24) | (head[6] << 16) | (head[7] << 8) | head[8]);
}

// The session threads still running. At exit they are stopped and awaited
// before the SSH and crypto libraries tear themselves down under them.
struct LiveThreads {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::weak_ptr<SshSession::Core>> cores;
    int running = 0;
};

LiveThreads& live() {
    static LiveThreads* l = new LiveThreads();
    return *l;
}

void stop_all_at_exit();

}  // namespace

Result<std::optional<std::chrono::seconds>> keep_alive_of(const std::optional<std::string>& text) {
    const std::string raw = text.value_or("");
    std::string_view t = trim(raw);
    if (t.empty()) return std::optional<std::chrono::seconds>(std::chrono::seconds(30));
    bool digits = t.size() <= 9;
    for (char c : t) digits = digits && c >= '0' && c <= '9';
    if (!digits) return fail(fmt::format("The SSH keep-alive must be a number of seconds, not {}.", text.value_or("")));
    long n = std::stol(std::string(t));
    if (n == 0) return std::optional<std::chrono::seconds>();
    return std::optional<std::chrono::seconds>(std::chrono::seconds(n));
}

struct SshSession::Core {
    connection::model::SshTunnel settings;
    std::string host;
    std::uint16_t port = 22;
    std::optional<std::chrono::seconds> keep_alive;
    int fd = -1;        // the SSH client owns it once set-up starts
    int guard_fd = -1;  // a duplicate, to unblock the client from other threads
    int wake_fd = -1;
    std::function<void(std::optional<std::string>)> done;

    std::mutex m;
    std::deque<Queued> queue;
    bool stop = false;
    std::atomic<bool> closed{false};

    ~Core() {
        std::lock_guard lock(m);
        for (auto& q : queue) ::close(q.local);
        if (guard_fd >= 0) ::close(guard_fd);
        if (wake_fd >= 0) ::close(wake_fd);
    }

    void wake() {
        std::uint64_t one = 1;
        [[maybe_unused]] auto r = ::write(wake_fd, &one, sizeof one);
    }

    void request_stop() {
        {
            std::lock_guard lock(m);
            stop = true;
        }
        wake();
    }

    // Set-up abandoned (deadline): make the blocked client fail at once.
    void abort() {
        request_stop();
        std::lock_guard lock(m);
        if (guard_fd >= 0) ::shutdown(guard_fd, SHUT_RDWR);
    }

    // After set-up the guard is not needed; a duplicate would keep the
    // connection open after the client closes its descriptor.
    void drop_guard() {
        std::lock_guard lock(m);
        if (guard_fd >= 0) ::close(guard_fd);
        guard_fd = -1;
    }

    bool stopping() {
        std::lock_guard lock(m);
        return stop;
    }

    std::string connection_failed(::ssh_session s) const {
        return fmt::format("The SSH connection to {}:{} failed: {}", host, port, ssh_get_error(s));
    }

    // Handshake, host key and login; an error text or nothing.
    std::optional<std::string> set_up(::ssh_session s, const std::shared_ptr<ReasonSlot>& reason) {
        int no = 0;
        ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no);
        ssh_options_set(s, SSH_OPTIONS_HOST, host.c_str());
        unsigned int p = port;
        ssh_options_set(s, SSH_OPTIONS_PORT, &p);
        // Host keys are judged here, against our own files only.
        ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
        ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
        auto known = known_host_key_algorithms(known_hosts_files(), host, port);
        if (!known.empty()) {
            // Ask first for the key types on file, so a server that still has
            // its old key shows that one.
            std::vector<std::string> all = known;
            for (const char* a : {"ssh-ed25519", "ecdsa-sha2-nistp521", "ecdsa-sha2-nistp384",
                                  "ecdsa-sha2-nistp256", "rsa-sha2-512", "rsa-sha2-256"})
                if (std::find(all.begin(), all.end(), a) == all.end()) all.emplace_back(a);
            std::string list;
            for (const auto& a : all) list += (list.empty() ? "" : ",") + a;
            ssh_options_set(s, SSH_OPTIONS_HOSTKEYS, list.c_str());
        }
        set_blocking(fd, true);
        ssh_options_set(s, SSH_OPTIONS_FD, &fd);

        HostKeyCheck check{host, reason, port};
        if (ssh_connect(s) != SSH_OK) return reason->get().value_or(connection_failed(s));
        ssh_key server_key = nullptr;
        if (ssh_get_server_publickey(s, &server_key) != SSH_OK) return connection_failed(s);
        char* b64 = nullptr;
        int rc = ssh_pki_export_pubkey_base64(server_key, &b64);
        ssh_key_free(server_key);
        if (rc != SSH_OK || !b64) return connection_failed(s);
        auto blob = lib::base64_decode(b64);
        ssh_string_free_char(b64);
        if (!blob || !check.check_server_key(PublicKey{*blob, ""}))
            return reason->get().value_or(connection_failed(s));

        std::string user(trim(settings.user));
        if (user.empty()) return std::string("Enter the SSH user name.");
        std::string auth(trim(settings.auth));
        if (auth == "agent") return agent_login(s, user);
        if (auth == "key") return key_login(s, user);
        std::string secret = settings.secret.value_or("");
        rc = ssh_userauth_password(s, user.c_str(), secret.c_str());
        if (rc == SSH_AUTH_SUCCESS) return std::nullopt;
        if (rc == SSH_AUTH_ERROR) return connection_failed(s);
        return fmt::format("The SSH server {} refused the login of {} with that password.", host, user);
    }

    std::optional<std::string> key_login(::ssh_session s, const std::string& user) {
        std::string path(trim(settings.key_file.value_or("")));
        if (path.empty()) return std::string("Choose the private key file for SSH.");
        std::ifstream in(path, std::ios::binary);
        if (!in) return fmt::format("The SSH key file {} could not be read: {}", path, std::strerror(errno));
        std::stringstream buf;
        buf << in.rdbuf();
        if (in.bad()) return fmt::format("The SSH key file {} could not be read: {}", path, std::strerror(errno));
        std::string text = buf.str();
        std::string passphrase = settings.secret.value_or("");
        ssh_key key = nullptr;
        int rc = ssh_pki_import_privkey_base64(text.c_str(), passphrase.empty() ? nullptr : passphrase.c_str(),
                                               nullptr, nullptr, &key);
        if (rc != SSH_OK) {
            if (key_file_encrypted(text)) return std::string("The SSH key file is protected by a passphrase: enter it.");
            return fmt::format("The SSH key file {} could not be read: it holds no private key in a form "
                               "that can be read (OpenSSH or PEM)",
                               path);
        }
        // An RSA key signs with the best SHA-2 hash the server announces.
        rc = ssh_userauth_publickey(s, user.c_str(), key);
        ssh_key_free(key);
        if (rc == SSH_AUTH_SUCCESS) return std::nullopt;
        if (rc == SSH_AUTH_ERROR) return connection_failed(s);
        return fmt::format("The SSH server {} refused the login of {} with that key.", host, user);
    }

    std::optional<std::string> agent_login(::ssh_session s, const std::string& user) {
        auto count = agent_identity_count();
        if (!count) return count.message();
        if (*count == 0) return std::string("The SSH agent holds no key.");
        // The identities are offered in the agent's order; the first accepted one wins.
        int rc = ssh_userauth_agent(s, user.c_str());
        if (rc == SSH_AUTH_SUCCESS) return std::nullopt;
        if (rc == SSH_AUTH_ERROR)
            return fmt::format("The SSH server {} refused the login of {} through the SSH agent: {}", host, user,
                               ssh_get_error(s));
        return fmt::format(
            "The SSH server {} refused the login of {} through the SSH agent: none of its keys was accepted.", host,
            user);
    }

    void run(std::shared_ptr<Core> self) {
        (void)self;  // keeps the core alive for the thread's life
        ::pthread_setname_np(::pthread_self(), "tazlo-ssh");
        ::ssh_session s = ssh_new();
        if (!s) {
            done(std::string("The SSH connection failed: the SSH client could not start"));
            ::close(fd);
            closed = true;
            return;
        }
        auto reason = std::make_shared<ReasonSlot>();
        auto failure = set_up(s, reason);
        drop_guard();
        if (failure || stopping()) {
            done(failure.value_or("cancelled"));
            ssh_disconnect(s);
            ssh_free(s);
            ::close(fd);  // the client does not close a descriptor it was given
            closed = true;
            return;
        }
        done(std::nullopt);
        done = nullptr;
        pump(s);
        ssh_disconnect(s);  // reason 11, by application
        ssh_free(s);
        ::close(fd);
        closed = true;
    }

    void close_forward(Forward& f) {
        if (f.channel) {
            if (!ssh_channel_is_closed(f.channel)) ssh_channel_close(f.channel);
            ssh_channel_free(f.channel);
            f.channel = nullptr;
        }
        if (f.local >= 0) ::close(f.local);
        f.local = -1;
    }

    // Asks for the channel without waiting for the answer: SSH_OK, SSH_AGAIN
    // (ask again later) or SSH_ERROR.
    static int open_step(::ssh_session s, Opening& o) {
        ssh_set_blocking(s, 0);
        int rc = ssh_channel_open_forward(o.channel, o.request.host.c_str(), o.request.port, "127.0.0.1",
                                          o.request.originator_port);
        ssh_set_blocking(s, 1);
        return rc;
    }

    // A keep-alive the server must answer (a global request that wants a
    // reply), sent without waiting for that reply.
    static void send_keep_alive(::ssh_session s) {
        ssh_set_blocking(s, 0);
        ssh_send_keepalive(s);
        ssh_set_blocking(s, 1);
    }

    // The forwarding loop: one thread moves the bytes of every channel.
    void pump(::ssh_session s) {
        std::list<Forward> forwards;
        std::list<Opening> openings;
        ssh_event event = ssh_event_new();
        ssh_event_add_session(event, s);
        auto last_keep_alive = Clock::now();
        auto last_heard = Clock::now();  // when the server last sent anything
        char buf[kBuffer];
        auto drop_opening = [](Opening& o) {
            if (o.channel) ssh_channel_free(o.channel);
            ::close(o.request.local);
        };
        for (;;) {
            if (!ssh_is_connected(s)) break;
            const int ssh_fd = ssh_get_fd(s);
            std::vector<pollfd> fds;
            fds.push_back({wake_fd, POLLIN, 0});
            fds.push_back({ssh_fd, POLLIN, 0});
            for (auto& f : forwards) {
                short ev = 0;
                if (!f.local_ended && ssh_channel_window_size(f.channel) > 0) ev |= POLLIN;
                if (!f.to_local.empty()) ev |= POLLOUT;
                // Nothing wanted: leave it out, or a closed peer's hang-up would wake us without end.
                fds.push_back({ev ? f.local : -1, ev, 0});
            }
            int timeout = -1;
            if (keep_alive) {
                auto due = std::min(last_keep_alive + *keep_alive, last_heard + *keep_alive * kUnansweredKeepAlives);
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
                // Rounded up, so the wake-up is not a moment early.
                timeout = int(std::max<long long>(1, std::min<long long>(left + 1, 60000)));
            }
            // Unconfirmed channels are asked again now and then, in case
            // their answer was taken in by another call.
            if (!openings.empty()) timeout = timeout < 0 ? 200 : std::min(timeout, 200);
            int n = ::poll(fds.data(), fds.size(), timeout);
            if (n < 0 && errno != EINTR) break;
            // The wake-up is read before the queue is taken, so a connection
            // queued after this always finds the next poll woken.
            if (fds[0].revents & POLLIN) {
                std::uint64_t v;
                [[maybe_unused]] auto r = ::read(wake_fd, &v, sizeof v);
            }
            std::deque<Queued> fresh;
            {
                std::lock_guard lock(m);
                if (stop) break;
                fresh.swap(queue);
            }
            if (fds[1].revents) {
                last_heard = Clock::now();
                if (ssh_event_dopoll(event, 0) == SSH_ERROR && !ssh_is_connected(s)) break;
            }
            for (auto& q : fresh) {
                ssh_channel ch = ssh_channel_new(s);
                if (!ch) {
                    ::close(q.local);
                    continue;
                }
                openings.push_back(Opening{q, ch});
            }
            // A server slow to confirm a channel holds up only that channel.
            for (auto it = openings.begin(); it != openings.end();) {
                int rc = open_step(s, *it);
                if (rc == SSH_AGAIN) {
                    ++it;
                    continue;
                }
                if (rc == SSH_OK) {
                    set_blocking(it->request.local, false);
                    forwards.push_back(Forward{it->request.local, it->channel, {}, false, false});
                } else {
                    drop_opening(*it);
                }
                it = openings.erase(it);
            }
            if (keep_alive) {
                const auto now = Clock::now();
                if (auto ago = since_server_data(ssh_fd)) last_heard = std::max(last_heard, now - *ago);
                // Keep-alives went out and nothing came back for as long as
                // the tolerated number of them: the server is gone.
                if (now - last_heard >= *keep_alive * kUnansweredKeepAlives && last_keep_alive > last_heard) break;
                if (now >= last_keep_alive + *keep_alive) {
                    send_keep_alive(s);
                    last_keep_alive = now;
                }
            }

            // Last, so whatever the calls above took in is passed on now.
            std::size_t i = 2;
            for (auto it = forwards.begin(); it != forwards.end(); ++i) {
                Forward& f = *it;
                short rev = i < fds.size() ? fds[i].revents : 0;  // channels opened just now were not polled
                bool broken = false;
                // local -> channel, never more than the window takes
                if (rev & (POLLIN | POLLHUP | POLLERR)) {
                    std::uint32_t window = ssh_channel_window_size(f.channel);
                    std::size_t want = std::min<std::size_t>(kBuffer, window);
                    if (want > 0 && !f.local_ended) {
                        ssize_t got = ::recv(f.local, buf, want, MSG_DONTWAIT);
                        if (got > 0) {
                            if (ssh_channel_write(f.channel, buf, std::uint32_t(got)) != got) broken = true;
                        } else if (got == 0) {
                            f.local_ended = true;
                            ssh_channel_send_eof(f.channel);
                        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                            broken = true;
                        }
                    }
                }
                // pending bytes to the local side
                if (!broken && !f.to_local.empty()) {
                    ssize_t put = ::send(f.local, f.to_local.data(), f.to_local.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                    if (put > 0)
                        f.to_local.erase(0, std::size_t(put));
                    else if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                        broken = true;
                }
                // channel -> local, while the local side takes it
                while (!broken && f.to_local.empty() && !f.channel_ended) {
                    int got = ssh_channel_read_nonblocking(f.channel, buf, kBuffer, 0);
                    if (got > 0) {
                        ssize_t put = ::send(f.local, buf, std::size_t(got), MSG_DONTWAIT | MSG_NOSIGNAL);
                        if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                            broken = true;
                        } else {
                            std::size_t taken = put > 0 ? std::size_t(put) : 0;
                            if (taken < std::size_t(got)) f.to_local.assign(buf + taken, std::size_t(got) - taken);
                        }
                    } else if (got == SSH_EOF || (got == 0 && ssh_channel_is_eof(f.channel))) {
                        f.channel_ended = true;
                    } else if (got == SSH_ERROR) {
                        broken = true;
                    } else {
                        break;
                    }
                }
                if (f.channel_ended && f.to_local.empty() && !broken) ::shutdown(f.local, SHUT_WR);
                bool done_both = f.local_ended && f.channel_ended && f.to_local.empty();
                if (broken || done_both || ssh_channel_is_closed(f.channel)) {
                    if (!broken && !done_both && ssh_channel_is_closed(f.channel) && !f.to_local.empty()) {
                        ++it;
                        continue;  // let the last bytes out first
                    }
                    close_forward(f);
                    it = forwards.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& f : forwards) close_forward(f);
        for (auto& o : openings) drop_opening(o);
        ssh_event_remove_session(event, s);
        ssh_event_free(event);
    }
};

namespace {

template <class Token>
auto async_set_up(std::shared_ptr<SshSession::Core> core, Token&& token) {
    return asio::async_initiate<Token, void(std::optional<std::string>)>(
        [core](auto handler) {
            using Handler = decltype(handler);
            struct Once {
                std::mutex m;
                std::unique_ptr<Handler> h;
            };
            auto once = std::make_shared<Once>();
            auto slot = asio::get_associated_cancellation_slot(handler);
            auto ex = asio::get_associated_executor(handler, runtime().get_executor());
            once->h = std::make_unique<Handler>(std::move(handler));
            auto fire = [once, ex](std::optional<std::string> r) {
                std::unique_ptr<Handler> h;
                {
                    std::lock_guard lock(once->m);
                    h = std::move(once->h);
                }
                if (!h) return;
                asio::post(ex, [h = std::move(*h), r = std::move(r)]() mutable { std::move(h)(std::move(r)); });
            };
            if (slot.is_connected())
                slot.assign([core, fire](asio::cancellation_type) {
                    core->abort();
                    fire(std::string("cancelled"));
                });
            core->done = fire;
            static std::once_flag once_at_exit;
            std::call_once(once_at_exit, [] {
                // Crypto tears itself down at exit: the sessions end first.
                OPENSSL_atexit(stop_all_at_exit);
                std::atexit(stop_all_at_exit);
            });
            {
                auto& l = live();
                std::lock_guard lock(l.m);
                ++l.running;
                std::erase_if(l.cores, [](const auto& w) { return w.expired(); });
                l.cores.push_back(core);
            }
            std::thread([core] {
                core->run(core);
                // Its crypto state goes with the thread, also when the
                // process is ending and cleaning up meanwhile.
                OPENSSL_thread_stop();
                auto& l = live();
                std::lock_guard lock(l.m);
                --l.running;
                l.cv.notify_all();
            }).detach();
        },
        token);
}

}  // namespace

namespace {
void stop_all_at_exit() {
    auto& l = live();
    std::vector<std::shared_ptr<SshSession::Core>> cores;
    {
        std::lock_guard lock(l.m);
        for (auto& w : l.cores)
            if (auto c = w.lock()) cores.push_back(std::move(c));
        l.cores.clear();
    }
    for (auto& c : cores) c->abort();
    cores.clear();
    std::unique_lock lock(l.m);
    l.cv.wait_for(lock, std::chrono::seconds(2), [&] { return l.running == 0; });
}
}  // namespace

SshSession::SshSession(std::shared_ptr<Core> core) : core_(std::move(core)) {}
SshSession::~SshSession() { disconnect(); }

bool SshSession::closed() const { return core_->closed.load(); }

void SshSession::disconnect() { core_->request_stop(); }

void SshSession::forward(asio::ip::tcp::socket local, const std::string& host, std::uint16_t port) {
    std::error_code ec;
    auto peer = local.remote_endpoint(ec);
    std::uint16_t originator = ec ? 0 : peer.port();
    int fd = local.release(ec);
    if (ec) return;
    {
        std::lock_guard lock(core_->m);
        if (core_->stop || core_->closed) {
            ::close(fd);
            return;
        }
        core_->queue.push_back(Queued{fd, host, port, originator});
    }
    core_->wake();
}

Task<Result<std::shared_ptr<SshSession>>> ssh_session(connection::model::SshTunnel settings, std::string host,
                                                      std::uint16_t port, std::unique_ptr<Io> stream) {
    TAZLO_CO_TRY(auto keep_alive, keep_alive_of(settings.keep_alive));
    auto socket = stream->release_socket();
    if (!socket)
        co_return fail(fmt::format("The SSH connection to {}:{} failed: the stream cannot carry SSH", host, port));
    std::error_code ec;
    int fd = socket->release(ec);
    if (ec) co_return fail(fmt::format("The SSH connection to {}:{} failed: {}", host, port, ec.message()));
    auto core = std::make_shared<SshSession::Core>();
    core->settings = std::move(settings);
    core->host = host;
    core->port = port;
    core->keep_alive = keep_alive;
    core->fd = fd;
    core->guard_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    core->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Made first: dropping it (an abandoned open) stops the session thread.
    auto session = std::make_shared<SshSession>(core);
    auto failure = co_await async_set_up(core, asio::use_awaitable);
    if (failure) co_return fail(*failure);
    co_return session;
}

}  // namespace tazlo::db::route
