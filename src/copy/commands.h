#pragma once
// Commands of the COPY jobs:
//   copy_export (async)  {connection, request, events} -> CopyOutcome
//   copy_import (async)  {connection, request, events} -> CopyOutcome
//   copy_cancel (sync)   {jobId} -> null
#include "lib/dispatcher.h"

namespace tazlo::copy::commands {

Result<Json> copy_export(const lib::Args& args);
Result<Json> copy_import(const lib::Args& args);
Result<Json> copy_cancel(const lib::Args& args);

}  // namespace tazlo::copy::commands
