/*
 * Runs the commands for single cells and the files made from or loaded into them. Fetching and
 * saving a cell share one path: cell_args reads the request, read_cell runs the query again on a
 * connection, and the result becomes JSON or file bytes. Loading a file into a column writes to
 * the database and is refused on a locked connection, where reads are still allowed after a check.
 * The remaining commands work with files and paths and take no connection.
 */
#include <fmt/format.h>

#include "connection/commands/query.h"
#include "connection/protection/protection.h"
#include "lib/base64.h"
#include "lib/runtime.h"
#include "worksheet/commands.h"
#include "worksheet/grid/cell.h"

namespace tazlo::worksheet::commands {

using connection::commands::binds_of;

namespace {

// What fetching and saving a cell have in common. The lock is worked out once with the other
// arguments, so read_cell does not need the raw request.
struct CellArgs {
    connection::model::Connection profile;
    std::string sql;
    std::uint64_t row = 0, column = 0;
    db::sql::BindMap binds;
    std::optional<std::string> session_id;
    bool locked = false;
};

// The first missing or malformed argument ends the reading with its error.
Result<CellArgs> cell_args(const lib::Args& args) {
    CellArgs a;
    TAZLO_TRY(a.profile, args.required<connection::model::Connection>("connection"));
    TAZLO_TRY(a.sql, args.required<std::string>("sql"));
    TAZLO_TRY(a.row, args.required<std::uint64_t>("rowIndex"));
    TAZLO_TRY(a.column, args.required<std::uint64_t>("column"));
    TAZLO_TRY(a.binds, binds_of(args));
    TAZLO_TRY(a.session_id, args.optional<std::string>("sessionId"));
    // Needs the profile, so it has to come after the connection has been read.
    a.locked = connection::protection::locked(a.profile, args);
    return a;
}

// Finds the cell by row and column in a fresh run of the query, not in stored rows. If the data
// has changed or the query has no fixed order, the cell may differ from the one on screen.
Result<grid::CellRead> read_cell(const CellArgs& a) {
    // The cell's query runs again: on a locked connection it is checked first.
    auto work = [&](db::conn::DbConn& conn) -> Result<grid::CellRead> {
        if (a.locked) {
            TAZLO_TRY(auto query, db::query::query_sql(a.sql));
            // The bind values are put into the text first, so the check sees the query with its
            // values. A refusal returns from the lambda before the cell is read.
            TAZLO_CHECK(connection::protection::refuse_escapes(conn, db::sql::substitute_binds(query, a.binds)));
        }
        return grid::read_one_cell(conn, a.sql, a.row, a.column, a.binds);
    };
    // There are two layers of failure: this line passes on an error from with_connection, and
    // done.first carries the result of the work itself to the caller.
    TAZLO_TRY(auto done, connection::commands::with_connection(a.profile, a.session_id, work));
    return std::move(done.first);
}

}  // namespace

Result<Json> fetch_cell_value(const lib::Args& args) {
    TAZLO_TRY(auto a, cell_args(args));
    TAZLO_TRY(auto cap, args.optional<std::uint64_t>("maxBytes"));
    TAZLO_TRY(auto read, read_cell(a));
    // Without maxBytes the default cap applies. Saving to a file passes no cap.
    TAZLO_TRY(auto value, grid::cell_value(std::move(read), cap.value_or(grid::kDefaultCellCap)));
    // The large parts move into their places instead of being copied.
    std::optional<std::string> text = std::move(value.text), base64 = std::move(value.base64);
    // A moved-from optional still holds a value, so both fields are set again. An empty string
    // marks a part that is present and gets its content below; nullopt marks one that is absent.
    value.text = text ? std::optional<std::string>("") : std::nullopt;
    value.base64 = base64 ? std::optional<std::string>("") : std::nullopt;
    Json answer = lib::to_json(value);
    // Moving the text in after the conversion spares to_json a copy of a possibly very large
    // string.
    if (text) answer["text"] = std::move(*text);
    if (base64) answer["base64"] = std::move(*base64);
    return answer;
}

// The path is read before the query runs, so a request without one costs no database work. The
// answer is the count that write_file_bytes returns.
Result<Json> save_cell_to_file(const lib::Args& args) {
    TAZLO_TRY(auto a, cell_args(args));
    TAZLO_TRY(auto path, args.required<std::string>("path"));
    TAZLO_TRY(auto read, read_cell(a));
    TAZLO_TRY(std::string bytes, grid::cell_bytes(std::move(read)));
    // The write blocks its thread, so it goes through the runtime's block_in_place.
    TAZLO_TRY(std::uint64_t n, lib::runtime::block_in_place([&] { return grid::write_file_bytes(path, bytes); }));
    return Json(n);
}

Result<Json> write_binary_file(const lib::Args& args) {
    TAZLO_TRY(auto path, args.required<std::string>("path"));
    TAZLO_TRY(auto text, args.required<std::string>("base64"));
    auto bytes = lib::base64_decode_lenient(text);
    // Content that cannot be decoded ends the command before the file is touched.
    if (!bytes) return fail("Invalid base64 content.");
    TAZLO_TRY(std::uint64_t n, lib::runtime::block_in_place([&] { return grid::write_file_bytes(path, *bytes); }));
    return Json(n);
}

// Fills a column from a file for the rows that whereSql selects. Names, lock and connection are
// dealt with in that order, so a refused request never reaches with_connection.
Result<Json> load_lob_from_file(const lib::Args& args) {
    TAZLO_TRY(auto profile, args.required<connection::model::Connection>("connection"));
    TAZLO_TRY(auto session_id, args.optional<std::string>("sessionId"));
    TAZLO_TRY(auto table, args.required<std::string>("table"));
    TAZLO_TRY(auto column, args.required<std::string>("column"));
    TAZLO_TRY(auto where_sql, args.required<std::string>("whereSql"));
    TAZLO_TRY(auto binds, binds_of(args));
    TAZLO_TRY(auto path, args.required<std::string>("path"));
    // The names and the file are checked before a session is taken.
    if (!grid::is_quoted_name(table) || !grid::is_quoted_name(column)) return fail("Invalid table or column name.");
    // Loading changes data, so a locked connection refuses it outright instead of checking the
    // statement as read_cell does.
    TAZLO_CHECK(connection::protection::refuse_when_locked(profile, args, "loading a value from a file"));
    auto work = [&](db::conn::DbConn& conn) { return grid::load_lob(conn, table, column, where_sql, binds, path); };
    TAZLO_TRY(auto done, connection::commands::with_connection(profile, session_id, work));
    // Unwraps the result of the load itself; the line above covered the connection.
    TAZLO_TRY(std::uint64_t n, std::move(done.first));
    return Json(n);
}

Result<Json> temp_file_path(const lib::Args& args) {
    TAZLO_TRY(auto name, args.required<std::string>("name"));
    TAZLO_TRY(auto path, grid::temp_file_path(name));
    return Json(path);
}

// Success has nothing to report, so the answer is JSON null.
Result<Json> open_file_default(const lib::Args& args) {
    TAZLO_TRY(auto path, args.required<std::string>("path"));
    TAZLO_CHECK(grid::open_with_default(path));
    return Json(nullptr);
}

}  // namespace tazlo::worksheet::commands
