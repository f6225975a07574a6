/*
 * Runs each LISTEN session on a detached thread of its own and keeps a registry, under one mutex,
 * of the listener that holds each id. Starting ends the previous listener, connects without
 * holding the lock, then compares call orders again before it registers and launches the loop.
 * Stopping only raises a shared flag and drops the entry; the loop notices the flag, sends its
 * last event and ends the session.
 */
#include <pthread.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "db/sql/sql.h"
#include "lib/dispatcher.h"
#include "lib/json_shape_text.h"
#include "lib/json_write.h"
#include "notify/notify.h"

namespace tazlo::notify {

namespace {

using StopFlag = std::shared_ptr<std::atomic<bool>>;

// The registry and the thread share the flag, so it lives until both let go. Its address also
// identifies the listener once an id has been used again.
struct Listener {
    StopFlag stop;
    std::uint64_t order = 0;
};

// The lock guards both maps. An id keeps its number in newest after its listener has ended,
// because a late listen must still be measured against it.
struct Listeners {
    std::mutex lock;
    std::unordered_map<std::string, Listener> map;
    // The newest listen or stop of each id by call order, so a listen that
    // came in before it (still connecting, or its worker not started yet)
    // never starts.
    std::unordered_map<std::string, std::uint64_t> newest;
};

std::uint64_t order_or_now(std::uint64_t order) { return order ? order : lib::next_call_order(); }

Listeners& listeners() {
    static Listeners reg;
    return reg;
}

// Trims by code point, so white space outside ASCII goes too. Text with nothing to trim comes back
// byte for byte.
std::string trimmed(std::string_view s) {
    const std::u32string chars = db::sql::to_chars(s);
    std::size_t b = 0, e = chars.size();
    while (b < e && db::sql::is_white_space(chars[b])) ++b;
    while (e > b && db::sql::is_white_space(chars[e - 1])) --e;
    if (b == 0 && e == chars.size()) return std::string(s);
    return db::sql::to_utf8(std::u32string_view(chars).substr(b, e - b));
}

// Wall clock time for the records; a clock set before 1970 gives 0 instead of wrapping to a huge
// unsigned value.
std::uint64_t now_ms() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

void name_this_thread(const std::string& listener_id) {
    // The system keeps at most 15 bytes of a thread name.
    std::string name = "tazlo-listen-" + listener_id;
    // The prefix takes 13 bytes, so at most two bytes of the id remain.
    if (name.size() > 15) name.resize(15);
    pthread_setname_np(pthread_self(), name.c_str());
}

// A keep equal to kBatchLimit means that nothing is dropped; a smaller one is the number of newest
// notifications each record may hold.
void listen_loop(db::conn::DbConn::Ptr conn, StopFlag stop, std::string id, lib::Channel events, std::size_t keep) {
    name_this_thread(id);
    std::optional<std::string> error;
    while (!stop->load()) {
        auto got = conn->wait_notifications(kWaitPeriod);
        if (!got) {
            error = got.message();
            break;
        }
        if (got->empty()) continue;
        std::uint64_t skipped = 0;
        // Adds up over several calls for one record: with keep 100, a gathering that reaches 250
        // is cut to 100 and skipped grows by 150.
        auto drop_older = [&] {
            if (got->size() <= keep) return;
            const std::size_t older = got->size() - keep;
            got->erase(got->begin(), got->begin() + static_cast<std::ptrdiff_t>(older));
            skipped += older;
        };
        // What else arrives while the stream goes on joins the record, for a
        // frame's time at most: a burst reaches the window in a few records.
        const auto until = std::chrono::steady_clock::now() + kGatherPeriod;
        while ((keep < kBatchLimit || got->size() < kBatchLimit) && std::chrono::steady_clock::now() < until &&
               !stop->load()) {
            auto more = conn->wait_notifications(kGatherGap);
            if (!more) {
                // What was gathered before the failure is still sent below; only then does the
                // loop end with this error.
                error = more.message();
                break;
            }
            if (more->empty()) break;
            got->insert(got->end(), std::make_move_iterator(more->begin()), std::make_move_iterator(more->end()));
            // Waiting for twice keep means each cut drops at least as many entries as it has to
            // move forward, instead of shifting the vector after every read.
            if (keep < kBatchLimit && got->size() >= 2 * keep) drop_older();
        }
        if (keep < kBatchLimit) drop_older();
        (void)events.send_text(notifications_record(std::move(*got), now_ms(), skipped));
        if (error) break;
    }
    if (!error) (void)conn->batch("UNLISTEN *");
    {
        auto& reg = listeners();
        std::lock_guard lock(reg.lock);
        auto it = reg.map.find(id);
        // A newer listener may hold this id by now, so the entry goes only if it carries this
        // thread's own flag. This happens before the stopped event, so a receiver of that event no
        // longer finds this listener registered.
        if (it != reg.map.end() && it->second.stop == stop) reg.map.erase(it);
    }
    (void)events.send(stopped_event(error ? &*error : nullptr));
    conn.reset();  // ends the session
}

}  // namespace

std::string listen_sql(const std::vector<std::string>& channels) {
    std::string sql;
    for (const auto& raw : channels) {
        const std::string name = trimmed(raw);
        if (name.empty()) continue;
        if (!sql.empty()) sql += "; ";
        sql += "LISTEN \"";
        // Doubling the quotes keeps a name inside its identifier: the channels " jobs " and a"b
        // give LISTEN "jobs"; LISTEN "a""b".
        for (char c : name) {
            if (c == '"') sql += '"';
            sql += c;
        }
        sql += '"';
    }
    return sql;
}

Json notification_event(const db::conn::PgNotification& n, std::uint64_t at_ms) {
    return lib::to_json(NotificationEvent{"notification", n.channel, n.payload, n.pid, at_ms});
}

std::string notifications_record(std::vector<db::conn::PgNotification>&& got, std::uint64_t at_ms,
                                 std::uint64_t skipped) {
    // One notification left over after a cut still goes out as a batch, since only the batch has a
    // place for the skipped count.
    if (got.size() == 1 && skipped == 0) return lib::json_text_of(notification_event(got.front(), at_ms));
    NotificationBatch batch;
    batch.at_ms = at_ms;
    batch.skipped = skipped;
    for (auto& n : got) {
        // Only the last run is compared, which keeps arrival order: channels A, A, B, A from one
        // pid make three runs, not two.
        if (batch.runs.empty() || batch.runs.back().pid != n.pid || batch.runs.back().channel != n.channel)
            batch.runs.push_back(NotificationRun{std::move(n.channel), n.pid, {}});
        batch.runs.back().payloads.push_back(std::move(n.payload));
    }
    std::string out;
    lib::append_json_text(out, batch);
    return out;
}

Json stopped_event(const std::string* error) {
    StoppedEvent e;
    if (error) e.error = *error;
    return lib::to_json(e);
}

Status notify_listen(const connection::model::Connection& profile, const std::string& id,
                     const std::vector<std::string>& channels, lib::Channel events, std::optional<std::uint64_t> keep,
                     std::uint64_t order) {
    const std::string sql = listen_sql(channels);
    if (sql.empty()) return fail(kNoChannel);
    // Both checks come before the registry is touched, so a refused request leaves a running
    // listener of the same id alone.
    if (keep && *keep == 0) return fail(kKeepNone);
    const std::size_t kept = keep && *keep < kBatchLimit ? static_cast<std::size_t>(*keep) : kBatchLimit;
    order = order_or_now(order);
    // Stopped or listened to again by a call that came in after this one:
    // true when this listen must not start.
    auto overtaken = [&](Listeners& reg) { return reg.newest[id] > order; };
    {
        auto& reg = listeners();
        std::lock_guard lock(reg.lock);
        if (overtaken(reg)) {
            (void)events.send(stopped_event(nullptr));
            return {};
        }
        // Recorded before connecting, so that older calls for this id already lose to this one
        // while it is still opening its session.
        reg.newest[id] = order;
        // The one listening before ends now, not once this one has connected.
        if (auto old = reg.map.find(id); old != reg.map.end()) {
            old->second.stop->store(true);
            reg.map.erase(old);
        }
    }
    // From here on a failure leaves the id without a listener, as the previous one has already
    // been told to stop.
    TAZLO_TRY(auto conn, db::conn::DbConn::open(profile));
    if (auto done = conn->batch(sql); !done) return fail(done.message());

    auto stop = std::make_shared<std::atomic<bool>>(false);
    bool superseded = false;
    {
        auto& reg = listeners();
        std::lock_guard lock(reg.lock);
        // Test and registration share one lock, so no stop can slip in between. If this listen has
        // order 5 and a stop with order 6 came while it was connecting, newest is 6 and it gives
        // up; its own 5 does not count as newer.
        superseded = overtaken(reg);
        // Not overtaken: the one before it was ended when this one began.
        if (!superseded) reg.map[id] = Listener{stop, order};
    }
    if (superseded) {
        (void)events.send(stopped_event(nullptr));
        return {};
    }
    try {
        std::thread(listen_loop, std::move(conn), stop, id, std::move(events), kept).detach();
    } catch (const std::system_error& e) {
        {
            auto& reg = listeners();
            std::lock_guard lock(reg.lock);
            // Without a thread nothing else would remove the entry, and the id would go on looking
            // active.
            if (auto it = reg.map.find(id); it != reg.map.end() && it->second.stop == stop) reg.map.erase(it);
        }
        return fail(std::string("The listener could not start: ") + e.what());
    }
    return {};
}

void notify_stop(const std::string& id, std::uint64_t order) {
    order = order_or_now(order);
    auto& reg = listeners();
    std::lock_guard lock(reg.lock);
    auto& newest = reg.newest[id];
    // Only ever raised: a stop with order 6 that runs after a listen with order 7 leaves 7 in
    // place, and the test below spares that listener.
    if (order > newest) newest = order;
    auto it = reg.map.find(id);
    // A listen that came in after this stop stays.
    if (it == reg.map.end() || it->second.order > order) return;
    it->second.stop->store(true);
    reg.map.erase(it);
}

bool is_listening(const std::string& id) {
    auto& reg = listeners();
    std::lock_guard lock(reg.lock);
    return reg.map.count(id) != 0;
}

}  // namespace tazlo::notify
