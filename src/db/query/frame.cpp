#include <fmt/format.h>

#include "db/query/query.h"

namespace tazlo::db::query {

namespace {
constexpr const char* kOwnScans = "set local synchronize_seqscans = off";

db::conn::Outcome<bool> send(db::conn::DbConn& conn, const std::string& sql) {
    auto r = conn.simple(sql);
    if (!r) return r.error();
    return true;
}
}  // namespace

db::conn::Outcome<ReadOnlyFrame> ReadOnlyFrame::enter(db::conn::DbConn& conn) {
    // The protocol's own state: a transaction the user opened by any
    // statement counts, whatever the flags say.
    const bool inside = conn.protocol_transaction_state().first;
    // Scans start at the table's first block: a run joined to another
    // session's scan of the table starts midway, and pages cut from runs
    // that start at different places skip and repeat rows.
    const std::string sql = inside ? fmt::format("savepoint {}; set transaction read only; {}", kSavepoint, kOwnScans)
                                   : fmt::format("begin transaction read only; {}", kOwnScans);
    auto r = send(conn, sql);
    if (!r) {
        // A half-entered savepoint is undone; an aborted transaction stays
        // as the user left it.
        if (inside && !conn.protocol_transaction_state().second)
            (void)conn.simple(fmt::format("rollback to savepoint {}; release savepoint {}", kSavepoint, kSavepoint));
        return r.error();
    }
    return ReadOnlyFrame(&conn, inside);
}

db::conn::Outcome<bool> ReadOnlyFrame::reset() {
    if (!conn_) return true;
    return send(*conn_, savepoint_ ? fmt::format("rollback to savepoint {}; set transaction read only; {}", kSavepoint, kOwnScans)
                                   : fmt::format("rollback; begin transaction read only; {}", kOwnScans));
}

void ReadOnlyFrame::leave() {
    if (!conn_) return;
    // Rolled back in both cases: the read-only setting must not outlive the frame.
    (void)conn_->simple(savepoint_ ? fmt::format("rollback to savepoint {}; release savepoint {}", kSavepoint, kSavepoint)
                                   : std::string("rollback"));
    conn_ = nullptr;
}

namespace {
// A re-run's refusal told in the words of a first run.
std::string first_run_refusal(std::string message, const char* refused, const char* wrote_instead) {
    if (message == kRerunRefused) return refused;
    const std::string_view wrote(kRerunWrote);
    if (message.size() >= wrote.size() && std::string_view(message).substr(message.size() - wrote.size()) == wrote)
        message.replace(message.size() - wrote.size(), wrote.size(), wrote_instead);
    return message;
}
}  // namespace

std::string locked_refusal(std::string message) {
    return first_run_refusal(std::move(message), kLockedRefused, kLockedWrote);
}

std::string read_only_refusal(std::string message) {
    return first_run_refusal(std::move(message), kReadOnlyRefused, kReadOnlyWrote);
}

ReadOnlyFrame::~ReadOnlyFrame() { leave(); }

ReadOnlyFrame::ReadOnlyFrame(ReadOnlyFrame&& other) noexcept : conn_(other.conn_), savepoint_(other.savepoint_) {
    other.conn_ = nullptr;
}

}  // namespace tazlo::db::query
