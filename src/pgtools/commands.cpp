/*
 * Connects the interface's commands to the PostgreSQL client tools: each one reads its arguments,
 * calls the pgtools function that does the work and turns the result into JSON. Restores and psql
 * sessions must first pass the lock check of the connection, while backups skip it. Running a job
 * and listing a backup can also send events through a channel while the command is still being
 * answered.
 */
#include "pgtools/commands.h"

#include "connection/protection/protection.h"
#include "pgtools/pgtools.h"

namespace tazlo::pgtools::commands {

Result<Json> pg_tool_run(const lib::Args& args) {
    TAZLO_TRY(auto profile, args.required<connection::model::Connection>("connection"));
    TAZLO_TRY(auto request, args.required<ToolRequest>("request"));
    if (request.restore) TAZLO_CHECK(connection::protection::refuse_when_locked(profile, args, "a restore"));
    TAZLO_TRY(auto events, args.channel("events"));
    // An event that cannot be delivered is dropped; the job goes on.
    EventSink sink = [&events](const ToolEvent& e) {
        try {
            (void)events.send(event_json(e));
        } catch (...) {
        }
    };
    TAZLO_TRY(auto outcome, run_tool(profile, request, sink));
    return lib::to_json(outcome);
}

Result<Json> pg_tool_cancel(const lib::Args& args) {
    TAZLO_TRY(auto id, args.required<std::string>("jobId"));
    pgtools::pg_tool_cancel(id);
    return Json(nullptr);
}

Result<Json> pg_tools_find(const lib::Args& args) {
    TAZLO_TRY(auto folder, args.optional<std::string>("folder"));
    Json out = Json::array();
    // The answer has one entry per name in this fixed order.
    for (const char* name : {"pg_dump", "pg_dumpall", "pg_restore", "psql"}) out.push_back(lib::to_json(find_tool(name, folder)));
    return out;
}

Result<Json> pg_restore_list(const lib::Args& args) {
    TAZLO_TRY(auto file, args.required<std::string>("file"));
    TAZLO_TRY(auto folder, args.optional<std::string>("toolsFolder"));
    TAZLO_TRY(auto items, pgtools::pg_restore_list(file, folder));
    // The caller picks the shape of the answer: without a channel it gets the whole list, with one
    // only the count, as the items travel as events.
    if (!args.raw().contains("events")) return lib::to_json(items);
    // A long list goes out in parts, each read by the page on its own.
    TAZLO_TRY(auto events, args.channel("events"));
    return Json{{"count", pgtools::send_item_parts(std::move(items), events)}};
}

Result<Json> open_psql(const lib::Args& args) {
    TAZLO_TRY(auto profile, args.required<connection::model::Connection>("connection"));
    TAZLO_TRY(auto folder, args.optional<std::string>("toolsFolder"));
    TAZLO_CHECK(connection::protection::refuse_when_locked(profile, args, "psql"));
    TAZLO_TRY(auto message, pgtools::open_psql(profile, folder));
    return Json(message);
}

}  // namespace tazlo::pgtools::commands
