/*
 * Runs the profile's preparing step first, then opens a session: one of its own for a test, a
 * pooled one for a connect.
 */
#include "connection/commands/connect.h"

#include "connection/model/model.h"
#include "db/conn/conn.h"
#include "connection/programs/programs.h"
#include "db/pool/pool.h"
#include "lib/runtime.h"

namespace tazlo::connection::commands {

namespace {
// The step may block, so block_in_place keeps it from holding up the runtime's other tasks.
Status before_connect(const model::Connection& profile) {
    return lib::runtime::block_in_place([&] { return programs::before_connect(profile); });
}
}  // namespace

Result<Json> test_connection(const lib::Args& args) {
    TAZLO_TRY(auto profile, args.required<model::Connection>("connection"));
    TAZLO_CHECK(before_connect(profile));
    TAZLO_TRY(auto session, db::conn::DbConn::open(profile));
    // The open session already proves the test; a failed, null or empty version only shortens the
    // message.
    auto version = session->scalar("select current_setting('server_version')");
    session.reset();
    if (version && *version && !(*version)->empty())
        return Json("Connection test succeeded (PostgreSQL " + **version + ").");
    return Json("Connection test succeeded.");
}

Result<Json> connect_to_database(const lib::Args& args) {
    TAZLO_TRY(auto profile, args.required<model::Connection>("connection"));
    TAZLO_CHECK(before_connect(profile));
    // The empty callback is enough, since obtaining the session is the whole job.
    TAZLO_CHECK(db::pool::with_pooled(profile, true, [](db::conn::DbConn&) -> Status { return {}; }));
    return Json("Connected successfully.");
}

}  // namespace tazlo::connection::commands
