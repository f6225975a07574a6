#include "debugger/commands.h"

#include "connection/protection/protection.h"
#include "debugger/debugger.h"

namespace tazlo::debugger::commands {

namespace {
template <class T>
Result<Json> answer(Result<T> r) {
    if (!r) return std::move(r).error();
    return lib::to_json(*r);
}
using Specs = std::vector<BreakpointSpec>;
}  // namespace

Result<Json> debug_start(const lib::Args& args) {
    TAZLO_TRY(auto profile, args.required<connection::model::Connection>("connection"));
    TAZLO_TRY(auto id, args.required<std::string>("sessionId"));
    TAZLO_TRY(auto block, args.required<std::string>("block"));
    TAZLO_TRY(auto binds, args.optional<db::sql::BindMap>("binds"));
    TAZLO_TRY(auto breakpoints, args.required<Specs>("breakpoints"));
    TAZLO_TRY(auto options, args.optional<DebugOptions>("options"));
    TAZLO_CHECK(connection::protection::refuse_when_locked(profile, args, "the routine run under the debugger"));
    return answer(debugger::debug_start(profile, id, block, binds.value_or(db::sql::BindMap{}), breakpoints,
                                        options.value_or(DebugOptions{})));
}

Result<Json> debug_attach(const lib::Args& args) {
    TAZLO_TRY(auto profile, args.required<connection::model::Connection>("connection"));
    TAZLO_TRY(auto id, args.required<std::string>("sessionId"));
    TAZLO_TRY(auto debug_id, args.required<std::string>("debugId"));
    TAZLO_TRY(auto breakpoints, args.required<Specs>("breakpoints"));
    return answer(debugger::debug_attach(profile, id, debug_id, breakpoints));
}

Result<Json> debug_step(const lib::Args& args) {
    TAZLO_TRY(auto id, args.required<std::string>("sessionId"));
    TAZLO_TRY(auto action, args.required<std::string>("action"));
    TAZLO_TRY(auto cursor, args.optional<BreakpointSpec>("cursor"));
    return answer(debugger::debug_step(id, action, cursor));
}

Result<Json> debug_stop(const lib::Args& args) {
    TAZLO_TRY(auto id, args.required<std::string>("sessionId"));
    return answer(debugger::debug_stop(id));
}

Result<Json> debug_sync_breakpoints(const lib::Args& args) {
    TAZLO_TRY(auto id, args.required<std::string>("sessionId"));
    TAZLO_TRY(auto breakpoints, args.required<Specs>("breakpoints"));
    return answer(debugger::debug_sync_breakpoints(id, breakpoints));
}

Result<Json> debug_values(const lib::Args& args) {
    TAZLO_TRY(auto id, args.required<std::string>("sessionId"));
    TAZLO_TRY(auto names, args.required<std::vector<std::string>>("names"));
    TAZLO_TRY(auto frame, args.optional<std::uint64_t>("frame"));
    return answer(debugger::debug_values(id, names, frame));
}

Result<Json> debug_variables(const lib::Args& args) {
    TAZLO_TRY(auto id, args.required<std::string>("sessionId"));
    TAZLO_TRY(auto frame, args.optional<std::uint64_t>("frame"));
    return answer(debugger::debug_variables(id, frame));
}

Result<Json> debug_set_value(const lib::Args& args) {
    TAZLO_TRY(auto id, args.required<std::string>("sessionId"));
    TAZLO_TRY(auto assignment, args.required<std::string>("assignment"));
    TAZLO_TRY(auto frame, args.optional<std::uint64_t>("frame"));
    {
        TAZLO_TRY(auto s, debugger::session(id));
        TAZLO_CHECK(connection::protection::refuse_when_locked(s->connection, args, "a changed value"));
    }
    TAZLO_CHECK(debugger::debug_set_value(id, assignment, frame));
    return Json(nullptr);
}

Result<Json> debug_backtrace(const lib::Args& args) {
    TAZLO_TRY(auto id, args.required<std::string>("sessionId"));
    return answer(debugger::debug_backtrace(id));
}

Result<Json> debug_is_active(const lib::Args&) { return Json(debugger::debug_is_active()); }

}  // namespace tazlo::debugger::commands
