#pragma once
// Commands of the COPY jobs:
//   copy_export (async)  {connection, request, events} -> CopyOutcome
//   copy_import (async)  {connection, request, events} -> CopyOutcome
//   copy_cancel (sync)   {jobId} -> null
//   run_csv_import (async) {connection, sessionId, importId, import, events} -> RowsImportAnswer
//   cancel_csv_import (sync) {importId} -> whether an import had the id
//   export_query_rows (async) {connection or sessionId, request, binds, events} -> QueryExportOutcome
#include "lib/dispatcher.h"

namespace tazlo::copy::commands {

Result<Json> copy_export(const lib::Args& args);
Result<Json> copy_import(const lib::Args& args);
Result<Json> copy_cancel(const lib::Args& args);
Result<Json> run_csv_import(const lib::Args& args);
Result<Json> cancel_csv_import(const lib::Args& args);
Result<Json> export_query_rows(const lib::Args& args);

}  // namespace tazlo::copy::commands
