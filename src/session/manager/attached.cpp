/*
 * Remembers which connection profile belongs to each session id, in one map behind its own mutex.
 * attach fills it, attached reads it, and the detach functions empty it when sessions are closed
 * or abandoned. Attaching opens no session.
 */
#include <mutex>
#include <unordered_map>

#include "lib/utf8.h"
#include "session/manager/attached.h"
#include "session/manager/manager.h"

namespace tazlo::session::manager {

namespace {
struct Attached {
    std::mutex lock;
    std::unordered_map<std::string, connection::model::Connection> map;
};
Attached& profiles() {
    static Attached a;
    return a;
}
}  // namespace

Status attach(const std::string& session_id, connection::model::Connection profile) {
    // Such an id could never be the window's own: refuse it rather than keep it.
    if (session_id.empty() || session_id.find('\0') != std::string::npos || !lib::is_utf8(session_id))
        return fail("A session id is a non-empty text without NUL characters.");
    auto& a = profiles();
    std::lock_guard g(a.lock);
    // Attaching an id again replaces its profile.
    a.map.insert_or_assign(session_id, std::move(profile));
    return {};
}

std::optional<connection::model::Connection> attached(const std::string& session_id) {
    auto& a = profiles();
    std::lock_guard g(a.lock);
    auto it = a.map.find(session_id);
    if (it == a.map.end()) return std::nullopt;
    // A copy, so the caller can use it after the lock is released, even if the id is detached
    // meanwhile.
    return it->second;
}

namespace detail {
void detach(const std::string& session_id) {
    auto& a = profiles();
    std::lock_guard g(a.lock);
    a.map.erase(session_id);
}

void detach_connection(const std::string& connection_id) {
    auto& a = profiles();
    std::lock_guard g(a.lock);
    // The map is keyed by session id, so finding a connection's profiles takes a full scan.
    std::erase_if(a.map, [&](const auto& entry) { return entry.second.id == connection_id; });
}
}  // namespace detail

}  // namespace tazlo::session::manager
