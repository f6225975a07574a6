#pragma once
// The session settings the interface pushes (per connection, with defaults),
// their change counter, and their application to every new database session.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/from_json.h"
#include "lib/json.h"
#include "lib/json_shape.h"
#include "lib/result.h"

namespace tazlo::db::conn {
class DbConn;
}

namespace tazlo::preferences::session {

struct SessionPreferences {
    // PostgreSQL parameter name -> value, in the order given.
    std::vector<std::pair<std::string, std::string>> parameters;
    std::uint64_t call_timeout_seconds = 0;
    bool auto_commit = false;
};
constexpr auto json_shape(lib::Of<SessionPreferences>) {
    using T = SessionPreferences;
    using lib::field;
    return lib::shape<T>("SessionPreferences", lib::Rules{}, field("parameters", &T::parameters),
                         field("callTimeoutSeconds", &T::call_timeout_seconds), field("autoCommit", &T::auto_commit));
}

struct SessionPreferencesPayload {
    SessionPreferences defaults;
    std::vector<std::pair<std::string, SessionPreferences>> connections;
    std::uint64_t connect_timeout_seconds = 0;
    std::uint64_t expire_time_minutes = 0;
};
constexpr auto json_shape(lib::Of<SessionPreferencesPayload>) {
    using T = SessionPreferencesPayload;
    using lib::field;
    return lib::shape<T>("SessionPreferencesPayload", lib::Rules{}, field("defaults", &T::defaults),
                         field("connections", &T::connections),
                         field("connectTimeoutSeconds", &T::connect_timeout_seconds),
                         field("expireTimeMinutes", &T::expire_time_minutes));
}

// The five parameters that may be set, spelled exactly.
inline constexpr const char* kAllowedParameters[] = {"search_path", "TimeZone", "work_mem", "lock_timeout",
                                                     "idle_in_transaction_session_timeout"};

// Raised by one after each accepted push; never decreases.
extern std::atomic<std::uint64_t> GENERATION;
inline std::uint64_t generation() { return GENERATION.load(); }

// One configured parameter, checked; applied with bound parameters.
struct Setting {
    std::string name;
    std::string value;
};

// Checks every parameter; blank values give nothing.
Result<std::vector<Setting>> build_statements(const SessionPreferences& prefs);

// Validates, replaces the whole state, raises GENERATION.
Status set(SessionPreferencesPayload payload);

// The settings of a connection id (cut at "#db:"), else the defaults.
SessionPreferences preferences_for(std::string_view connection_id);

std::optional<std::chrono::seconds> connect_timeout();
std::optional<std::uint64_t> expire_time_minutes();
std::uint64_t call_timeout_seconds(std::string_view connection_id);

// Runs the fixed settings, the configured parameters and sets auto-commit.
// The handle is given back, or dropped (closed) with the error.
Result<std::shared_ptr<db::conn::DbConn>> apply(std::shared_ptr<db::conn::DbConn> session,
                                                std::string_view connection_id);

// The fixed statements of apply as one batch text (for a call time-out in seconds).
std::string fixed_batch(std::uint64_t call_timeout_seconds);

}  // namespace tazlo::preferences::session
