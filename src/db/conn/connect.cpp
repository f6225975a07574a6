// Connecting on a helper thread within a hard deadline: libpq's own
// connect_timeout bounds each host, the waiting side bounds the whole.
#include <fmt/format.h>
#include <libpq-fe.h>
#include <openssl/crypto.h>
#include <pthread.h>

#include <condition_variable>
#include <cstring>
#include <thread>

#include "db/conn/conn.h"
#include "db/conn/libpq_detail.h"

namespace tazlo::db::conn {

void PgConnDeleter::operator()(pg_conn* c) const {
    if (c) PQfinish(c);
}

namespace {

// Keyword/value arrays for PQconnectdbParams; strings live in `store`.
struct Params {
    std::vector<std::string> store_k, store_v;
    void add(std::string k, std::string v) {
        store_k.push_back(std::move(k));
        store_v.push_back(std::move(v));
    }
    std::vector<const char*> keys() const {
        std::vector<const char*> out;
        for (auto& s : store_k) out.push_back(s.c_str());
        out.push_back(nullptr);
        return out;
    }
    std::vector<const char*> values() const {
        std::vector<const char*> out;
        for (auto& s : store_v) out.push_back(s.c_str());
        out.push_back(nullptr);
        return out;
    }
};

Params params_of(const Target& target, const tls::Connector* tls) {
    const ClientConfig& c = target.config;
    Params p;
    for (const auto& [k, v] : c.other) p.add(k, v);
    if (!c.hosts.empty()) p.add("host", detail::join_commas(c.hosts));
    if (!c.hostaddrs.empty()) p.add("hostaddr", detail::join_commas(c.hostaddrs));
    if (!c.ports.empty()) p.add("port", detail::join_commas(c.ports));
    if (c.user) p.add("user", *c.user);
    if (c.password) p.add("password", *c.password);
    if (c.dbname) p.add("dbname", *c.dbname);
    if (c.options) p.add("options", *c.options);
    p.add("application_name", c.application_name);
    // The program reads and writes UTF-8 whatever the database holds: the
    // server converts, and refuses what the database cannot store.
    p.add("client_encoding", "UTF8");
    auto timeout = c.connect_timeout.value_or(kDefaultConnectTimeout).count();
    p.add("connect_timeout", std::to_string(timeout));
    p.add("keepalives", c.keepalives ? "1" : "0");
    if (c.keepalives_idle) p.add("keepalives_idle", std::to_string(c.keepalives_idle->count()));
    if (!tls || c.ssl == tls::ClientMode::Disable) {
        p.add("sslmode", "disable");
    } else {
        p.add("sslmode", tls->library_mode);
        if (tls->root_file) p.add("sslrootcert", *tls->root_file);
        if (tls->cert_file) p.add("sslcert", *tls->cert_file);
        if (tls->key_file) p.add("sslkey", *tls->key_file);
    }
    return p;
}

struct Channel {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool waiter_gone = false;
    PGconn* conn = nullptr;
    std::string error;
};

}  // namespace

Result<PgConnPtr> connect_within(Target target, std::shared_ptr<const tls::Connector> tls,
                                 std::chrono::milliseconds deadline) {
    auto channel = std::make_shared<Channel>();
    try {
        std::thread([channel, target = std::move(target), tls = std::move(tls)]() mutable {
            pthread_setname_np(pthread_self(), "pg-connect");
            Params p = params_of(target, tls.get());
            auto keys = p.keys();
            auto values = p.values();
            PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 0);
            std::string error;
            if (!conn) {
                ClientError e;
                e.text = "out of memory";
                error = explain_connect_error(e, target);
            } else if (PQstatus(conn) != CONNECTION_OK) {
                ClientError e;
                e.text = detail::trimmed(PQerrorMessage(conn));
                error = explain_connect_error(e, target);
                PQfinish(conn);
                conn = nullptr;
            }
            // A SQL_ASCII database keeps bytes that need not be UTF-8, and
            // the server refuses to send those to a UTF-8 client: such a
            // session reads the bytes as stored and the client repairs them.
            if (conn) {
                const char* enc = PQparameterStatus(conn, "server_encoding");
                if (enc && std::strcmp(enc, "SQL_ASCII") == 0) (void)PQsetClientEncoding(conn, "SQL_ASCII");
            }
            std::unique_lock lock(channel->m);
            if (channel->waiter_gone) {
                lock.unlock();
                // Nobody waits: end the session in order.
                if (conn) PQfinish(conn);
                return;
            }
            // The handshake left this thread's crypto state (error queue,
            // random generators); free it while the waiter still waits, so
            // it is gone before the process could reach its exit clean-up.
            OPENSSL_thread_stop();
            channel->conn = conn;
            channel->error = std::move(error);
            channel->done = true;
            channel->cv.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        return fail(fmt::format("Tazlo could not start connecting: {}", e.what()));
    }

    std::unique_lock lock(channel->m);
    bool arrived = channel->cv.wait_for(lock, deadline, [&] { return channel->done; });
    if (!arrived) {
        channel->waiter_gone = true;
        auto secs = std::chrono::duration_cast<std::chrono::seconds>(deadline).count();
        return fail(fmt::format(
            "The server did not answer in time: check the host name, the port and the network (VPN, firewall), "
            "and that a PostgreSQL server (not another program) listens on that port.\n\nDetails: no answer "
            "within {} seconds (Preferences › PostgreSQL › Connections › Connect timeout).",
            secs));
    }
    if (!channel->conn) return fail(channel->error);
    return PgConnPtr(channel->conn);
}

Result<PgConnPtr> connect_within_deadline(Target target, std::shared_ptr<const tls::Connector> tls) {
    auto d = deadline_of(target);
    // Very large deadlines would overflow the clock: wait "forever" instead.
    constexpr auto kMax = std::chrono::hours(24 * 365);
    auto wait = d > kMax ? std::chrono::duration_cast<std::chrono::milliseconds>(kMax)
                         : std::chrono::duration_cast<std::chrono::milliseconds>(d);
    return connect_within(std::move(target), std::move(tls), wait);
}

}  // namespace tazlo::db::conn
