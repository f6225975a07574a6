#pragma once
// What the debugger's own sources share.
#include <condition_variable>
#include <memory>
#include <mutex>

#include "debugger/debugger.h"

namespace tazlo::debugger {

// One proxy query on its own thread; the caller waits in rounds.
struct QueryCall {
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
    Result<db::conn::TextRows> answer = fail(kProxyEnded);
    std::optional<Result<db::conn::TextRows>> wait_for(std::chrono::milliseconds d);
};
std::shared_ptr<QueryCall> start_query(const db::conn::DbConn::Ptr& proxy, std::string sql, Params params);

// A query answered within the time, or none (the proxy is then out of step).
std::optional<Result<db::conn::TextRows>> query_within(const db::conn::DbConn::Ptr& proxy, std::string sql,
                                                       Params params, std::chrono::milliseconds limit);

bool is_terminated_connection(const std::string& message);
void terminate_backend(const connection::model::Connection& profile, const std::string& pid);
// release_target with the session's command lock already held: true when
// the target was aborted (or had already ended).
bool release_target_locked(Session& s);

// A proxy session of our own: no time-outs, inside a transaction block.
Result<db::conn::DbConn::Ptr> open_proxy(const connection::model::Connection& profile);
// Attaches a proxy to a port: the handle, or why not.
Result<std::string> attach_to_port(db::conn::DbConn& proxy, const std::string& schema, std::int64_t port);

// The starts waiting for their notice, by session id.
struct Starting {
    std::shared_ptr<std::atomic<bool>> flag;
};
bool reserve_start(const std::string& session_id, std::shared_ptr<std::atomic<bool>> flag);
void end_start(const std::string& session_id);
bool is_starting(const std::string& session_id);
bool is_registered(const std::string& session_id);

}  // namespace tazlo::debugger
