// Readers of the pushed settings: objects with defaults for missing members,
// or the array form with the members in their fixed order.
#include <fmt/format.h>

#include "preferences/session/session.h"

namespace tazlo::lib {

namespace {

using preferences::session::SessionPreferences;
using preferences::session::SessionPreferencesPayload;


}  // namespace

Result<SessionPreferences> FromJson<SessionPreferences>::read(const Json& v) {
    TAZLO_CHECK(lib::check_struct_shape(v, 3, "SessionPreferences"));
    SessionPreferences p;
    TAZLO_CHECK(lib::read_member(v, 0, "parameters", p.parameters));
    TAZLO_CHECK(lib::read_member(v, 1, "callTimeoutSeconds", p.call_timeout_seconds));
    TAZLO_CHECK(lib::read_member(v, 2, "autoCommit", p.auto_commit));
    return p;
}

Result<SessionPreferencesPayload> FromJson<SessionPreferencesPayload>::read(const Json& v) {
    TAZLO_CHECK(lib::check_struct_shape(v, 4, "SessionPreferencesPayload"));
    SessionPreferencesPayload p;
    TAZLO_CHECK(lib::read_member(v, 0, "defaults", p.defaults));
    TAZLO_CHECK(lib::read_member(v, 1, "connections", p.connections));
    TAZLO_CHECK(lib::read_member(v, 2, "connectTimeoutSeconds", p.connect_timeout_seconds));
    TAZLO_CHECK(lib::read_member(v, 3, "expireTimeMinutes", p.expire_time_minutes));
    return p;
}

}  // namespace tazlo::lib
