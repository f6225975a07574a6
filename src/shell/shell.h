#pragma once
// The desktop shell: GTK windows holding web views that show the interface
// from the asset table and carry its commands to the core. Windows are known
// by label. This header keeps GTK and WebKit out of its includers.
#include <functional>
#include <string>
#include <vector>

#include "app_context/context.h"
#include "lib/dispatcher.h"

namespace tazlo::shell {

struct Options {
    // Lets a WebDriver session drive the windows (end-to-end tests only).
    bool automation = false;
    // Prints "first-frame <unix ns>" once the main window has drawn after the
    // interface showed it, then exits 0 (start-up benchmark). Before that it
    // prints "mark <name> <unix ns>" for the steps of the start, its own and
    // the page's (performance.mark), and the assets served.
    bool report_first_frame = false;
    // Steps taken before the shell started (name, unix ns), printed as marks.
    std::vector<std::pair<std::string, long long>> early_marks;
    // The commands the pages may call; none when unset.
    const lib::Dispatcher* dispatcher = nullptr;
    // The process arguments (program path first), for a restart.
    std::vector<std::string> arguments;
    // Runs once at the application's exit event, before the shell's own clean-up.
    std::function<void()> on_exit;
};

// Initialises GTK, opens the configured windows and runs the event loop on the
// calling thread; answers the exit status once the application ends
// (0 after "main" was destroyed). Fails when there is no display.
Result<int> run(app_context::AppContext context, Options options);

// The wall clock in unix nanoseconds, as the start-up marks give it.
long long unix_ns();

}  // namespace tazlo::shell
