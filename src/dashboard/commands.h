#pragma once
// Commands of metric queries:
//   dashboard_query (async)  {connection, sql, binds, timeoutSeconds, maxRows?, unlock?} -> MetricResult
//   dashboard_user (sync)    {} -> text
#include "lib/dispatcher.h"

namespace tazlo::dashboard::commands {

Result<Json> dashboard_query(const lib::Args& args);
Result<Json> dashboard_user(const lib::Args& args);

}  // namespace tazlo::dashboard::commands
