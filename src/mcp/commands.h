#pragma once
// The interface's command of the MCP server mode.
#include "lib/dispatcher.h"
#include "lib/json.h"
#include "lib/result.h"

namespace tazlo::mcp {

// The running executable's full path, for the client's settings.
Result<Json> mcp_command(const lib::Args& args);

}  // namespace tazlo::mcp
