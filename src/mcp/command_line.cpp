#include "mcp/command_line.h"

#include <cstdio>

namespace tazlo::mcp {

std::optional<int> command_line(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--mcp") continue;
        if (i + 1 >= args.size()) {
            std::fputs("Usage: tazlo-community --mcp <connection id or name>\n", stderr);
            return 2;
        }
        std::fputs("The MCP server is not available in this build yet.\n", stderr);
        return 1;
    }
    return std::nullopt;
}

}  // namespace tazlo::mcp
