#pragma once
// Helpers of the route tests: running route tasks, building profiles,
// reaching the fixture cluster through a local port.
#include <libpq-fe.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <fmt/format.h>

#include <future>
#include <fstream>
#include <sstream>
#include <string>

#include "connection/model/model.h"
#include "lib/paths.h"
#include "db/route/route.h"
#include "support/fixtures.h"

namespace tazlo::db::route::testing {

// Runs one route task on the route runtime and waits for it.
template <class T>
T run(Task<T> task) {
    std::promise<T> done;
    auto answer = done.get_future();
    auto body = [](Task<T> t, std::promise<T>& p) -> Task<void> {
        try {
            p.set_value(co_await std::move(t));
        } catch (...) {
            p.set_exception(std::current_exception());
        }
    };
    asio::co_spawn(runtime(), body(std::move(task), done), asio::detached);
    return answer.get();
}

inline bool have_net() { return !test::env("TAZLO_TEST_SSH_PORT").empty() && test::pg(); }

#define TAZLO_REQUIRE_NET()                                                         \
    do {                                                                            \
        if (!::tazlo::db::route::testing::have_net()) GTEST_SKIP() << "no test servers"; \
    } while (0)

inline std::uint16_t env_port(const char* name) { return std::uint16_t(std::stoi(test::env(name))); }

inline Endpoint pg_endpoint() { return Endpoint{"127.0.0.1", env_port("TAZLO_TEST_PG_PORT")}; }

inline connection::model::Connection profile(const std::string& id) {
    connection::model::Connection c;
    c.id = id;
    c.name = id;
    c.type = "Basic";
    return c;
}

inline connection::model::ProxySettings proxy(const std::string& kind, const char* port_var,
                                              std::optional<std::string> user = std::nullopt,
                                              std::optional<std::string> secret = std::nullopt) {
    connection::model::ProxySettings p;
    p.enabled = true;
    p.kind = kind;
    p.host = "127.0.0.1";
    p.port = test::env(port_var);
    p.user = std::move(user);
    p.secret = std::move(secret);
    return p;
}

inline connection::model::SshTunnel ssh_password(const char* port_var = "TAZLO_TEST_SSH_PORT") {
    connection::model::SshTunnel s;
    s.enabled = true;
    s.host = test::env("TAZLO_TEST_SSH_HOST");
    s.port = test::env(port_var);
    s.user = test::env("TAZLO_TEST_SSH_USER");
    s.auth = "password";
    s.secret = test::env("TAZLO_TEST_SSH_PASSWORD");
    return s;
}

// "select 1" on the fixture cluster through 127.0.0.1:port; "" on success.
inline std::string select_one(std::uint16_t port) {
    const test::PgFixture* f = test::pg();
    std::string conninfo = "host=127.0.0.1 port=" + std::to_string(port) + " user=" + f->user + " password=" +
                           f->password + " dbname=postgres connect_timeout=10 sslmode=disable";
    PGconn* c = PQconnectdb(conninfo.c_str());
    std::string err;
    if (PQstatus(c) != CONNECTION_OK) {
        err = PQerrorMessage(c);
    } else {
        PGresult* r = PQexec(c, "select 1");
        if (PQresultStatus(r) != PGRES_TUPLES_OK || std::string(PQgetvalue(r, 0, 0)) != "1") err = PQerrorMessage(c);
        PQclear(r);
    }
    PQfinish(c);
    return err.empty() ? "" : (err.empty() ? "failed" : err);
}

// The settings folder of this test process (set once, like at start-up).
inline const std::filesystem::path& settings() {
    static const std::filesystem::path dir = [] {
        if (auto d = lib::paths::chosen_settings_folder()) return *d;
        std::string root = test::env("TAZLO_TEST_TMP");
        std::filesystem::path d = std::filesystem::path(root.empty() ? "/tmp" : root) /
                                  ("route-settings-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        lib::paths::set_settings_folder(d);
        return d;
    }();
    return dir;
}

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// "ssh-ed25519 AAAA..." of a public key file, without its comment.
inline std::string key_line(const std::string& pub_file) {
    std::string t = read_file(pub_file);
    auto first = t.find(' ');
    auto second = t.find(' ', first + 1);
    return t.substr(0, second == std::string::npos ? t.find('\n') : second);
}

// Trusts the fixture sshd's host keys for 127.0.0.1:port in the settings folder.
inline void trust_fixture_host_keys(const char* port_var = "TAZLO_TEST_SSH_PORT") {
    std::string name = "[127.0.0.1]:" + test::env(port_var);
    std::filesystem::create_directories(settings());
    std::ofstream out(settings() / "ssh_known_hosts", std::ios::app);
    out << name << " " << key_line(test::env("TAZLO_TEST_SSH_HOST_KEY_ED25519")) << "\n";
}

}  // namespace tazlo::db::route::testing
