#pragma once
// What every new session is set up with: the preferences push it down as a
// value, so opening a session needs nothing above this module.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "connection/model/model.h"
#include "lib/result.h"

namespace tazlo::db::conn {

class DbConn;

struct SessionSettings {
    // Checked parameter names and values, blanks dropped, in the order given.
    std::vector<std::pair<std::string, std::string>> parameters;
    std::uint64_t call_timeout_seconds = 0;
    bool auto_commit = false;
};

struct SessionSetup {
    SessionSettings defaults;
    // Connection id -> its settings; a later entry of the same id wins.
    std::vector<std::pair<std::string, SessionSettings>> connections;
    std::optional<std::chrono::seconds> connect_timeout;
    std::optional<std::uint64_t> expire_time_minutes;
};

// Raised by one with each new setup; never decreases. Pooled and worksheet
// sessions of an older generation are not reused.
extern std::atomic<std::uint64_t> SETUP_GENERATION;
inline std::uint64_t setup_generation() { return SETUP_GENERATION.load(); }

// Replaces the whole setup and raises the generation.
void set_session_setup(SessionSetup setup);

// The settings of a connection id (cut at "#db:"), else the defaults.
SessionSettings session_settings_for(std::string_view connection_id);
std::optional<std::chrono::seconds> connect_timeout();
std::optional<std::uint64_t> expire_time_minutes();

// The fixed statements every session runs, as one batch text.
std::string fixed_batch(std::uint64_t call_timeout_seconds);

// Runs the fixed settings and the connection's parameters and sets
// auto-commit. The handle is given back, or dropped (closed) with the error.
Result<std::shared_ptr<DbConn>> apply_session_setup(std::shared_ptr<DbConn> session, std::string_view connection_id);

// Runs a profile's On connect SQL on its new session. Sessions are opened
// below the modules that know the read-only lock, so the composition root
// puts in the runner that keeps a locked connection's SQL from writing; until
// then the text is sent as one batch.
using InitSqlRunner = Status (*)(DbConn& session, const connection::model::Connection& profile, const std::string& sql);
void set_init_sql_runner(InitSqlRunner runner);
Status run_init_sql(DbConn& session, const connection::model::Connection& profile, const std::string& sql);

}  // namespace tazlo::db::conn
