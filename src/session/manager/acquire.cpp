#include "db/conn/setup.h"
#include "db/pool/pool.h"
#include "session/manager/manager.h"
#include "session/manager/registry.h"

namespace tazlo::session::manager {

namespace {

std::optional<std::string> take_lost(const std::string& id) {
    auto& reg = detail::lost();
    std::lock_guard lock(reg.lock);
    auto it = reg.map.find(id);
    if (it == reg.map.end()) return std::nullopt;
    std::string error = std::move(it->second);
    reg.map.erase(it);
    return error;
}

// Whether a registered session is in use or may hold uncommitted work; only
// local checks, so it may run under the registry lock.
bool holds_work(WorksheetSession& s) {
    std::unique_lock<std::mutex> run(s.run_lock, std::try_to_lock);
    if (!run.owns_lock()) return true;
    return s.had_transaction.load() || s.conn->transaction_open.load();
}

bool same_login(const WorksheetSession& s, const connection::model::Connection& p, const std::string& login) {
    return s.connection_id == p.id && s.login == login;
}

// Opens a new session and registers it under id. `replaces` is the session
// the caller decided may go (or none). Whatever else is registered by then
// (another caller opened one meanwhile, or the old one took up work again)
// is never dropped while it holds work.
Result<SessionPtr> open_session(const std::string& id, const connection::model::Connection& p,
                                const SessionPtr& replaces, bool pooled = false) {
    const std::uint64_t generation = db::conn::setup_generation();
    db::conn::DbConn::Ptr conn = pooled ? db::pool::hand_over(p) : nullptr;
    if (!conn) {
        TAZLO_TRY(conn, db::conn::DbConn::open(p));
    }
    std::string login = login_of(p);
    auto fresh = std::make_shared<WorksheetSession>(id, p.id, login, std::move(conn), generation);

    SessionPtr keep;       // the registered session that stays
    SessionPtr displaced;  // the one that goes, closed after the lock
    {
        auto& reg = detail::sessions();
        std::lock_guard lock(reg.lock);
        auto it = reg.map.find(id);
        if (it != reg.map.end()) {
            SessionPtr now = it->second;
            if (now != replaces && same_login(*now, p, login)) keep = now;
            else if (holds_work(*now)) keep = now;
            else displaced = now;
        }
        if (!keep) reg.map[id] = fresh;
    }
    if (!keep) return fresh;
    // The new connection closes when `fresh` goes, outside the lock.
    if (!same_login(*keep, p, login)) return fail(kChangedWithChanges);
    keep->touch();
    return keep;
}

}  // namespace

Result<SessionPtr> acquire_own(const std::string& id, const connection::model::Connection& p) {
    if (auto error = take_lost(id)) return fail(lost_changes_message(*error));
    if (registered(id)) return acquire(id, p);
    return open_session(id, p, nullptr, true);
}

Result<SessionPtr> acquire(const std::string& id, const connection::model::Connection& p) {
    if (auto error = take_lost(id)) return fail(lost_changes_message(*error));

    SessionPtr cur = registered(id);
    if (!cur) return open_session(id, p, nullptr);

    if (cur->connection_id != p.id) {
        // Another profile under the same id: the old session is replaced,
        // but not while it holds work.
        auto run = cur->lock_run();
        if (transaction_state_of(*cur->conn).first || cur->conn->transaction_open.load()) {
            cur->had_transaction.store(true);
            return fail(kChangedWithChanges);
        }
        cur->had_transaction.store(false);
        run.unlock();
        return open_session(id, p, cur);
    }

    if (login_of(p) != cur->login) {
        auto run = cur->lock_run();
        const bool open = cur->refresh_transaction_state().first;
        if (open) return fail(kChangedWithChanges);
        run.unlock();
        {
            auto& reg = detail::sessions();
            std::lock_guard lock(reg.lock);
            detail::remove_if_same(reg, id, cur);
        }
        log_event(id, "reopened: the connection now logs in to another user or database");
        return open_session(id, p, nullptr);
    }

    std::unique_lock<std::mutex> run(cur->run_lock, std::try_to_lock);
    if (!run.owns_lock()) {
        // A statement is running: the session is answered as it is.
        cur->touch();
        return cur;
    }

    if (auto alive = cur->conn->is_alive(); !alive) {
        const std::string error = alive.message();
        run.unlock();
        {
            auto& reg = detail::sessions();
            std::lock_guard lock(reg.lock);
            detail::remove_if_same(reg, id, cur);
        }
        if (cur->had_transaction.load()) {
            log_event(id, "ended (with uncommitted changes): " + error);
            return fail(lost_changes_message(error));
        }
        log_event(id, "ended (no uncommitted changes), a new one is opened: " + error);
        return open_session(id, p, nullptr);
    }

    if (db::conn::setup_generation() != cur->generation) {
        if (!cur->refresh_transaction_state().first) {
            log_event(id, "reopened: session preferences changed and it had no uncommitted changes");
            run.unlock();
            return open_session(id, p, cur);
        }
        // An open transaction keeps its session; the check repeats next time.
    }

    run.unlock();
    cur->touch();
    return cur;
}

}  // namespace tazlo::session::manager
