/*
 * Unpacks the arguments of the copy commands, runs the job and turns its outcome into JSON. A step
 * that fails ends the command with its error, so the arguments are read before any job starts.
 * Both imports are refused on a locked connection before their channel is taken, while the query
 * export runs there only after a check of its SQL. Progress goes back over the call's own channel,
 * and the cancel commands reach a job by its id.
 */
#include "copy/commands.h"

#include <chrono>
#include <memory>
#include <optional>

#include "connection/commands/query.h"
#include "connection/protection/protection.h"
#include "copy/copy.h"
#include "copy/rows_import.h"
#include "db/query/query.h"

namespace tazlo::copy::commands {

namespace {

// Events go to the call's channel; one that cannot be delivered is dropped.
EventSink sink_of(lib::Channel channel) {
    // The lambda owns the channel, so the sink can outlive this call. Exceptions are swallowed and
    // the result is ignored, because a lost progress event must not end the copy.
    return [channel = std::move(channel)](const CopyEvent& event) {
        try {
            (void)channel.send(event_json(event));
        } catch (...) {
        }
    };
}

}  // namespace

Result<Json> copy_export(const lib::Args& args) {
    TAZLO_TRY(auto profile, args.required<connection::model::Connection>("connection"));
    TAZLO_TRY(auto request, args.required<ExportRequest>("request"));
    TAZLO_TRY(auto events, args.channel("events"));
    TAZLO_TRY(auto outcome, copy::copy_export(profile, request, sink_of(std::move(events))));
    return lib::to_json(outcome);
}

Result<Json> copy_import(const lib::Args& args) {
    TAZLO_TRY(auto profile, args.required<connection::model::Connection>("connection"));
    TAZLO_TRY(auto request, args.required<ImportRequest>("request"));
    // Asked before the job starts, which keeps the refusal's "nothing was run" true.
    TAZLO_CHECK(connection::protection::refuse_when_locked(profile, args, "an import"));
    TAZLO_TRY(auto events, args.channel("events"));
    TAZLO_TRY(auto outcome, copy::copy_import(profile, request, sink_of(std::move(events))));
    return lib::to_json(outcome);
}

Result<Json> export_query_rows(const lib::Args& args) {
    TAZLO_TRY(auto profile, connection::commands::profile_of(args));
    TAZLO_TRY(auto request, args.required<QueryExportRequest>("request"));
    TAZLO_TRY(auto binds, connection::commands::binds_of(args));
    TAZLO_TRY(auto session_id, args.optional<std::string>("sessionId"));
    TAZLO_TRY(auto events, args.channel("events"));
    // The SQL is replaced by what query_sql returns, so the check and the export below work on the
    // same text.
    TAZLO_TRY(request.sql, db::query::query_sql(request.sql));
    const bool locked = connection::protection::locked(profile, args);
    auto progress = [&events](std::uint64_t rows) {
        try {
            (void)events.send(Json{{"kind", "rows"}, {"done", rows}});
        } catch (...) {
        }
    };
    auto work = [&](db::conn::DbConn& conn) -> Result<QueryExportOutcome> {
        // The export runs the query again: on a locked connection the same
        // check as every other re-run.
        if (locked)
            TAZLO_CHECK(connection::protection::refuse_escapes(conn, db::sql::substitute_binds(request.sql, binds)));
        return copy::export_query_rows(conn, request, binds, progress);
    };
    TAZLO_TRY(auto done, connection::commands::with_connection(profile, session_id, work));
    // Two results are nested: the line above fails when with_connection does, this one when the
    // work itself did.
    TAZLO_TRY(auto outcome, std::move(done.first));
    return lib::to_json(outcome);
}

Result<Json> copy_cancel(const lib::Args& args) {
    TAZLO_TRY(auto id, args.required<std::string>("jobId"));
    copy::copy_cancel(id);
    return Json(nullptr);
}

namespace {

// The page redraws an import's progress at most every 100 ms: records closer
// together than 50 ms are not sent, except the one that ends the rows, so a
// run of small batches does not flood the bridge.
lib::Channel paced(lib::Channel events) {
    using Clock = std::chrono::steady_clock;
    // Held through a shared pointer, so copies of the function below share one time. It is empty
    // until the first record, which is therefore sent at once.
    auto last = std::make_shared<std::optional<Clock::time_point>>();
    return lib::Channel([events, last](const Json& record) {
        const auto now = Clock::now();
        // A record with neither number also counts as the end (0 == 0) and is sent.
        const bool end = record.value("processed", std::uint64_t(0)) == record.value("total", std::uint64_t(0));
        // Measured from the last record passed on, not the last one seen: after one at 0 ms, a
        // record at 30 ms is dropped and one at 60 ms goes out. A dropped record answers true.
        if (!end && *last && now - **last < std::chrono::milliseconds(50)) return true;
        *last = now;
        return events.send(record);
    });
}

}  // namespace

Result<Json> run_csv_import(const lib::Args& args) {
    TAZLO_TRY(auto profile, args.required<connection::model::Connection>("connection"));
    TAZLO_TRY(auto session_id, args.required<std::string>("sessionId"));
    TAZLO_TRY(auto import_id, args.required<std::string>("importId"));
    TAZLO_TRY(auto request, args.required<RowsImport>("import"));
    TAZLO_CHECK(connection::protection::refuse_when_locked(profile, args, "an import"));
    TAZLO_TRY(auto events, args.channel("events"));
    // The import runs under import_id, the id that cancel_csv_import takes to stop it.
    return lib::to_json(run_rows_import(profile, session_id, import_id, request, paced(events)));
}

Result<Json> cancel_csv_import(const lib::Args& args) {
    TAZLO_TRY(auto id, args.required<std::string>("importId"));
    return Json(cancel_rows_import(id));
}

}  // namespace tazlo::copy::commands
