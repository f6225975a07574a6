#pragma once
// The MCP server mode (--mcp <connection id or name>).
#include <optional>
#include <string>
#include <vector>

namespace tazlo::mcp {

// Nothing when the arguments hold no --mcp; else the exit status.
std::optional<int> command_line(const std::vector<std::string>& args);

}  // namespace tazlo::mcp
