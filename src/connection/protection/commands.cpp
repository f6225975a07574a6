#include "connection/protection/commands.h"

#include "connection/protection/protection.h"

namespace tazlo::connection::protection::commands {

Result<Json> protection_unlock(const lib::Args& args) {
    TAZLO_TRY(auto profile, args.required<model::Connection>("connection"));
    if (profile.id.empty()) return fail("The connection has no id.");
    return Json{{"unlock", unlock(profile)}};
}

Result<Json> protection_end(const lib::Args& args) {
    TAZLO_TRY(auto id, args.required<std::string>("connectionId"));
    end_unlocks(id);
    return Json(nullptr);
}

}  // namespace tazlo::connection::protection::commands
