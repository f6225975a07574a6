/*
 * Reads the pushed preferences and stores them through set, whose refusal is passed on as the
 * command's failure.
 */
#include "preferences/session/commands.h"

#include "preferences/session/session.h"

namespace tazlo::preferences::session::commands {

Result<Json> set_session_preferences(const lib::Args& args) {
    TAZLO_TRY(auto payload, args.required<SessionPreferencesPayload>("preferences"));
    TAZLO_CHECK(set(std::move(payload)));
    return Json(nullptr);
}

}  // namespace tazlo::preferences::session::commands
