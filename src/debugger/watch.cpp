// Sessions that were targets keep their marks in the backend: a later plain
// call of a marked routine stops there and announces a port. The watcher
// answers such a notice by attaching, dropping the marks and going on.
#include <thread>

#include <fmt/format.h>

#include "debugger/debugger.h"
#include "debugger/internal.h"

namespace tazlo::debugger {

namespace {

struct Former {
    std::string session_id;
    std::weak_ptr<db::conn::DbConn> conn;
    connection::model::Connection profile;
    std::string schema;
};

// Never destroyed: the watcher thread runs until the process ends and may
// still look at them while exit handlers run.
std::mutex& lock() {
    static auto* m = new std::mutex;
    return *m;
}
std::vector<Former>& formers() {
    static auto* v = new std::vector<Former>;
    return *v;
}

void free_target(Former f, std::int64_t port) {
    auto proxy = open_proxy(f.profile);
    if (!proxy) return;
    auto handle = attach_to_port(**proxy, f.schema, port);
    if (handle) {
        auto listed = query_within(
            *proxy, fmt::format("select func::text, linenumber::text from {}.pldbg_get_breakpoints({})", f.schema,
                                *handle),
            {}, std::chrono::seconds(5));
        if (listed && *listed)
            for (const auto& row : (*listed)->rows) {
                if (row.size() < 2 || !row[0] || !row[1]) continue;
                auto oid = parse_int(*row[0]);
                auto line = parse_int(*row[1]);
                if (!oid || !line) continue;
                (void)query_within(*proxy,
                                   fmt::format("select {}.pldbg_drop_breakpoint({}, {}, {})", f.schema, *handle,
                                               *oid, *line),
                                   {}, std::chrono::seconds(5));
            }
        // With nothing armed the program runs to its end; the proxy goes after.
        auto q = start_query(*proxy, fmt::format("select * from {}.pldbg_continue({})", f.schema, *handle), {});
        (void)q->wait_for(std::chrono::hours(24 * 365));
    }
    (*proxy)->close();
}

void tick() {
    std::vector<std::pair<Former, std::int64_t>> found;
    {
        std::lock_guard g(lock());
        auto& v = formers();
        for (auto it = v.begin(); it != v.end();) {
            auto conn = it->conn.lock();
            if (!conn) {  // is_closed would wait for a running statement
                it = v.erase(it);
                continue;
            }
            if (!is_starting(it->session_id) && !is_registered(it->session_id))
                if (auto n = conn->take_notice_containing("PLDBGBREAK:"))
                    if (auto port = port_of_debug_id(n->substr(n->rfind("PLDBGBREAK:"))))
                        found.emplace_back(*it, *port);
            ++it;
        }
    }
    for (auto& [f, port] : found) std::thread(free_target, std::move(f), port).detach();
}

}  // namespace

void watch_former_target(const std::string& session_id, db::conn::DbConn::Ptr conn,
                         const connection::model::Connection& profile, const std::string& schema) {
    static std::once_flag started;
    {
        std::lock_guard g(lock());
        for (auto& f : formers())
            if (f.session_id == session_id && f.conn.lock() == conn) {
                f.schema = schema;
                f.profile = profile;
                return;
            }
        formers().push_back(Former{session_id, conn, profile, schema});
    }
    std::call_once(started, [] {
        std::thread([] {
            for (;;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                tick();
            }
        }).detach();
    });
}

}  // namespace tazlo::debugger
