// Routine locations and the synchronisation of breakpoints with the server.
#include <fmt/format.h>

#include "db/pool/pool.h"
#include "debugger/debugger.h"
#include "debugger/internal.h"

namespace tazlo::debugger {

Result<DebugLocation> Session::location(const std::string& oid, std::int64_t line) {
    std::optional<Routine> routine;
    {
        std::lock_guard g(routines_lock);
        auto it = routines.find(oid);
        if (it != routines.end()) routine = it->second;
    }
    if (!routine) {
        TAZLO_TRY(auto r, db::pool::with_pooled(connection, true,
                                                [&](db::conn::DbConn& c) { return routine_of(c, oid); }));
        std::lock_guard g(routines_lock);
        routines[oid] = r;
        routine = std::move(r);
    }
    return DebugLocation{routine->schema, routine->name, routine->kind, line + routine->header, routine->arguments};
}

std::vector<BreakpointResult> Session::sync(const std::vector<BreakpointSpec>& specs) {
    std::vector<BreakpointResult> results;
    std::vector<Active> wanted;
    for (const auto& bp : specs) {
        if (!bp.enabled) {
            results.push_back({bp.id, std::nullopt, "disabled", ""});
            continue;
        }
        auto overloads = db::pool::with_pooled(connection, true, [&](db::conn::DbConn& c) {
            return overloads_of(c, bp.owner, bp.name, bp.unit_type);
        });
        if (!overloads) {
            results.push_back({bp.id, std::nullopt, "unresolved", overloads.message()});
            continue;
        }
        if (overloads->empty()) {
            results.push_back(
                {bp.id, std::nullopt, "unresolved", fmt::format("{}.{} was not found.", bp.owner, bp.name)});
            continue;
        }
        std::int32_t number = 0;
        {
            std::lock_guard g(active_lock);
            auto it = std::find_if(active.begin(), active.end(), [&](const Active& a) { return a.id == bp.id; });
            number = it != active.end() ? it->number : next_number++;
        }
        bool added = false;
        for (const auto& [oid, routine] : *overloads) {
            std::int64_t line = bp.line - routine.header;
            if (line < 1) continue;
            wanted.push_back({bp.id, oid, line, number});
            added = true;
            std::lock_guard g(routines_lock);
            routines[oid] = routine;
        }
        if (added)
            results.push_back({bp.id, number, "set", ""});
        else
            results.push_back({bp.id, std::nullopt, "invalid",
                               fmt::format("Line {} of {}.{} is in its header, not its code.", bp.line, bp.owner,
                                           bp.name)});
    }

    std::vector<Active> old;
    {
        std::lock_guard g(active_lock);
        old.swap(active);
    }
    auto same = [](const Active& a, const Active& b) { return a.oid == b.oid && a.line == b.line; };
    auto has = [&](const std::vector<Active>& list, const Active& a) {
        return std::any_of(list.begin(), list.end(), [&](const Active& b) { return same(a, b); });
    };
    for (const auto& a : old)
        if (!has(wanted, a))
            (void)ask(fmt::format("select {}", call("pldbg_drop_breakpoint", fmt::format(", {}, {}", a.oid, a.line))));
    std::vector<Active> armed;
    for (const auto& a : wanted) {
        bool refused = false;
        std::string message;
        if (!has(old, a)) {
            auto r = ask(fmt::format("select {}", call("pldbg_set_breakpoint", fmt::format(", {}, {}", a.oid, a.line))));
            if (!r) {
                refused = true;
                message = r.message();
            } else if (r->rows() && !r->text_rows().rows.empty() && !r->text_rows().rows[0].empty() &&
                       r->text_rows().rows[0][0] == std::optional<std::string>("f")) {
                refused = true;
                message = fmt::format(
                    "pldebugger did not accept a breakpoint on this line (line {} of the routine's code).", a.line);
            }
        }
        if (refused) {
            // A refused breakpoint is not kept armed: the next sync tries it again.
            for (auto& res : results)
                if (res.id == a.id) res = {a.id, std::nullopt, "invalid", message};
            continue;
        }
        armed.push_back(a);
    }
    std::lock_guard g(active_lock);
    active = std::move(armed);
    return results;
}

Result<std::vector<BreakpointResult>> debug_sync_breakpoints(const std::string& session_id,
                                                             const std::vector<BreakpointSpec>& breakpoints) {
    TAZLO_TRY(auto s, session(session_id));
    return s->sync(breakpoints);
}

}  // namespace tazlo::debugger
