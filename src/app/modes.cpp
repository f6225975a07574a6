// The command-line modes, offered in turn before any window exists.
#include "lib/startup.h"
#include "mcp/command_line.h"
#include "tasks/command_line.h"

namespace tazlo::lib::startup {

std::optional<int> run_modes(const std::vector<std::string>& args) {
    if (auto s = tasks::command_line(args)) return s;
    if (auto s = mcp::command_line(args)) return s;
    return std::nullopt;
}

}  // namespace tazlo::lib::startup
