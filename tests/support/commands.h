#pragma once
// Calling commands of the dispatcher against the fixture cluster.
#include <string>

#include "connection/model/model.h"
#include "app/app.h"
#include "lib/dispatcher.h"
#include "lib/json.h"
#include "preferences/session/session.h"
#include "support/pg_profile.h"

namespace tazlo::test {

inline Result<Json> call(const std::string& name, Json args) {
    return tazlo::app::dispatcher().call(name, std::move(args));
}

// The answer of a call that must succeed (a null JSON after a failed check).
inline Json must_call(const std::string& name, Json args) {
    auto r = call(name, std::move(args));
    EXPECT_TRUE(r.ok()) << name << ": " << (r.ok() ? "" : r.message());
    return r.ok() ? *r : Json();
}

// Session settings of one connection id (the others get the defaults).
inline void set_session_settings(const std::string& connection_id, bool auto_commit,
                                 std::uint64_t call_timeout_seconds = 0) {
    Json payload = {{"defaults", {{"autoCommit", true}}},
                    {"connections",
                     {{connection_id, {{"autoCommit", auto_commit}, {"callTimeoutSeconds", call_timeout_seconds}}}}}};
    auto read = lib::from_json<preferences::session::SessionPreferencesPayload>(payload);
    ASSERT_TRUE(read.ok()) << read.message();
    ASSERT_TRUE(preferences::session::set(*read).ok());
}

}  // namespace tazlo::test
