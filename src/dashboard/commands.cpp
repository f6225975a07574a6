// The commands of metric queries.
#include "dashboard/commands.h"

#include "connection/protection/protection.h"
#include "dashboard/dashboard.h"
#include "lib/json_shape.h"

namespace tazlo::dashboard::commands {

// Reads the arguments in order and stops at the first bad one, before any session is asked for.
Result<Json> dashboard_query(const lib::Args& args) {
    TAZLO_TRY(auto profile, args.required<connection::model::Connection>("connection"));
    TAZLO_TRY(auto sql, args.required<std::string>("sql"));
    TAZLO_TRY(auto binds, args.required<std::vector<TypedBind>>("binds"));
    TAZLO_TRY(auto timeout, args.required<std::uint64_t>("timeoutSeconds"));
    // Absent and 0 stay distinct here, because the callee gives them different meanings.
    TAZLO_TRY(auto max_rows, args.optional<std::uint64_t>("maxRows"));
    // The lock state is worked out from the profile and the call's own arguments, so it is decided
    // anew for each call.
    TAZLO_TRY(auto result, dashboard::dashboard_query(profile, sql, binds, timeout, max_rows,
                                                           connection::protection::locked(profile, args)));
    return lib::to_json(result);
}

// Needs no arguments; an unknown user is an empty text, not an error.
Result<Json> dashboard_user(const lib::Args&) { return Json(user_name()); }

}  // namespace tazlo::dashboard::commands
