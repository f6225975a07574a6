#include "connection/protection/commands.h"

#include "connection/commands/query.h"
#include "connection/protection/protection.h"
#include "db/guard/guard.h"
#include "db/pool/pool.h"

namespace tazlo::connection::protection::commands {

Result<Json> protection_unlock(const lib::Args& args) {
    TAZLO_TRY(auto profile, args.required<model::Connection>("connection"));
    if (profile.id.empty()) return fail("The connection has no id.");
    return Json{{"unlock", unlock(profile)}};
}

Result<Json> protection_end(const lib::Args& args) {
    TAZLO_TRY(auto id, args.required<std::string>("connectionId"));
    end_unlocks(id);
    return Json(nullptr);
}

Result<Json> check_read_only(const lib::Args& args) {
    TAZLO_TRY(auto profile, args.required<model::Connection>("connection"));
    TAZLO_TRY(auto sql, args.required<std::string>("sql"));
    TAZLO_CHECK(connection::commands::refuse_nul(sql, {}));
    const auto statements = connection::commands::split_sql_statements(sql);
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

}  // namespace tazlo::connection::protection::commands
