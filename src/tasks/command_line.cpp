#include "tasks/command_line.h"

#include <cstdio>

namespace tazlo::tasks {

std::optional<int> command_line(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--list-tasks") {
            std::fputs("Saved tasks are not available in this build yet.\n", stderr);
            return 1;
        }
        if (args[i] == "--run-task") {
            if (i + 1 >= args.size()) {
                std::fputs("Usage: tazlo-community --run-task <task id or name>\n", stderr);
                return 2;
            }
            std::fputs("Saved tasks are not available in this build yet.\n", stderr);
            return 1;
        }
    }
    return std::nullopt;
}

}  // namespace tazlo::tasks
