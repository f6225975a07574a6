#include <fmt/format.h>

#include <limits>
#include <mutex>
#include <shared_mutex>

#include "preferences/session/session.h"

namespace tazlo::preferences::session {

std::atomic<std::uint64_t> GENERATION{0};

namespace state {
namespace {
struct State {
    std::shared_mutex lock;
    SessionPreferencesPayload payload;
};
State& STATE() {
    static State* s = new State();
    return *s;
}
}  // namespace
}  // namespace state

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
        if (v.empty()) continue;
        if (v.size() > 200 || v.find_first_of("\n\r\"';") != std::string_view::npos)
            return fail(
                fmt::format("Invalid value for {}: quotes, semicolons and line breaks are not allowed.", name));
        out.push_back({name, std::string(v)});
    }
    return out;
}

Status set(SessionPreferencesPayload payload) {
    TAZLO_CHECK(build_statements(payload.defaults));
    for (const auto& [id, prefs] : payload.connections) TAZLO_CHECK(build_statements(prefs));
    auto& s = state::STATE();
    std::unique_lock lock(s.lock);
    s.payload = std::move(payload);
    GENERATION.fetch_add(1);
    return {};
}

SessionPreferences preferences_for(std::string_view connection_id) {
    std::string_view id = connection_id.substr(0, connection_id.find("#db:"));
    auto& s = state::STATE();
    std::shared_lock lock(s.lock);
    // A later entry of the same id wins, as a map built from the object would.
    const SessionPreferences* found = nullptr;
    for (const auto& [key, prefs] : s.payload.connections)
        if (key == id) found = &prefs;
    return found ? *found : s.payload.defaults;
}

std::optional<std::chrono::seconds> connect_timeout() {
    auto& s = state::STATE();
    std::shared_lock lock(s.lock);
    std::uint64_t n = s.payload.connect_timeout_seconds;
    if (n == 0) return std::nullopt;
    using Rep = std::chrono::seconds::rep;
    return std::chrono::seconds(n > static_cast<std::uint64_t>(std::numeric_limits<Rep>::max())
                                    ? std::numeric_limits<Rep>::max()
                                    : static_cast<Rep>(n));
}

std::optional<std::uint64_t> expire_time_minutes() {
    auto& s = state::STATE();
    std::shared_lock lock(s.lock);
    std::uint64_t n = s.payload.expire_time_minutes;
    if (n == 0) return std::nullopt;
    return n;
}

std::uint64_t call_timeout_seconds(std::string_view connection_id) {
    return preferences_for(connection_id).call_timeout_seconds;
}

std::string fixed_batch(std::uint64_t call_timeout_seconds) {
    std::string sql = "set datestyle = 'ISO, YMD'; set intervalstyle = 'postgres'; set standard_conforming_strings = on";
    if (call_timeout_seconds != 0) {
        // The server's largest statement_timeout; a larger one fails the batch.
        constexpr std::uint64_t kLargest = std::numeric_limits<std::int32_t>::max();
        std::uint64_t ms = call_timeout_seconds > kLargest / 1000 ? kLargest : call_timeout_seconds * 1000;
        sql += fmt::format("; set statement_timeout = {}", ms);
    }
    return sql;
}

}  // namespace tazlo::preferences::session
