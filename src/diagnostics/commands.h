#pragma once
#include "lib/dispatcher.h"

namespace tazlo::diagnostics::commands {
Result<Json> write_app_log(const lib::Args& args);
Result<Json> diagnostics_report(const lib::Args& args);
Result<Json> crash_report_pending(const lib::Args& args);
Result<Json> crash_report_acknowledge(const lib::Args& args);
// Asynchronous: posts a problem report to the maker's site.
Result<Json> problem_report_send(const lib::Args& args);
// The maker's addresses and the copyright, as set when building.
Result<Json> build_settings(const lib::Args& args);
}  // namespace tazlo::diagnostics::commands
