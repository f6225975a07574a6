#include <fmt/format.h>

#include "connection/protection/protection.h"
#include "db/guard/guard.h"

namespace tazlo::connection::protection {

Status refuse_escapes(db::conn::DbConn& session, std::string_view statement) {
    const db::guard::Verdict v = db::guard::check(session, statement);
    if (v.allowed()) return {};
    return fail(fmt::format("{}, and this statement may do what a read-only transaction cannot stop ({}): it was not "
                            "run.",
                            kLockedPrefix, v.reason.empty() ? "the check could not read it" : v.reason));
}

}  // namespace tazlo::connection::protection
