#pragma once
// The composition root: the one command table and the command-line modes,
// above every module they name.
#include <optional>
#include <string>
#include <vector>

#include "lib/dispatcher.h"

namespace tazlo::app {

// Registers every served command in the table's order; a name registered
// twice fails, naming it.
Status register_commands(lib::Dispatcher& dispatcher);

// The application's dispatcher with every command of the table. A table that
// does not register ends the program at start.
const lib::Dispatcher& dispatcher();

// Puts in what the modules below need from those above them (how a new
// session runs its On connect SQL under the read-only lock). Every mode and
// the dispatcher do it before any session opens.
void wire_modules();

// Offers the arguments (program path first) to the task runner and then to
// the MCP server mode; answers the exit status when one of them took them.
std::optional<int> run_modes(const std::vector<std::string>& args);

}  // namespace tazlo::app
