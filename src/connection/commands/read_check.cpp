/*
 * Asks the guard about the statements of a script, one after another on one pooled connection, and
 * answers a verdict with its reason for each, in script order. A script without statements gives
 * an empty array.
 */
#include "connection/commands/query.h"
#include "db/guard/guard.h"
#include "db/pool/pool.h"

namespace tazlo::connection::commands {

Result<Json> check_read_only(const lib::Args& args) {
    TAZLO_TRY(auto profile, args.required<model::Connection>("connection"));
    TAZLO_TRY(auto sql, args.required<std::string>("sql"));
    // Checked before splitting, so a refused text takes no connection.
    TAZLO_CHECK(refuse_nul(sql, {}));
    const auto statements = db::query::split_sql_statements(sql);
    auto work = [&](db::conn::DbConn& conn) -> Result<Json> {
        Json out = Json::array();
        for (const auto& s : statements) {
            const auto v = db::guard::check(conn, s);
            out.push_back({{"allowed", v.allowed()}, {"reason", v.reason}});
        }
        return out;
    };
    return db::pool::with_pooled(profile, true, work);
}

}  // namespace tazlo::connection::commands
