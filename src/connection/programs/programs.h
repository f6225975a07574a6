#pragma once
// The programs a profile runs around a connection: `beforeConnect` (waited
// for when `beforeConnectWait` is true, at most 60 seconds) and
// `afterDisconnect`, remembered at the before-connect and run once when the
// connection's sessions close. Both run as `sh -c` with the user's own text,
// in a process group of their own; a program not waited for is reaped.
#include <chrono>
#include <string_view>

#include "connection/model/model.h"
#include "lib/result.h"

namespace tazlo::connection::programs {

// Remembers (or clears) the profile's after-disconnect program, then runs
// its before-connect program. A failure is one message that stops the
// connect. Blocks up to the time limit when waiting: call it from a worker
// inside lib::runtime::block_in_place.
Status before_connect(const model::Connection& profile);

// Takes the remembered after-disconnect program of the connection, if any,
// and starts it without waiting. Never fails.
void after_disconnect(std::string_view connection_id);

namespace testing {
// Tests only: the wait limit of a before-connect program (default 60 s).
void set_time_limit(std::chrono::milliseconds limit);
}  // namespace testing

}  // namespace tazlo::connection::programs
