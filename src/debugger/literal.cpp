/*
 * Passes the text to the SQL layer's own literal quoting.
 */
#include "debugger/literal.h"

#include "db/sql/sql.h"

namespace tazlo::debugger {

std::string literal(std::string_view text) { return db::sql::string_literal(text); }

}  // namespace tazlo::debugger
