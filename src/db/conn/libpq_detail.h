#pragma once
// Internal: turning libpq's failures into client errors.
#include <libpq-fe.h>

#include <string>

#include "db/conn/conn.h"

namespace tazlo::db::conn::detail {

// libpq texts end with a line feed; drop trailing white space.
std::string trimmed(const char* text);
// The error of a failed result (server error when it carries a SQLSTATE).
ClientError error_of_result(const PGresult* res, const PGconn* conn);
// The connection's last error (closed kind when the connection is gone).
ClientError error_of_conn(const PGconn* conn);

}  // namespace tazlo::db::conn::detail
