#pragma once
// Whether one statement may run where nothing it does may outlast its
// read-only transaction. The answer comes from the server, never from the
// words of the text: the server parses and rewrites the statement (views
// expanded, row security added) without planning or running it, hands back
// its tree, and every function the tree can reach is looked up in the
// catalogue: calls, operators (and their estimators), casts and type input
// and output, aggregates' support functions, domain checks, sort and group
// operators, table samples, the bodies of SQL functions the planner may
// inline or call. Whatever the check cannot read or find is refused.
//
// A statement is allowed when it is one query (SELECT, VALUES, TABLE, WITH
// of queries only) or a SHOW, that locks no rows, reads no foreign table,
// and reaches only functions that are
//   - built in and not volatile, or built in, volatile and harmless
//     (random, clock_timestamp, timeofday, gen_random_uuid, the size and
//     lock readers; see kHarmlessVolatile), and none that runs SQL given as
//     text (ts_stat, ts_rewrite with a query, query_to_xml and the like);
//   - of an extension other than those that open connections or touch files
//     (dblink, postgres_fdw, adminpack, file_fdw, lo, ...), and not volatile;
//   - user-defined SQL functions, not volatile, whose bodies pass the same
//     check (their bodies are parsed by the server too).
// Functions of other languages that the database's users wrote (PL/pgSQL
// and the like) are refused: their bodies cannot be checked.
//
// The check writes one parse tree per statement (and per SQL function body)
// at LOG level: the server's log gets it too where log_min_messages lets
// LOG through (the default).
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/conn/conn.h"

namespace tazlo::db::guard {

enum class Decision {
    Allowed,
    Refused,    // the statement reaches something refused (the reason names it)
    Undecided,  // the check itself could not decide (failed, unknown node): refuse too
};

struct Verdict {
    Decision decision = Decision::Undecided;
    // One line for the user; names the function, table or node. Empty when allowed.
    std::string reason;
    // For an allowed statement that is not a query: the server's name of
    // its node (only "VARIABLESHOWSTMT", a SHOW, is allowed). Empty for a
    // query, which may also be run through a cursor.
    std::string utility;
    bool allowed() const { return decision == Decision::Allowed; }
};

// What the statement is checked for.
enum class Purpose {
    Run,   // to be run: one query or SHOW
    Plan,  // only to be planned (EXPLAIN without ANALYZE): SELECT, INSERT,
           // UPDATE, DELETE or MERGE, reaching the same functions as Run allows
};

// Checks one statement's text on an open session. The session may be idle
// (the check then opens and rolls back its own read-only transaction) or
// inside a transaction block that has not failed (it works inside a
// savepoint it rolls back). Either way the session is left as found, but
// for the unnamed prepared statement, which the check replaces. Nothing of
// the statement is planned or run. Call outside the command runtime's
// worker threads or inside block_in_place, like every DbConn call.
Verdict check(conn::DbConn& session, std::string_view statement, Purpose purpose = Purpose::Run);

// ---- the pieces, for tests -----------------------------------------------

// What a server node tree (nodeToString's text: the debug print of a parse
// tree, pg_node_tree columns) names.
struct Names {
    std::set<std::uint32_t> functions, operators, types, relations;
    bool all_select = true;     // every query in it is a SELECT
    std::set<int> command_types;  // of every query (1 select, 2 update, 3 insert, 4 delete, 5 merge, 6 utility)
    bool utility = false;       // it holds a utility statement (COPY, EXPLAIN, SET, ...)
    std::string utility_node;   // the utility statement's node name
    bool modifying_cte = false;
    bool row_marks = false;     // FOR UPDATE / SHARE
    std::string unknown;        // the first node this reader does not know, or where the text broke
};

// Reads a node tree; `unknown` is set when any node is not one a query
// tree may hold as far as this reader knows, or when the text is malformed.
Names read_tree(std::string_view tree);

// The built-in volatile functions (by name in pg_catalog) that are allowed.
extern const std::vector<std::string_view> kHarmlessVolatile;
// Extensions whose functions are refused whatever their volatility.
extern const std::vector<std::string_view> kRefusedExtensions;

}  // namespace tazlo::db::guard
