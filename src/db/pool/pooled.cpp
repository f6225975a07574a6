#include "db/pool/pool.h"

namespace tazlo::db::pool::detail {

namespace {

// State a rollback leaves behind: temporary objects, session-level advisory
// locks and LISTEN registrations (also when taken by functions).
constexpr const char* kLeftoverProbe =
    "select exists(select 1 from pg_catalog.pg_class where relnamespace = pg_catalog.pg_my_temp_schema())"
    " or exists(select 1 from pg_catalog.pg_proc where pronamespace = pg_catalog.pg_my_temp_schema())"
    " or exists(select 1 from pg_catalog.pg_locks where pid = pg_catalog.pg_backend_pid() and locktype = 'advisory')"
    " or exists(select 1 from pg_catalog.pg_listening_channels())";

}  // namespace

Result<conn::DbConn::Ptr> lend(const connection::model::Connection& profile, bool pooled, std::string& key) {
    if (pooled) {
        key = pool::key(profile);
        if (auto s = take(key)) return s;
    }
    return conn::DbConn::open(profile);
}

void settle(conn::DbConn::Ptr session, bool pooled, const std::string& key) {
    if (!pooled || session->is_closed()) return;  // closed when dropped
    // The flag is a hint of the runners; the protocol knows for sure.
    bool open = session->transaction_open.exchange(false) || session->protocol_transaction_state().first;
    if (open && !session->batch("rollback")) return;
    session->take_notices();
    auto leftover = session->scalar(kLeftoverProbe);
    if (!leftover || !*leftover || **leftover != "f") return;
    give_back(key, std::move(session));
}

}  // namespace tazlo::db::pool::detail
