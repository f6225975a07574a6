/*
 * Reads the optional color argument, discards it and returns JSON null.
 */
#include "lib/shell_commands.h"

namespace tazlo::lib::commands {

Result<Json> set_caption_color(const Args& args) {
    TAZLO_TRY(auto color, args.optional<std::string>("color"));
    (void)color;
    return Json(nullptr);
}

}  // namespace tazlo::lib::commands
