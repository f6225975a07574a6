#pragma once
// The idle session pool: sessions that one-off work has finished with, kept
// by everything that makes two sessions interchangeable, and the frame that
// lends one to a piece of work and takes it back clean.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "connection/model/model.h"
#include "db/conn/conn.h"

namespace tazlo::db::pool {

inline constexpr std::size_t kMaxIdlePerKey = 4;
inline constexpr std::chrono::seconds kMaxIdleAge{300};
inline constexpr std::chrono::seconds kProbeAfter{30};

struct Idle {
    conn::DbConn::Ptr session;
    std::chrono::steady_clock::time_point since;
};

// Type, host, port, database, URI, user and SSL mode, lower-cased (all but
// the type trimmed), joined by NUL characters.
std::string login_of(const connection::model::Connection& profile);
// SipHash-1-3 (keys 0) of the password, SSH, proxy, initial SQL and password source.
std::uint64_t fingerprint_of(const connection::model::Connection& profile);
// id, login, fingerprint (lower-case hex), generation, joined by NUL characters.
std::string key(const connection::model::Connection& profile);

conn::DbConn::Ptr take(const std::string& key);
// An idle session of the profile's key as take() lends one, handed over for
// good (the pool forgets it), or none: for work that needs a session of its
// own and would otherwise open a new one.
conn::DbConn::Ptr hand_over(const connection::model::Connection& profile);
void give_back(const std::string& key, conn::DbConn::Ptr session);
void forget(std::string_view connection_id);
// How many idle sessions the registry holds under a key (tests, diagnostics).
std::size_t idle_count(const std::string& key);
std::size_t idle_count_of(std::string_view connection_id);

// Yes when running the SQL would leave state behind a later user notices.
bool changes_session(std::string_view sql);

namespace detail {
// Settles a session after pooled work: rolled back, notices dropped, then
// kept or closed.
void settle(conn::DbConn::Ptr session, bool pooled, const std::string& key);
Result<conn::DbConn::Ptr> lend(const connection::model::Connection& profile, bool pooled, std::string& key);
}  // namespace detail

// Takes or opens a session, runs work(DbConn&) -> Result<T>, and gives the
// session back (pooled) or closes it. The work's result is answered as is.
template <class F>
auto with_pooled(const connection::model::Connection& profile, bool pooled, F&& work)
    -> std::invoke_result_t<F, conn::DbConn&> {
    std::string key;
    auto lent = detail::lend(profile, pooled, key);
    if (!lent) return std::move(lent).error();
    conn::DbConn::Ptr session = std::move(lent).value();
    auto result = std::forward<F>(work)(*session);
    detail::settle(std::move(session), pooled, key);
    return result;
}

}  // namespace tazlo::db::pool
