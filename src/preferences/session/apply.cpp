/*
 * Brings a database session to the state its connection's preferences ask for: a fixed batch
 * first, then one set_config call per checked parameter. The first failure ends the sequence, and
 * the caller gets the error instead of the session.
 */
#include <fmt/format.h>

#include "db/conn/conn.h"
#include "preferences/session/session.h"

namespace tazlo::preferences::session {

Result<std::shared_ptr<db::conn::DbConn>> apply(std::shared_ptr<db::conn::DbConn> session,
                                                std::string_view connection_id) {
    SessionPreferences prefs = preferences_for(connection_id);
    if (auto r = session->batch(fixed_batch(prefs.call_timeout_seconds)); !r)
        return fail(fmt::format("{}\n\nTazlo could not apply its session settings (date style, query timeout).",
                                r.message()));
    TAZLO_TRY(auto settings, build_statements(prefs));
    // The last argument, false, makes a value last for the whole session and not just the current
    // transaction.
    for (const auto& s : settings) {
        // Bound parameters: the value reaches the server as data, never as SQL.
        auto r = session->query("select pg_catalog.set_config($1, $2, false)", {s.name, s.value});
        if (!r)
            return fail(fmt::format(
                "{}\n\nA session setting of Preferences › PostgreSQL › Session settings was refused: correct it "
                "there.",
                db::conn::describe_error(r.error())));
    }
    // Reached only when the server has accepted every setting.
    session->auto_commit = prefs.auto_commit;
    return session;
}

}  // namespace tazlo::preferences::session
