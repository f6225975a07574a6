#pragma once
// Internal: turning libpq's failures into client errors.
#include <libpq-fe.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/conn/conn.h"

namespace tazlo::db::conn::detail {

// libpq texts end with a line feed; drop trailing white space.
std::string trimmed(const char* text);
// The error of a failed result (server error when it carries a SQLSTATE).
ClientError error_of_result(const PGresult* res, const PGconn* conn);
// The connection's last error (closed kind when the connection is gone).
ClientError error_of_conn(const PGconn* conn);
// Host and port lists are written comma-separated.
std::string join_commas(const std::vector<std::string>& items);
// The row count of a finished command (0 when it names none).
std::optional<std::uint64_t> affected_of(const PGresult* res);
// Row r of a result as optional texts (NULL as none).
Row row_of(const PGresult* res, int r);
// The names and type ids of a result's columns.
std::vector<Column> columns_of(const PGresult* res);

}  // namespace tazlo::db::conn::detail
