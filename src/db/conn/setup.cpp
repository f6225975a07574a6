#include <fmt/format.h>

#include <limits>
#include <mutex>
#include <shared_mutex>

#include "db/conn/conn.h"
#include "db/conn/setup.h"

namespace tazlo::db::conn {

std::atomic<std::uint64_t> SETUP_GENERATION{0};

namespace {
struct State {
    std::shared_mutex lock;
    SessionSetup setup;
};
State& STATE() {
    static State* s = new State();
    return *s;
}
}  // namespace

namespace {
std::atomic<InitSqlRunner> INIT_SQL_RUNNER{nullptr};
}  // namespace

void set_init_sql_runner(InitSqlRunner runner) { INIT_SQL_RUNNER.store(runner); }

Status run_init_sql(DbConn& session, const connection::model::Connection& profile, const std::string& sql) {
    if (auto runner = INIT_SQL_RUNNER.load()) return runner(session, profile, sql);
    return session.batch(sql);
}

void set_session_setup(SessionSetup setup) {
    auto& s = STATE();
    std::unique_lock lock(s.lock);
    s.setup = std::move(setup);
    SETUP_GENERATION.fetch_add(1);
}

SessionSettings session_settings_for(std::string_view connection_id) {
    std::string_view id = connection_id.substr(0, connection_id.find("#db:"));
    auto& s = STATE();
    std::shared_lock lock(s.lock);
    const SessionSettings* found = nullptr;
    for (const auto& [key, settings] : s.setup.connections)
        if (key == id) found = &settings;
    return found ? *found : s.setup.defaults;
}

std::optional<std::chrono::seconds> connect_timeout() {
    auto& s = STATE();
    std::shared_lock lock(s.lock);
    return s.setup.connect_timeout;
}

std::optional<std::uint64_t> expire_time_minutes() {
    auto& s = STATE();
    std::shared_lock lock(s.lock);
    return s.setup.expire_time_minutes;
}

std::string fixed_batch(std::uint64_t call_timeout_seconds) {
    // synchronize_seqscans: a scan starts at the table's first block, not
    // where another session's scan of it has got to, so a query whose later
    // pages are read by running it again reads its rows in the same order.
    std::string sql =
        "set datestyle = 'ISO, YMD'; set intervalstyle = 'postgres'; set standard_conforming_strings = on; "
        "set synchronize_seqscans = off";
    if (call_timeout_seconds != 0) {
        // The server's largest statement_timeout; a larger one fails the batch.
        constexpr std::uint64_t kLargest = std::numeric_limits<std::int32_t>::max();
        std::uint64_t ms = call_timeout_seconds > kLargest / 1000 ? kLargest : call_timeout_seconds * 1000;
        sql += fmt::format("; set statement_timeout = {}", ms);
    }
    return sql;
}

Result<std::shared_ptr<DbConn>> apply_session_setup(std::shared_ptr<DbConn> session, std::string_view connection_id) {
    SessionSettings settings = session_settings_for(connection_id);
    if (auto r = session->batch(fixed_batch(settings.call_timeout_seconds)); !r)
        return fail(fmt::format("{}\n\nTazlo could not apply its session settings (date style, query timeout).",
                                r.message()));
    for (const auto& [name, value] : settings.parameters) {
        // Bound parameters: the value reaches the server as data, never as SQL.
        auto r = session->query("select pg_catalog.set_config($1, $2, false)", {name, value});
        if (!r)
            return fail(fmt::format(
                "{}\n\nA session setting of Preferences › PostgreSQL › Session settings was refused: correct it "
                "there.",
                describe_error(r.error())));
    }
    session->auto_commit = settings.auto_commit;
    return session;
}

}  // namespace tazlo::db::conn
