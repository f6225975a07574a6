#include "db/pool/pool.h"

#include <fmt/format.h>

#include <mutex>
#include <unordered_map>

#include "db/sql/sql.h"

namespace tazlo::db::pool::detail {

namespace {

// State a rollback leaves behind: temporary objects, session-level advisory
// locks and LISTEN registrations (also when taken by functions).
constexpr const char* kLeftoverProbe =
    "select exists(select 1 from pg_catalog.pg_class where relnamespace = pg_catalog.pg_my_temp_schema())"
    " or exists(select 1 from pg_catalog.pg_proc where pronamespace = pg_catalog.pg_my_temp_schema())"
    " or exists(select 1 from pg_catalog.pg_locks where pid = pg_catalog.pg_backend_pid() and locktype = 'advisory')"
    " or exists(select 1 from pg_catalog.pg_listening_channels())";

// The settings a session was set to (its own and those of the initial
// SQL) and who it runs as. Work can change them where no word shows it (a
// function or DO block calling set_config), so a session goes back to the
// pool only when this reads as it did when the session was new.
constexpr const char* kStateProbe =
    "select current_user::text || '/' || session_user::text || coalesce((select"
    " pg_catalog.string_agg(name || '=' || setting, ',' order by name) from pg_catalog.pg_settings"
    " where source = 'session'), '')";

struct Baselines {
    std::mutex m;
    std::unordered_map<const conn::DbConn*, std::string> of;
};

Baselines& baselines() {
    static Baselines b;
    return b;
}

void set_baseline(const conn::DbConn* session, std::optional<std::string> state) {
    auto& b = baselines();
    std::lock_guard lock(b.m);
    if (state) b.of[session] = std::move(*state);
    else b.of.erase(session);
}

std::optional<std::string> baseline_of(const conn::DbConn* session) {
    auto& b = baselines();
    std::lock_guard lock(b.m);
    auto it = b.of.find(session);
    if (it == b.of.end()) return std::nullopt;
    return it->second;
}

}  // namespace

}  // namespace tazlo::db::pool::detail

namespace tazlo::db::pool {

conn::DbConn::Ptr hand_over(const connection::model::Connection& profile) {
    const std::string k = key(profile);
    // take() drops a session the server ended and asks one idle for long
    // whether it still answers; no further question here, which a frozen
    // server would leave unanswered with no deadline.
    auto session = take(k);
    if (session) detail::set_baseline(session.get(), std::nullopt);
    return session;
}

}  // namespace tazlo::db::pool

namespace tazlo::db::pool::detail {

Result<conn::DbConn::Ptr> lend(const connection::model::Connection& profile, bool pooled, std::string& key) {
    if (pooled) {
        key = pool::key(profile);
        if (auto s = take(key)) return s;
    }
    TAZLO_TRY(auto session, conn::DbConn::open(profile));
    if (pooled) {
        auto state = session->scalar(kStateProbe);
        set_baseline(session.get(), state && *state ? std::optional<std::string>(**state) : std::nullopt);
    }
    return session;
}

void settle(conn::DbConn::Ptr session, bool pooled, const std::string& key) {
    if (!pooled || session->is_closed()) {
        set_baseline(session.get(), std::nullopt);
        return;  // closed when dropped
    }
    // The flag is a hint of the runners; the protocol knows for sure.
    bool open = session->transaction_open.exchange(false) || session->protocol_transaction_state().first;
    if (open && !session->batch("rollback")) {
        set_baseline(session.get(), std::nullopt);
        return;
    }
    session->take_notices();
    auto baseline = baseline_of(session.get());
    if (!baseline) return;
    auto leftover = session->scalar(fmt::format("{} or ({}) <> {}", kLeftoverProbe, kStateProbe,
                                                db::sql::string_literal(*baseline)));
    if (!leftover || !*leftover || **leftover != "f") {
        set_baseline(session.get(), std::nullopt);
        return;
    }
    give_back(key, std::move(session));
}

}  // namespace tazlo::db::pool::detail
