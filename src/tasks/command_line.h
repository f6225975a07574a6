#pragma once
// The task runner's command-line mode (--list-tasks, --run-task <task id or name>).
#include <optional>
#include <string>
#include <vector>

namespace tazlo::tasks {

// Given the process arguments (program path first): nothing when neither
// flag is present, else the exit status with which the process ends.
std::optional<int> command_line(const std::vector<std::string>& args);

}  // namespace tazlo::tasks
