#include <fmt/format.h>

#include "connection/protection/protection.h"
#include "db/guard/guard.h"
#include "db/sql/sql.h"

namespace tazlo::connection::protection {

Status refuse_escapes(db::conn::DbConn& session, std::string_view statement) {
    const db::guard::Verdict v = db::guard::check(session, statement);
    if (v.allowed()) return {};
    return fail(fmt::format("{}, and this statement may do what a read-only transaction cannot stop ({}): it was not "
                            "run.",
                            kLockedPrefix, v.reason.empty() ? "the check could not read it" : v.reason));
}

bool frame_runs(std::string_view statement) {
    return db::sql::transaction_effect(statement) == db::sql::TransactionEffect::ReadOnly ||
           db::sql::is_pageable_query(statement);
}

}  // namespace tazlo::connection::protection
