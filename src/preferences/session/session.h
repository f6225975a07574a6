#pragma once
// The session settings the interface pushes (per connection, with defaults),
// checked and handed down to the database sessions as a value.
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
#include "db/conn/setup.h"
#include "lib/result.h"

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

// One configured parameter, checked; applied with bound parameters.
struct Setting {
    std::string name;
    std::string value;
};

// Checks every parameter; blank values give nothing.
Result<std::vector<Setting>> build_statements(const SessionPreferences& prefs);

// Validates, replaces the whole state and hands the sessions' setup down.
Status set(SessionPreferencesPayload payload);

// The settings of a connection id (cut at "#db:"), else the defaults.
SessionPreferences preferences_for(std::string_view connection_id);

// The setup the database sessions are given for a checked payload.
db::conn::SessionSetup setup_of(const SessionPreferencesPayload& payload);

using db::conn::fixed_batch;

}  // namespace tazlo::preferences::session
