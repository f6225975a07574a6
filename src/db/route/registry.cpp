#include <fmt/format.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <future>
#include <mutex>
#include <unordered_map>

#include "db/route/codec.h"
#include "db/route/route.h"

namespace tazlo::db::route {

namespace {

// A holder of at most one route, locked for the whole of an open.
struct Slot {
    std::mutex m;
    std::shared_ptr<Route> route;
};

struct Slots {
    std::mutex m;
    std::unordered_map<std::string, std::shared_ptr<Slot>> map;
};

Slots& slots() {
    static Slots* s = new Slots();
    return *s;
}

// One open under its deadline; whichever ends first answers.
struct Attempt {
    explicit Attempt(asio::strand<asio::io_context::executor_type> s) : strand(s), timer(s) {}
    asio::strand<asio::io_context::executor_type> strand;
    asio::steady_timer timer;
    asio::cancellation_signal cancel;
    std::mutex m;
    std::optional<std::promise<Result<std::shared_ptr<Route>>>> promise{std::in_place};

    // False when the other side answered first (the value is then dropped here).
    bool finish(Result<std::shared_ptr<Route>> r) {
        std::optional<std::promise<Result<std::shared_ptr<Route>>>> p;
        {
            std::lock_guard lock(m);
            p.swap(promise);
        }
        if (!p) return false;
        p->set_value(std::move(r));
        return true;
    }
};

Task<void> run_open(std::shared_ptr<Attempt> attempt, connection::model::Connection connection, Endpoint endpoint) {
    Result<std::shared_ptr<Route>> r = fail("The route could not be opened.");
    try {
        r = co_await open(std::move(connection), std::move(endpoint));
    } catch (const std::exception&) {
        // Abandoned at the deadline: whatever was opened is dropped here.
        co_return;
    }
    attempt->timer.cancel();
    attempt->finish(std::move(r));
}

}  // namespace

std::string deadline_message(std::chrono::nanoseconds d) {
    return fmt::format(
        "The SSH server or proxy did not answer within {} seconds: check its host name, port and the network (VPN, "
        "firewall).",
        std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

std::string route_key(const connection::model::Connection& connection, const Endpoint& endpoint) {
    SipHasher13 h;
    h.write(connection::model::to_compact(connection.ssh));
    h.write("\xFF");
    h.write(connection::model::to_compact(connection.proxy));
    h.write("\xFF");
    h.write(endpoint.host);
    h.write("\xFF");
    char port[2] = {char(endpoint.port & 0xFF), char(endpoint.port >> 8)};
    h.write(std::string_view(port, 2));
    return fmt::format("{}#{:x}", connection.id, h.finish());
}

Result<std::uint16_t> local_port(const connection::model::Connection& connection, const Endpoint& endpoint,
                                 std::chrono::nanoseconds deadline) {
    std::shared_ptr<Slot> slot;
    {
        auto& s = slots();
        std::lock_guard lock(s.m);
        auto& entry = s.map[route_key(connection, endpoint)];
        if (!entry) entry = std::make_shared<Slot>();
        slot = entry;
    }
    std::lock_guard slot_lock(slot->m);
    if (slot->route) {
        if (!slot->route->dead()) return slot->route->port;
        slot->route.reset();
    }

    auto attempt = std::make_shared<Attempt>(asio::make_strand(runtime()));
    auto answer = attempt->promise->get_future();
    asio::post(attempt->strand, [attempt, connection, endpoint, deadline] {
        // A deadline too large to add never elapses.
        if (deadline < std::chrono::hours(24 * 365 * 100)) {
            attempt->timer.expires_after(std::max(deadline, std::chrono::nanoseconds(0)));
            attempt->timer.async_wait([attempt, deadline](std::error_code ec) {
                if (ec) return;
                if (attempt->finish(fail(deadline_message(deadline))))
                    attempt->cancel.emit(asio::cancellation_type::terminal);
            });
        }
        asio::co_spawn(attempt->strand, run_open(attempt, connection, endpoint),
                       asio::bind_cancellation_slot(attempt->cancel.slot(), asio::detached));
    });
    auto r = answer.get();
    if (!r) return std::move(r).error();
    slot->route = *r;
    return slot->route->port;
}

void close(const std::string& connection_id) {
    // Keys begin with the connection id. A slot is locked for the whole of
    // an open (network work), so it is never waited for under the registry
    // lock: the entries go first, their routes after.
    const std::string prefix = connection_id + "#";
    std::vector<std::shared_ptr<Slot>> taken;
    {
        auto& s = slots();
        std::lock_guard lock(s.m);
        for (auto it = s.map.begin(); it != s.map.end();) {
            // The rest is the hexadecimal hash: an id holding "#" never matches another.
            if (it->first.rfind(prefix, 0) == 0 && it->first.find('#', prefix.size()) == std::string::npos) {
                taken.push_back(std::move(it->second));
                it = s.map.erase(it);
            } else {
                ++it;
            }
        }
    }
    std::vector<std::shared_ptr<Route>> released;
    for (auto& slot : taken) {
        std::lock_guard slot_lock(slot->m);
        if (slot->route) released.push_back(std::move(slot->route));
    }
    // Released outside the locks.
}

}  // namespace tazlo::db::route
