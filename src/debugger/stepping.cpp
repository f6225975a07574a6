// Moving a paused program on.
#include <fmt/format.h>

#include "db/pool/pool.h"
#include "debugger/debugger.h"
#include "debugger/internal.h"

namespace tazlo::debugger {

namespace {

// Serves each pldbg function that moves the program and answers with a routine and a line. The
// returned state need not be paused, since the program may run to its end; callers check the
// status.
Result<DebugState> one_step(Session& s, const char* function) {
    TAZLO_TRY(auto answer, s.run_to_stop(fmt::format("select func::text, linenumber::text from {}", s.call(function))));
    return s.stopped_at(answer, "line");
}

// Steps over line by line until the stack is shallower than at the start. From depth 3 it goes on
// while the depth is 3 or more and stops at 2. It also ends at a breakpoint, when the program
// ends, on a stop request, or after kStepOutLimit further steps.
Result<DebugState> step_out(Session& s) {
    TAZLO_TRY(auto frames, s.stack());
    std::size_t start_depth = frames.size();
    TAZLO_TRY(auto state, one_step(s, "pldbg_step_over"));
    for (int further = 0; state.status == "paused" && state.stack_depth >= start_depth &&
                          state.reason != "breakpoint" && further < kStepOutLimit && !s.stopped;
         ++further) {
        TAZLO_TRY(state, one_step(s, "pldbg_step_over"));
    }
    return state;
}

// Sets temporary breakpoints at the cursor's line in each overload, continues, and removes them at
// the next pause, whatever caused it.
Result<DebugState> run_to_cursor(Session& s, const std::optional<BreakpointSpec>& cursor) {
    if (!cursor) return fail(kNeedsLine);
    TAZLO_TRY(auto overloads, db::pool::with_pooled(s.connection, true, [&](db::conn::DbConn& c) {
                  return overloads_of(c, cursor->owner, cursor->name, cursor->unit_type);
              }));
    std::vector<std::pair<std::string, std::int64_t>> temporary;
    auto drop_temporary = [&] {
        for (const auto& [oid, line] : temporary)
            (void)s.ask(fmt::format("select {}", s.call("pldbg_drop_breakpoint", fmt::format(", {}, {}", oid, line))));
    };
    for (const auto& [oid, routine] : overloads) {
        std::int64_t line = cursor->line - routine.header;
        if (line < 1) continue;
        {
            std::lock_guard g(s.active_lock);
            // A line that already has an active breakpoint is left out of the temporary list;
            // otherwise the clean-up would drop the user's own breakpoint.
            if (std::any_of(s.active.begin(), s.active.end(),
                            [&](const Active& a) { return a.oid == oid && a.line == line; }))
                continue;
        }
        auto r = s.ask(fmt::format("select {}", s.call("pldbg_set_breakpoint", fmt::format(", {}, {}", oid, line))));
        if (!r) {
            // Those already set would stop a later run: they go first.
            drop_temporary();
            return std::move(r).error();
        }
        temporary.emplace_back(oid, line);
    }
    TAZLO_TRY(auto state, one_step(s, "pldbg_continue"));
    // When the program is no longer paused there is nothing to tidy, as debug_step then forgets
    // the session.
    if (state.status == "paused") drop_temporary();
    return state;
}

}  // namespace

Result<DebugState> debug_step(const std::string& session_id, const std::string& action,
                              const std::optional<BreakpointSpec>& cursor) {
    TAZLO_TRY(auto s, session(session_id));
    // Placeholder that each known action overwrites; an unknown action returns before it is used.
    Result<DebugState> state = fail("");
    if (action == "resume")
        state = one_step(*s, "pldbg_continue");
    else if (action == "stepInto")
        state = one_step(*s, "pldbg_step_into");
    else if (action == "stepOver")
        state = one_step(*s, "pldbg_step_over");
    else if (action == "stepOut")
        state = step_out(*s);
    else if (action == "runToCursor")
        state = run_to_cursor(*s, cursor);
    else
        return fail(fmt::format("Unknown debugger action {}.", action));
    // A failed step keeps the session registered; only a successful answer with another status
    // than paused drops it.
    if (state && state->status != "paused") forget(session_id);
    return state;
}

}  // namespace tazlo::debugger
