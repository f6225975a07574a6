// The one table of the interface's commands, in the order of registration.
// A command is added here when the module that serves it is built.
#include "connection/commands/connect.h"
#include "connection/commands/profiles.h"
#include "db/route/commands.h"
#include "diagnostics/commands.h"
#include "lib/dispatcher.h"
#include "lib/shell_commands.h"
#include "preferences/session/commands.h"

namespace tazlo::lib {

namespace {
struct Entry {
    const char* name;
    Mode mode;
    Result<Json> (*run)(const Args&);
};

constexpr Mode S = Mode::Sync;
constexpr Mode A = Mode::Async;

const Entry kTable[] = {
    // connection profiles
    {"load_connections", S, &connection::commands::load_connections},
    {"save_connections", S, &connection::commands::save_connections},
    {"delete_connection_password", S, &connection::commands::delete_connection_password},
    {"list_connection_summaries", S, &connection::commands::list_connection_summaries},
    {"forget_connection_password", S, &connection::commands::forget_connection_password},

    // sessions, queries and worksheets
    {"test_connection", A, &connection::commands::test_connection},
    {"connect_to_database", A, &connection::commands::connect_to_database},

    // preferences and session settings
    {"set_session_preferences", S, &preferences::session::commands::set_session_preferences},

    // diagnostics
    {"crash_report_acknowledge", S, &diagnostics::commands::crash_report_acknowledge},
    {"crash_report_pending", S, &diagnostics::commands::crash_report_pending},

    // routes
    {"trust_ssh_host_key", S, &db::route::commands::trust_ssh_host_key},

    // listeners

    // files and documents

    {"diagnostics_report", S, &diagnostics::commands::diagnostics_report},
    {"write_app_log", S, &diagnostics::commands::write_app_log},
    {"set_caption_color", S, &commands::set_caption_color},
};
}  // namespace

void register_commands(Dispatcher& dispatcher) {
    (void)A;
    for (const auto& e : kTable) dispatcher.add(Command{e.name, e.mode, e.run});
}

}  // namespace tazlo::lib
