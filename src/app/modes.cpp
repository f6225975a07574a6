// The command-line modes, offered in turn before any window exists.
#include <cstdio>

#include "app/app.h"
#include "mcp/command_line.h"
#include "tasks/command_line.h"

namespace tazlo::app {

namespace {

// This text is fixed and not built from the modes' own parsers, so an option changed in the task
// or MCP mode has to be changed here too.
constexpr const char* kUsage =
    "Usage: tazlo-community [option]\n"
    "Tazlo IDE for PostgreSQL, community edition. Without an option it opens the IDE's window.\n"
    "\n"
    "Options:\n"
    "  --list-tasks                 print the saved tasks (id, kind, name, tab-separated)\n"
    "  --run-task <task id or name> run one saved task, print its lines and write its log\n"
    "  --mcp <connection id or name>\n"
    "                               serve that saved connection read-only to an MCP client\n"
    "                               over standard input and output\n"
    "  --help                       print this text\n"
    "  --version                    print the version\n"
    "\n"
    "Exit status of the options: 0 success, 1 failure, 2 a usage error.\n";

// --help and --version stand alone: with anything else they are left to the modes.
std::optional<int> help_or_version(const std::vector<std::string>& args) {
    // The program path is args[0], so a size of 2 means exactly one option; "--help --version" has
    // size 3 and is passed on.
    if (args.size() != 2) return std::nullopt;
    if (args[1] == "--help" || args[1] == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args[1] == "--version") {
        std::printf("tazlo-community %s\n", TAZLO_VERSION);
        return 0;
    }
    return std::nullopt;
}

}  // namespace

// The order matters: modules are wired before a mode can open a session, and the first mode to
// answer a status ends the search. nullopt means no mode took the arguments, and the caller goes
// on to the window.
std::optional<int> run_modes(const std::vector<std::string>& args) {
    wire_modules();
    if (auto s = help_or_version(args)) return s;
    if (auto s = tasks::command_line(args)) return s;
    if (auto s = mcp::command_line(args)) return s;
    return std::nullopt;
}

}  // namespace tazlo::app
