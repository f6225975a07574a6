#include <fmt/format.h>

#include "connection/protection/protection.h"
#include "db/query/query.h"
#include "db/sql/sql.h"

namespace tazlo::connection::protection {

namespace {

// Statements that only set or show the session's own settings: the read-only
// frame runs them and they outlast it. Anything else that is not a checked
// query is refused: the frame cannot tell what a DO, CALL or COPY reaches.
bool session_setting(std::string_view statement) {
    const auto words = db::sql::leading_words(db::sql::strip_leading_comments(statement), 1);
    return !words.empty() && (words[0] == "SET" || words[0] == "RESET" || words[0] == "SHOW");
}

// At most `n` bytes of the statement, cut where a character begins.
std::string excerpt(std::string_view statement, std::size_t n) {
    std::string out = db::query::trim(statement);
    if (out.size() <= n) return out;
    while (n > 0 && (static_cast<unsigned char>(out[n]) & 0xC0) == 0x80) --n;
    return out.substr(0, n) + "…";
}

Status refused(std::string_view why) {
    return fail(fmt::format("{}, and its On connect SQL {}: no session was opened and nothing was changed. Keep "
                            "that SQL to session settings (SET, RESET, SHOW) and reads, or take the connection "
                            "out of \"Read-only until unlocked\".",
                            kLockedPrefix, why));
}

}  // namespace

Status run_on_connect(db::conn::DbConn& session, const model::Connection& profile, const std::string& sql) {
    if (!read_only_until_unlocked(profile.id) || login_unlocked(profile)) return session.batch(sql);
    const auto statements = db::query::split_sql_statements(sql);
    for (const auto& s : statements)
        if (!frame_runs(s) && !session_setting(s))
            return refused(fmt::format("may write to it: {}", excerpt(s, 80)));
    // In a subtransaction "set transaction read write" cannot lift the frame;
    // settings made in it outlast the commit.
    TAZLO_CHECK(session.batch("begin transaction read only; savepoint tazlo_on_connect"));
    for (const auto& s : statements) {
        Status ran = session_setting(s) ? Status{} : refuse_escapes(session, s);
        if (ran) ran = session.batch(s);
        if (!ran) {
            (void)session.batch("rollback");
            return ran;
        }
    }
    return session.batch("release savepoint tazlo_on_connect; commit");
}

}  // namespace tazlo::connection::protection
