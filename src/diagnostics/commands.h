#pragma once
#include "lib/dispatcher.h"

namespace tazlo::diagnostics::commands {
Result<Json> write_app_log(const lib::Args& args);
Result<Json> diagnostics_report(const lib::Args& args);
Result<Json> crash_report_pending(const lib::Args& args);
Result<Json> crash_report_acknowledge(const lib::Args& args);
}  // namespace tazlo::diagnostics::commands
