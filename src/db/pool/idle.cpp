/*
 * Parks idle sessions in one process-wide map from key to list, under a single mutex. give_back
 * appends at the end of a list and take pops from there, so the newest session is lent first and
 * the older ones gather at the front. Sessions being dropped are moved to locals under the lock
 * and close after it, so a slow server does not block other threads using the registry.
 */
#include <algorithm>
#include <map>
#include <mutex>

#include "db/pool/pool.h"
#include "db/conn/setup.h"

namespace tazlo::db::pool {

namespace idle {
namespace {
struct Registry {
    std::mutex m;
    std::map<std::string, std::vector<Idle>> lists;  // oldest first
};
// Allocated once and not destroyed at exit, so no parked session is closed during static
// destruction.
Registry& IDLE() {
    static Registry* r = new Registry();
    return *r;
}

bool aged(const Idle& i, std::chrono::steady_clock::time_point now) { return now - i.since >= kMaxIdleAge; }

// Moves the aged entries of a list to `out`, keeping the order of the rest.
void move_aged(std::vector<Idle>& list, std::chrono::steady_clock::time_point now, std::vector<Idle>& out) {
    auto keep = std::stable_partition(list.begin(), list.end(), [&](const Idle& i) { return !aged(i, now); });
    for (auto it = keep; it != list.end(); ++it) out.push_back(std::move(*it));
    list.erase(keep, list.end());
}
}  // namespace
}  // namespace idle

conn::DbConn::Ptr take(const std::string& key) {
    auto& reg = idle::IDLE();
    for (;;) {
        Idle got;
        // Declared ahead of the lock's scope, so the early returns below release the mutex before
        // these are destroyed.
        std::vector<Idle> aged;  // closed after the lock: closing talks to the server
        {
            std::lock_guard lock(reg.m);
            auto it = reg.lists.find(key);
            if (it == reg.lists.end()) return nullptr;
            auto now = std::chrono::steady_clock::now();
            auto& list = it->second;
            idle::move_aged(list, now, aged);
            if (list.empty()) return nullptr;
            got = std::move(list.back());
            list.pop_back();
        }
        if (got.session->is_closed()) continue;
        // A session parked 10 seconds ago is lent unprobed, one parked 40 seconds ago must answer
        // first. A failed one is dropped and the loop tries the next newest, until the list is
        // empty.
        if (std::chrono::steady_clock::now() - got.since >= kProbeAfter && !got.session->is_alive()) continue;
        return std::move(got.session);
    }
}

void give_back(const std::string& key, conn::DbConn::Ptr session) {
    auto& reg = idle::IDLE();
    conn::DbConn::Ptr surplus;
    std::vector<Idle> gone;  // closed after the lock, as the surplus
    {
        std::lock_guard lock(reg.m);
        // Keys end in NUL and the generation. With the NUL, generation 7 does not match a key
        // ending in 17.
        std::string suffix = std::string(1, '\0') + std::to_string(conn::setup_generation());
        auto now = std::chrono::steady_clock::now();
        for (auto it = reg.lists.begin(); it != reg.lists.end();) {
            idle::move_aged(it->second, now, gone);
            bool current = it->first.size() >= suffix.size() &&
                           it->first.compare(it->first.size() - suffix.size(), suffix.size(), suffix) == 0;
            if (it->second.empty() || !current) {
                for (auto& i : it->second) gone.push_back(std::move(i));
                it = reg.lists.erase(it);
            } else {
                ++it;
            }
        }
        auto& list = reg.lists[key];
        // At the limit of four the arriving session is closed and the parked ones stay.
        if (list.size() >= kMaxIdlePerKey) surplus = std::move(session);
        else list.push_back({std::move(session), now});
    }
    surplus.reset();  // closed outside the lock
    gone.clear();
}

void forget(std::string_view connection_id) {
    auto& reg = idle::IDLE();
    // The NUL ends the id, so forgetting `a1` leaves the sessions of `a10` alone.
    std::string prefix = std::string(connection_id) + '\0';
    std::vector<Idle> removed;
    {
        std::lock_guard lock(reg.m);
        for (auto it = reg.lists.begin(); it != reg.lists.end();) {
            if (it->first.rfind(prefix, 0) == 0) {
                for (auto& i : it->second) removed.push_back(std::move(i));
                it = reg.lists.erase(it);
            } else {
                ++it;
            }
        }
    }
    removed.clear();
}

// Counts aged entries too, until a take or give_back sweeps them out.
std::size_t idle_count(const std::string& key) {
    auto& reg = idle::IDLE();
    std::lock_guard lock(reg.m);
    auto it = reg.lists.find(key);
    return it == reg.lists.end() ? 0 : it->second.size();
}

std::size_t idle_count_of(std::string_view connection_id) {
    auto& reg = idle::IDLE();
    std::string prefix = std::string(connection_id) + '\0';
    std::lock_guard lock(reg.m);
    std::size_t n = 0;
    for (auto& [k, list] : reg.lists)
        if (k.rfind(prefix, 0) == 0) n += list.size();
    return n;
}

}  // namespace tazlo::db::pool
