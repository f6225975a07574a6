/*
 * Holds the AI commands that need no running engine: starting and cancelling a model download, and
 * gathering database facts for the optimizer over a pooled session.
 */
#include "ai/commands/commands.h"
#include "ai/download/download.h"
#include "ai/facts/facts.h"
#include "connection/model/model.h"
#include "db/pool/pool.h"

namespace tazlo::ai::commands {

Result<Json> ai_download_model(const lib::Args& args) {
    TAZLO_TRY(auto model, args.required<download::ModelDownload>("model"));
    TAZLO_TRY(auto events, args.channel("events"));
    TAZLO_TRY(auto path, download::download(model, events));
    return Json(path);
}

Result<Json> ai_download_cancel(const lib::Args&) {
    // Only raises a flag that the transfer callbacks poll, so the command returns before the
    // download has stopped.
    download::CANCEL = true;
    return Json(nullptr);
}

Result<Json> ai_optimizer_facts(const lib::Args& args) {
    TAZLO_TRY(auto profile, args.required<connection::model::Connection>("connection"));
    TAZLO_TRY(auto objects, args.required<std::vector<std::string>>("objects"));
    // The version and table facts are read in one session; the first failure ends the command with
    // no partial result.
    return db::pool::with_pooled(profile, true, [&](db::conn::DbConn& session) -> Result<Json> {
        facts::OptimizerFacts out;
        TAZLO_TRY(out.version, facts::version_of(session));
        TAZLO_TRY(out.tables, facts::table_facts(session, objects));
        return lib::to_json(out);
    });
}

}  // namespace tazlo::ai::commands
