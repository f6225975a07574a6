// The one table of the interface's commands, in the order of registration,
// grouped by what they serve.
// A command is added here when the module that serves it is built; each
// module says in its own commands.h which commands it serves.
#include "app/app.h"

#include "ai/commands/commands.h"
#include "connection/commands/connect.h"
#include "connection/commands/object_groups.h"
#include "connection/commands/schema_completions.h"
#include "connection/metadata/metadata.h"
#include "connection/metadata_cache/metadata_cache.h"
#include "connection/commands/profiles.h"
#include "connection/protection/commands.h"
#include "connection/protection/protection.h"
#include "db/conn/setup.h"
#include "db/route/commands.h"
#include "connection/commands/query.h"
#include "copy/commands.h"
#include "dashboard/commands.h"
#include "debugger/commands.h"
#include "diagnostics/commands.h"
#include "lib/dispatcher.h"
#include "lib/startup.h"
#include "lib/shell_commands.h"
#include "mcp/commands.h"
#include "pgtools/commands.h"
#include "preferences/file/commands.h"
#include "worksheet/files/commands.h"
#include "notify/commands.h"
#include "preferences/session/commands.h"
#include "session/commands.h"
#include "tasks/commands.h"
#include "vcs/git/commands.h"
#include "worksheet/commands.h"

namespace tazlo::app {

namespace {
using lib::Mode;
// One row of the table, made of plain pointers and an enum value, so building the table allocates
// nothing. It owns none of what it points to; register_commands copies the three fields into a
// lib::Command.
struct Entry {
    // Points to a string literal in kTable, which lives as long as the program. This is the name
    // the dispatcher knows the command by.
    const char* name;
    Mode mode;
    // A plain function pointer, so a handler has to be a free function with exactly this
    // signature; one that differs stops the build at its row. It can't carry captured state, so
    // whatever a handler needs beyond its arguments it must reach by itself.
    Result<Json> (*run)(const lib::Args&);
};

// S and A fill the second column of the table. The unnamed namespace keeps such short names from
// clashing with those of other source files.
constexpr Mode S = Mode::Sync;
constexpr Mode A = Mode::Async;

// The section comments are for readers only; the loop sees one flat list, so a name must be unique
// across the whole table and not just in its section. The string is independent of the function's
// name: "close_connection_sessions" is served by close_connection_sessions_command, and
// "load_foreign_columns" by load_foreign_columns_command. Renaming a function therefore leaves
// callers alone, while changing the string changes what they must ask for. The mode belongs to the
// row, not the section: copy_export is Async and copy_cancel beside it is Sync, so a new row needs
// its own choice.
const Entry kTable[] = {
    // connection profiles
    {"load_connections", S, &connection::commands::load_connections},
    {"save_connections", S, &connection::commands::save_connections},
    {"delete_connection_password", S, &connection::commands::delete_connection_password},
    {"list_connection_summaries", S, &connection::commands::list_connection_summaries},
    {"list_unattended_logins", S, &connection::commands::list_unattended_logins},
    {"forget_connection_password", S, &connection::commands::forget_connection_password},

    // sessions
    {"test_connection", A, &connection::commands::test_connection},
    {"connect_to_database", A, &connection::commands::connect_to_database},
    {"attach_worksheet_session", S, &session::commands::attach_worksheet_session},
    {"cancel_worksheet_execution", A, &session::commands::cancel_worksheet_execution},
    {"close_worksheet_session", A, &session::commands::close_worksheet_session},
    {"close_connection_sessions", A, &session::commands::close_connection_sessions_command},
    {"worksheet_transaction_state", A, &session::commands::worksheet_transaction_state},
    {"maintain_worksheet_sessions", A, &session::commands::maintain_worksheet_sessions},
    {"abandon_worksheet_session", A, &session::commands::abandon_worksheet_session},

    // queries, worksheets and result rows
    {"execute_query", A, &connection::commands::execute_query},
    {"classify_statements", A, &connection::commands::classify_statements},
    {"execute_query_page", A, &connection::commands::execute_query_page},
    {"check_read_only", A, &connection::commands::check_read_only},
    {"execute_worksheet_statement", A, &worksheet::commands::execute_worksheet_statement},
    {"execute_worksheet_batch", A, &worksheet::commands::execute_worksheet_batch},
    {"explain_worksheet_statement", A, &worksheet::commands::explain_worksheet_statement},
    {"worksheet_session_info", A, &worksheet::commands::worksheet_session_info},
    {"set_worksheet_schema", A, &worksheet::commands::set_worksheet_schema},
    {"count_result_rows", A, &worksheet::commands::count_result_rows},
    {"fetch_result_rows", A, &worksheet::commands::fetch_result_rows},
    {"stream_result_rows", A, &worksheet::commands::stream_result_rows},
    {"stream_result_credit", S, &worksheet::commands::stream_result_credit},

    // protected connections
    {"protection_unlock", S, &connection::protection::commands::protection_unlock},
    {"protection_end", S, &connection::protection::commands::protection_end},

    // result cells and their files
    {"fetch_cell_value", A, &worksheet::commands::fetch_cell_value},
    {"save_cell_to_file", A, &worksheet::commands::save_cell_to_file},
    {"write_binary_file", A, &worksheet::commands::write_binary_file},
    {"load_lob_from_file", A, &worksheet::commands::load_lob_from_file},
    {"temp_file_path", S, &worksheet::commands::temp_file_path},
    {"open_file_default", S, &worksheet::commands::open_file_default},

    // catalogue and completion metadata
    {"get_object_explorer", A, &connection::commands::get_object_explorer},
    {"get_schema_object_explorer", A, &connection::commands::get_schema_object_explorer},
    {"get_object_group", A, &connection::commands::get_object_group},
    {"load_completion_metadata", A, &connection::metadata::load_completion_metadata},
    {"load_object_metadata", A, &connection::metadata::load_object_metadata},
    {"load_foreign_columns", A, &connection::metadata::load_foreign_columns_command},
    {"get_schema_completions", A, &connection::commands::get_schema_completions},
    {"read_completion_cache", A, &connection::metadata_cache::read_completion_cache},
    {"write_completion_cache", A, &connection::metadata_cache::write_completion_cache},

    // preferences and session settings
    {"load_preferences", S, &preferences::file::commands::load_preferences},
    {"save_preferences", S, &preferences::file::commands::save_preferences},
    {"backup_preferences", S, &preferences::file::commands::backup_preferences},
    {"set_session_preferences", S, &preferences::session::commands::set_session_preferences},

    // diagnostics
    {"crash_report_acknowledge", S, &diagnostics::commands::crash_report_acknowledge},
    {"crash_report_pending", S, &diagnostics::commands::crash_report_pending},
    {"diagnostics_report", S, &diagnostics::commands::diagnostics_report},
    {"write_app_log", S, &diagnostics::commands::write_app_log},
    {"problem_report_send", A, &diagnostics::commands::problem_report_send},
    {"build_settings", S, &diagnostics::commands::build_settings},

    // window
    {"set_caption_color", S, &lib::commands::set_caption_color},

    // routes
    {"trust_ssh_host_key", S, &db::route::commands::trust_ssh_host_key},

    // listeners
    {"notify_stop", S, &notify::commands::notify_stop},
    {"notify_listen", A, &notify::commands::notify_listen},

    // COPY jobs
    {"copy_cancel", S, &copy::commands::copy_cancel},
    {"copy_export", A, &copy::commands::copy_export},
    {"export_query_rows", A, &copy::commands::export_query_rows},
    {"copy_import", A, &copy::commands::copy_import},
    {"run_csv_import", A, &copy::commands::run_csv_import},
    {"cancel_csv_import", S, &copy::commands::cancel_csv_import},

    // client programs: backup, restore, archive listing
    {"pg_tool_cancel", S, &pgtools::commands::pg_tool_cancel},
    {"pg_tool_run", A, &pgtools::commands::pg_tool_run},
    {"pg_tools_find", A, &pgtools::commands::pg_tools_find},
    {"open_psql", A, &pgtools::commands::open_psql},
    {"pg_restore_list", A, &pgtools::commands::pg_restore_list},

    // saved tasks
    {"tasks_load", S, &tasks::commands::tasks_load},
    {"tasks_save", S, &tasks::commands::tasks_save},
    {"task_run", A, &tasks::commands::task_run},
    {"task_log", S, &tasks::commands::task_log},
    {"task_schedule", A, &tasks::commands::task_schedule},

    // metric queries of dashboards
    {"dashboard_query", A, &dashboard::commands::dashboard_query},
    {"dashboard_user", S, &dashboard::commands::dashboard_user},

    // routine debugger
    {"debug_start", A, &debugger::commands::debug_start},
    {"debug_attach", A, &debugger::commands::debug_attach},
    {"debug_step", A, &debugger::commands::debug_step},
    {"debug_stop", A, &debugger::commands::debug_stop},
    {"debug_sync_breakpoints", A, &debugger::commands::debug_sync_breakpoints},
    {"debug_values", A, &debugger::commands::debug_values},
    {"debug_variables", A, &debugger::commands::debug_variables},
    {"debug_set_value", A, &debugger::commands::debug_set_value},
    {"debug_backtrace", A, &debugger::commands::debug_backtrace},
    {"debug_is_active", S, &debugger::commands::debug_is_active},

    // files and documents
    {"read_source_file", A, &worksheet::files::commands::read_source_file},
    {"write_source_file", A, &worksheet::files::commands::write_source_file},
    {"source_file_modified", S, &worksheet::files::commands::source_file_modified},
    {"list_folder", A, &worksheet::files::commands::list_folder},
    {"list_directory", A, &worksheet::files::commands::list_directory},
    {"create_folder", A, &worksheet::files::commands::create_folder},
    {"rename_path", A, &worksheet::files::commands::rename_path},
    {"delete_path", A, &worksheet::files::commands::delete_path},
    {"load_app_document", S, &worksheet::files::commands::load_app_document},
    {"save_app_document", S, &worksheet::files::commands::save_app_document},
    {"delete_app_document", S, &worksheet::files::commands::delete_app_document},

    // git for SQL folders
    {"git_sync", A, &vcs::git::commands::git_sync},
    {"git_status", A, &vcs::git::commands::git_status},
    {"git_log", A, &vcs::git::commands::git_log},
    {"git_show", A, &vcs::git::commands::git_show},
    {"git_commit", A, &vcs::git::commands::git_commit},
    {"git_repository", A, &vcs::git::commands::git_repository},

    // local AI engines, model download, optimizer facts
    {"ai_status", S, &ai::commands::ai_status},
    {"ai_stop", S, &ai::commands::ai_stop},
    {"ai_chat_cancel", S, &ai::commands::ai_chat_cancel},
    {"ai_download_cancel", S, &ai::commands::ai_download_cancel},
    {"ai_complete", A, &ai::commands::ai_complete},
    {"ai_chat", A, &ai::commands::ai_chat},
    {"ai_test", A, &ai::commands::ai_test},
    {"ai_download_model", A, &ai::commands::ai_download_model},
    {"ai_optimizer_facts", A, &ai::commands::ai_optimizer_facts},

    // MCP server
    {"mcp_command", S, &mcp::mcp_command},
};
}  // namespace

// Stops at the first row that is refused and answers that error. Nothing here takes back the rows
// added before it, so after a failure the dispatcher holds only the first part of the table.
// Calling this twice on one dispatcher fails at the first row, "load_connections", because the
// name is already taken.
Status register_commands(lib::Dispatcher& dispatcher) {
    // The conversion to lib::Command happens here, so Entry stays private to this source and the
    // dispatcher needs to know nothing of the table's layout.
    for (const auto& e : kTable) TAZLO_CHECK(dispatcher.add(lib::Command{e.name, e.mode, e.run}));
    // Reached only when each row was accepted; the empty Status stands for success.
    return {};
}

// The connection layer below can't name the protection module above it, so the function is handed
// down as a pointer. Both run_modes and dispatcher() call this in their own right; they pass the
// same function, so the order and number of those calls make no difference to which runner is set.
void wire_modules() { db::conn::set_init_sql_runner(connection::protection::run_on_connect); }

// Builds the table on the first call and answers the same object from then on. The language
// initialises a local static once even if several threads arrive together; the latecomers wait
// until it is ready. Nothing run during that first call, in wire_modules or register_commands, may
// call dispatcher() again, since re-entering the initialisation of a static is undefined
// behaviour.
const lib::Dispatcher& dispatcher() {
    // The lambda lets the dispatcher be filled while it is still mutable and then stored as const,
    // so the reference handed out can't be used to add commands later.
    static const lib::Dispatcher instance = [] {
        // Comes before the table is built so that no caller can get hold of the dispatcher, and
        // through a command open a session, while the On connect runner is still unset.
        wire_modules();
        lib::Dispatcher d;
        // Registration depends on the fixed table and not on user input, so a repeated name shows
        // up at the first call in any run. This relies on start_failed not returning: if it did,
        // the partly filled dispatcher would be stored and kept for the rest of the run.
        if (auto done = register_commands(d); !done) lib::startup::start_failed(done.message());
        return d;
    }();
    // Callers may keep the reference: the object lives until statics are destroyed at program
    // exit.
    return instance;
}

}  // namespace tazlo::app
