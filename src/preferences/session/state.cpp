/*
 * Keeps the pushed preferences in one process-wide state behind a reader-writer lock. A push goes
 * through set, which checks everything, hands a converted copy to the database layer and then
 * replaces the stored payload. Readers get their own copy from preferences_for. The same check,
 * build_statements, serves validation, conversion and the later application to a session.
 */
#include <fmt/format.h>

#include <limits>
#include <mutex>
#include <shared_mutex>

#include "preferences/session/session.h"

namespace tazlo::preferences::session {

namespace state {
namespace {
struct State {
    std::shared_mutex lock;
    SessionPreferencesPayload payload;
};
State& STATE() {
    // Never deleted, so threads still running while the process exits can use the lock and
    // payload.
    static State* s = new State();
    return *s;
}
}  // namespace
}  // namespace state

// One bad parameter fails the whole list, and names must match exactly, case included: "timezone"
// is refused where "TimeZone" passes.
Result<std::vector<Setting>> build_statements(const SessionPreferences& prefs) {
    std::vector<Setting> out;
    for (const auto& [name, raw] : prefs.parameters) {
        bool allowed = false;
        for (const char* a : kAllowedParameters) allowed = allowed || name == a;
        if (!allowed) return fail(fmt::format("{} is not a session setting Tazlo IDE sets.", name));
        std::string_view v = raw;
        auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
        while (!v.empty() && blank(v.front())) v.remove_prefix(1);
        while (!v.empty() && blank(v.back())) v.remove_suffix(1);
        // A blank value counts as not configured, so the parameter gets no Setting.
        if (v.empty()) continue;
        // Checked after trimming: " 64MB\n" becomes "64MB" and passes, while a line break inside
        // the value is refused. The limit counts bytes.
        if (v.size() > 200 || v.find_first_of("\n\r\"';") != std::string_view::npos)
            return fail(
                fmt::format("Invalid value for {}: quotes, semicolons and line breaks are not allowed.", name));
        out.push_back({name, std::string(v)});
    }
    return out;
}

Status set(SessionPreferencesPayload payload) {
    // All checks run before the lock is taken and before anything changes, so a refused payload
    // leaves the previous preferences in force.
    TAZLO_CHECK(build_statements(payload.defaults));
    for (const auto& [id, prefs] : payload.connections) TAZLO_CHECK(build_statements(prefs));
    auto& s = state::STATE();
    std::unique_lock lock(s.lock);
    // Under the lock: two pushes at once leave the later one in both places.
    db::conn::set_session_setup(setup_of(payload));
    s.payload = std::move(payload);
    return {};
}

SessionPreferences preferences_for(std::string_view connection_id) {
    // "p1#db:sales" is looked up as "p1". Without the marker, find gives npos and substr keeps the
    // whole id.
    std::string_view id = connection_id.substr(0, connection_id.find("#db:"));
    auto& s = state::STATE();
    std::shared_lock lock(s.lock);
    // A later entry of the same id wins, as a map built from the object would.
    const SessionPreferences* found = nullptr;
    for (const auto& [key, prefs] : s.payload.connections)
        if (key == id) found = &prefs;
    // Copied while the shared lock is held, because a later set replaces the payload that found
    // points into.
    return found ? *found : s.payload.defaults;
}

db::conn::SessionSetup setup_of(const SessionPreferencesPayload& payload) {
    auto settings_of = [](const SessionPreferences& prefs) {
        db::conn::SessionSettings out;
        // A refused list would leave the parameters empty here; set has already turned such
        // payloads away.
        if (auto checked = build_statements(prefs))
            for (auto& s : *checked) out.parameters.emplace_back(std::move(s.name), std::move(s.value));
        out.call_timeout_seconds = prefs.call_timeout_seconds;
        out.auto_commit = prefs.auto_commit;
        return out;
    };
    db::conn::SessionSetup setup;
    setup.defaults = settings_of(payload.defaults);
    for (const auto& [id, prefs] : payload.connections) setup.connections.emplace_back(id, settings_of(prefs));
    // Zero leaves the connect timeout that SessionSetup starts with.
    if (std::uint64_t n = payload.connect_timeout_seconds) {
        using Rep = std::chrono::seconds::rep;
        // Clamped because the seconds type is signed: a count above its maximum could otherwise
        // turn negative in the cast.
        setup.connect_timeout = std::chrono::seconds(n > static_cast<std::uint64_t>(std::numeric_limits<Rep>::max())
                                                         ? std::numeric_limits<Rep>::max()
                                                         : static_cast<Rep>(n));
    }
    if (payload.expire_time_minutes != 0) setup.expire_time_minutes = payload.expire_time_minutes;
    return setup;
}

}  // namespace tazlo::preferences::session
