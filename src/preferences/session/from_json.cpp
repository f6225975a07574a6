// Readers of the pushed settings: objects with defaults for missing members,
// or the array form with the members in their fixed order.
#include <fmt/format.h>

#include "preferences/session/session.h"

namespace tazlo::lib {

namespace {

using preferences::session::SessionPreferences;
using preferences::session::SessionPreferencesPayload;

// Reads member `index` of either form into `out`; absent or null keeps the default.
template <class T>
Status member(const Json& v, std::size_t index, const char* key, T& out) {
    const Json* m = nullptr;
    if (v.is_array()) {
        if (index < v.size()) m = &v[index];
    } else {
        auto it = v.find(key);
        if (it != v.end()) m = &*it;
    }
    if (!m || m->is_null()) return {};
    auto r = FromJson<T>::read(*m);
    if (!r) return fail(r.message());
    out = std::move(r).value();
    return {};
}

Status check_shape(const Json& v, std::size_t members, const char* name) {
    if (v.is_object()) return {};
    if (v.is_array()) {
        if (v.size() > members)
            return fail(fmt::format("invalid length {}, expected struct {} with {} elements", v.size(), name, members));
        return {};
    }
    return invalid_type(v, fmt::format("struct {}", name));
}

}  // namespace

Result<SessionPreferences> FromJson<SessionPreferences>::read(const Json& v) {
    TAZLO_CHECK(check_shape(v, 3, "SessionPreferences"));
    SessionPreferences p;
    TAZLO_CHECK(member(v, 0, "parameters", p.parameters));
    TAZLO_CHECK(member(v, 1, "callTimeoutSeconds", p.call_timeout_seconds));
    TAZLO_CHECK(member(v, 2, "autoCommit", p.auto_commit));
    return p;
}

Result<SessionPreferencesPayload> FromJson<SessionPreferencesPayload>::read(const Json& v) {
    TAZLO_CHECK(check_shape(v, 4, "SessionPreferencesPayload"));
    SessionPreferencesPayload p;
    TAZLO_CHECK(member(v, 0, "defaults", p.defaults));
    TAZLO_CHECK(member(v, 1, "connections", p.connections));
    TAZLO_CHECK(member(v, 2, "connectTimeoutSeconds", p.connect_timeout_seconds));
    TAZLO_CHECK(member(v, 3, "expireTimeMinutes", p.expire_time_minutes));
    return p;
}

}  // namespace tazlo::lib
