#pragma once
// Commands of the client programs:
//   pg_tool_run (async)      {connection, request, events} -> ToolOutcome
//   pg_tool_cancel (sync)    {jobId} -> null
//   pg_tools_find (async)    {folder} -> [ToolInfo x4]
//   pg_restore_list (async)  {file, toolsFolder} -> [ArchiveItem]
//                            {file, toolsFolder, events} -> {count}, the items
//                            sent before it as ArchiveItemColumns parts
//   open_psql (async)        {connection, toolsFolder} -> message
#include "lib/dispatcher.h"

namespace tazlo::pgtools::commands {

Result<Json> pg_tool_run(const lib::Args& args);
Result<Json> pg_tool_cancel(const lib::Args& args);
Result<Json> pg_tools_find(const lib::Args& args);
Result<Json> pg_restore_list(const lib::Args& args);
Result<Json> open_psql(const lib::Args& args);

}  // namespace tazlo::pgtools::commands
