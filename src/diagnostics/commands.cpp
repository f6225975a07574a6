#include "diagnostics/commands.h"

#include "diagnostics/diagnostics.h"

namespace tazlo::diagnostics::commands {

Result<Json> write_app_log(const lib::Args& args) {
    TAZLO_TRY(auto level, args.required<std::string>("level"));
    TAZLO_TRY(auto message, args.required<std::string>("message"));
    TAZLO_CHECK(append_log(log_dir(), level, message));
    return Json(nullptr);
}

Result<Json> diagnostics_report(const lib::Args&) { return diagnostics::diagnostics_report(); }

Result<Json> crash_report_pending(const lib::Args&) { return Json(diagnostics::crash_report_pending()); }

Result<Json> crash_report_acknowledge(const lib::Args&) {
    TAZLO_CHECK(diagnostics::crash_report_acknowledge());
    return Json(nullptr);
}

}  // namespace tazlo::diagnostics::commands
