#pragma once
// LISTEN on behalf of the interface: each listener has its own session and
// its own thread ("tazlo-listen-{id}") that streams every arriving
// notification through the progress channel until it is stopped.
//
// Records sent: NotificationEvent for a notification that came alone,
// NotificationBatch for several that came together (a burst goes out in a
// few compact records, not one per notification), and StoppedEvent as the
// last record of a listener.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "connection/model/model.h"
#include "db/conn/conn.h"
#include "lib/channel.h"
#include "lib/json.h"
#include "lib/json_shape.h"
#include "lib/result.h"

namespace tazlo::notify {

// How long one wait for notifications lasts; a stop is seen within it.
inline constexpr std::chrono::milliseconds kWaitPeriod{400};

inline constexpr const char* kNoChannel = "Name at least one channel to listen to.";
inline constexpr const char* kKeepNone = "A listener that keeps no notification is of no use: keep at least one.";

// The LISTEN statements for the channels (trimmed, empty ones dropped),
// each name quoted so that it is taken exactly; "" when none is left.
std::string listen_sql(const std::vector<std::string>& channels);

struct NotificationEvent {
    std::string kind = "notification";
    std::string channel;
    std::string payload;
    std::int32_t pid = 0;
    std::uint64_t at_ms = 0;
};
constexpr auto json_shape(lib::Of<NotificationEvent>) {
    using T = NotificationEvent;
    using lib::field;
    return lib::shape<T>("NotificationEvent", lib::Rules{}, field("kind", &T::kind), field("channel", &T::channel),
                         field("payload", &T::payload), field("pid", &T::pid), field("atMs", &T::at_ms));
}

// Notifications in a row on one channel from one sender: the channel and
// the pid are written once for all their payloads.
struct NotificationRun {
    std::string channel;
    std::int32_t pid = 0;
    std::vector<std::string> payloads;  // in arrival order
};
constexpr auto json_shape(lib::Of<NotificationRun>) {
    using T = NotificationRun;
    using lib::field;
    return lib::shape<T>("NotificationRun", lib::Rules{}, field("channel", &T::channel), field("pid", &T::pid),
                         field("payloads", &T::payloads));
}

struct NotificationBatch {
    std::string kind = "notifications";
    std::uint64_t at_ms = 0;            // when they arrived, all at once
    std::uint64_t skipped = 0;          // older ones that came with them, only counted
    std::vector<NotificationRun> runs;  // in arrival order
};
constexpr auto json_shape(lib::Of<NotificationBatch>) {
    using T = NotificationBatch;
    return lib::shape<T>("NotificationBatch", lib::Rules{}, lib::field("kind", &T::kind), lib::field("atMs", &T::at_ms),
                         lib::field("skipped", &T::skipped), lib::field("runs", &T::runs));
}

// Gathering for one record stops once it holds this many notifications
// (never, when it keeps only the newest few), after kGatherPeriod, or when
// nothing more came for kGatherGap (what one read of the socket brings is
// taken whole).
inline constexpr std::size_t kBatchLimit = 16384;
inline constexpr std::chrono::milliseconds kGatherPeriod{16};
inline constexpr std::chrono::milliseconds kGatherGap{1};

struct StoppedEvent {
    std::string kind = "stopped";
    std::optional<std::string> error;
};
constexpr auto json_shape(lib::Of<StoppedEvent>) {
    using T = StoppedEvent;
    return lib::shape<T>("StoppedEvent", lib::Rules{}, lib::field("kind", &T::kind), lib::field("error", &T::error));
}

Json notification_event(const db::conn::PgNotification& n, std::uint64_t at_ms);
Json stopped_event(const std::string* error);
// The record of notifications that arrived together: a NotificationEvent
// for one, a NotificationBatch (as JSON text) for several or when older ones
// were skipped. Their texts are moved into it.
std::string notifications_record(std::vector<db::conn::PgNotification>&& got, std::uint64_t at_ms,
                                 std::uint64_t skipped = 0);

// Starts a listener (stopping one of the same id first). Answers once the
// LISTEN statements have run and the thread is started. With `keep`, a
// record holds only the newest `keep` of the notifications that came
// together and counts the older ones as skipped (a receiver that shows
// the newest few needs no more).
//
// `order` is the call's place among all calls (lib::next_call_order; 0:
// now). Listens and stops of one id take effect in that order, whenever
// their workers run: a listen that came in before a stop or a newer listen
// of its id never starts, however late it gets to connect.
Status notify_listen(const connection::model::Connection& profile, const std::string& listener_id,
                     const std::vector<std::string>& channels, lib::Channel events,
                     std::optional<std::uint64_t> keep = std::nullopt, std::uint64_t order = 0);

// Asks the listener to stop; it ends by itself within one wait period.
// An unknown id is ignored; a listen of the id that came in before the stop
// does not start afterwards.
void notify_stop(const std::string& listener_id, std::uint64_t order = 0);

// Whether a listener of that id is registered (tests and tools).
bool is_listening(const std::string& listener_id);

}  // namespace tazlo::notify
