#pragma once
// The statement engine: runs statements, splits scripts, pages, streams and
// describes results, on one session handed in.
//
// Result paging: one window of a query's rows at a time, each page a fresh
// run of the query wrapped in offset/limit (no cursor is kept between pages),
// with long texts cut, columns described and errors placed in the caller's
// text. Rows are streamed from the server, so only the window is held.
//
// A page or count that runs a query again (every fetch after the first
// page) only runs what reads: the text must read lexically, and it runs in a
// read-only frame of its own (a read-only transaction, or a savepoint inside
// the user's open transaction that is always rolled back), so neither a
// writing function nor a sequence call takes effect a second time and a
// failure leaves the user's transaction usable.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "db/conn/conn.h"
#include "db/query/column_meta.h"
#include "db/query/result.h"
#include "db/sql/sql.h"
#include "lib/channel.h"
#include "lib/result.h"

namespace tazlo::db::query {

inline constexpr std::string_view kPagePrefix = "select * from (\n";
inline constexpr std::size_t kCutThreshold = 4001;  // characters
inline constexpr std::size_t kKeptLength = 4000;
inline constexpr std::uint64_t kMaxCount = 1000000;
inline constexpr const char* kSavepoint = "tazlo_statement";

inline constexpr const char* kRerunRefused =
    "These rows come from a statement that does more than read (it writes, locks rows, or calls nextval or "
    "setval): fetching or counting them would run it again, so they are not fetched. Run a query that only "
    "reads them instead.";
inline constexpr const char* kRerunWrote =
    "Fetching these rows runs the query again, which the server refused in read-only mode (the query writes or "
    "locks rows, perhaps through a function it calls): nothing was changed. Run a query that only reads them "
    "instead.";
inline constexpr const char* kLockedRefused =
    "This protected connection is read-only until you unlock it, and this statement does more than read (it "
    "writes, locks rows, or calls nextval or setval): it was not run.";
inline constexpr const char* kLockedWrote =
    "This protected connection is read-only until you unlock it: the statement ran in a read-only transaction "
    "and the server refused its write (perhaps made by a function it calls). Nothing was changed.";
inline constexpr const char* kReadOnlyRefused =
    "This statement was sent to run read-only, and it does more than read (it writes, locks rows, or calls "
    "nextval or setval): it was not run.";
inline constexpr const char* kReadOnlyWrote =
    "The statement ran in a read-only transaction and the server refused its write (perhaps made by a function it "
    "calls): nothing was changed.";
inline constexpr const char* kManyStatements =
    "The text holds more than one statement; run them one at a time.";

enum class LobMode { Full, Preview, Placeholder };
// Exactly "preview" or "placeholder"; anything else is full.
LobMode lob_mode_of(const std::optional<std::string>& text);

// A failed grid query: message, 0-based character position into the
// caller's text, and whether the connection is gone.
struct GridQueryError {
    std::optional<std::uint32_t> position;
    std::string message;
    bool connection_lost = false;
};

// A value or a grid query error.
template <class T>
using Paged = Result<T, GridQueryError>;

// Rows of a simple-protocol run: those of the last row-returning statement,
// already cut to the window.
struct RawResult {
    std::vector<std::string> columns;
    std::vector<unsigned> type_oids;  // per column, from the same row description
    std::vector<int> type_mods;       // the same, -1 when none
    std::vector<db::conn::Row> rows;
    std::vector<std::uint64_t> affected;  // one per completed command
    std::vector<std::string> tags;        // the command tag of each, in order
    bool described = false;
};

// Simple: the text as the user wrote it, statements and all. Extended:
// exactly one statement (the server refuses more).
enum class Protocol { Simple, Extended };

// Streams the text and keeps the rows after `skip` of the last row
// description, at most `take` of them. `binary_rows`: the values in their
// types' binary forms (by the extended protocol).
db::conn::Outcome<RawResult> raw_result(db::conn::DbConn& conn, std::string_view sql, std::uint64_t skip,
                                        std::uint64_t take, Protocol protocol, bool binary_rows = false);

// The internal type names of type oids ("int4", "_text", ...): the common
// built-in types are known, the others are asked for in one query; a type
// that cannot be named is "text".
std::vector<std::string> type_names_of(db::conn::DbConn& conn, const std::vector<unsigned>& oids);
// The columns of a result as typed by its row description.
std::vector<ColumnMeta> describe_columns(db::conn::DbConn& conn, const RawResult& raw);

// The statement to page: trimmed, trailing semicolons and blanks removed.
Result<std::string> query_sql(std::string_view sql);

// One page of a query. `rerun`: the query ran before (a further page, a
// count): it must read only and runs in a read-only frame. `binary_rows`
// (with `rerun`): the cells are the types' binary forms, for a caller that
// wants the bytes of a bytea value.
Paged<QueryResult> query_window_located(db::conn::DbConn& conn, const std::string& sql,
                                                              std::uint64_t offset, std::uint64_t count,
                                                              const db::sql::BindMap& binds, LobMode lob,
                                                              bool rerun, bool binary_rows = false);

QueryResult page_result(RawResult raw, std::vector<ColumnMeta> metas, const std::string& sql,
                                              const std::string& executed, std::uint64_t offset,
                                              std::uint64_t count, const db::sql::BindMap& binds, LobMode lob,
                                              std::uint64_t fetch_ms);

// The same rows as one batch of a pass, column by column (see RowBatch).
RowBatch row_batch(std::vector<db::conn::Row> rows, const std::vector<ColumnMeta>& metas, std::uint64_t offset,
                   LobMode lob, std::uint64_t fetch_ms);

GridQueryError query_error(const db::conn::ClientError& error, const std::string& sql, const std::string& executed,
                           const db::sql::BindMap& binds, std::size_t shift, bool binds_changed);

// Sorted "name = \"value\"" lines; "(none)" without binds.
std::string format_binds(const db::sql::BindMap& binds);

// The row count of a query, in a read-only frame.
Result<std::uint64_t> count_rows(db::conn::DbConn& conn, const std::string& sql, const db::sql::BindMap& binds);

// Parses an unsigned 64-bit decimal with an optional "+", answering the
// integer parser's messages.
Result<std::uint64_t> parse_count(std::string_view text);

// How system work re-runs a user's query: in a read-only transaction of its
// own, or in a read-only savepoint inside the user's open transaction.
// A statement run read-only for a locked protected connection goes through
// the same frame as a re-run; its refusals are told in those words.
std::string locked_refusal(std::string message);
// The same for a statement run read-only for another reason (a read-only
// window, a directive): nothing is said of unlocking.
std::string read_only_refusal(std::string message);

class ReadOnlyFrame {
public:
    static db::conn::Outcome<ReadOnlyFrame> enter(db::conn::DbConn& conn);
    // After a failure inside: back to a clean read-only frame.
    db::conn::Outcome<bool> reset();
    // Ends the frame, undoing everything done in it.
    void leave();
    ~ReadOnlyFrame();
    ReadOnlyFrame(ReadOnlyFrame&& other) noexcept;
    ReadOnlyFrame(const ReadOnlyFrame&) = delete;
    ReadOnlyFrame& operator=(const ReadOnlyFrame&) = delete;
    ReadOnlyFrame& operator=(ReadOnlyFrame&&) = delete;

private:
    ReadOnlyFrame(db::conn::DbConn* conn, bool savepoint) : conn_(conn), savepoint_(savepoint) {}
    db::conn::DbConn* conn_;
    bool savepoint_;
};

// A pass over all rows of a query: run once in a read-only frame, as a
// cursor read a batch at a time, its rows sent as column-wise batches ({"kind": "rows", "batch": RowBatch})
// through the channel, at most `ahead` batches before the interface grants
// more (grant_stream_credit). While no credit is left the read waits, and a
// {"kind": "waiting"} record tells whether the interface is still there.
struct StreamSummary {
    std::uint64_t rows = 0;
    std::uint64_t fetch_ms = 0;
    bool stopped = false;  // stopped by the interface or because it went away
};

struct StreamRequest {
    std::string sql;
    db::sql::BindMap binds;
    LobMode lob = LobMode::Full;
    std::uint64_t batch = 1000;
    std::uint64_t ahead = 4;
    std::string stream_id;
};

inline constexpr const char* kCursorName = "tazlo_stream";
inline constexpr std::string_view kCursorPrefix = "declare tazlo_stream no scroll cursor for\n";
inline constexpr const char* kNulInText =
    "The statement holds a NUL character, which PostgreSQL cannot take: remove it and run the statement again.";
inline constexpr const char* kStreamStopped = "Fetch stopped; the rows already fetched are kept.";

Result<StreamSummary> stream_rows(db::conn::DbConn& conn, const StreamRequest& request, const lib::Channel& events);

// More batches for a running pass, or its stop. False when no pass has the id.
bool grant_stream_credit(const std::string& stream_id, std::uint64_t batches, bool stop);

// ---- statements and scripts ----

inline constexpr std::uint64_t kDefaultPageSize = 100;
inline constexpr std::uint64_t kMaxPageSize = 100000;
// The protocol counts a statement's parameters in 16 bits.
inline constexpr std::size_t kMaxParams = 65535;

// Absent: 100; 0 becomes 1; above 100000 becomes 100000.
std::uint64_t page_size_of(std::optional<std::uint64_t> asked);

// White space (Unicode) removed at both ends.
std::string trim(std::string_view text);
// Trailing semicolons and white space removed.
std::string finalize_statement(std::string_view text);
// The statements of a script, trimmed and finalized; pieces of only blanks
// and comments are dropped. A BEGIN ATOMIC body is never split.
std::vector<std::string> split_sql_statements(std::string_view script);
// INSERT, UPDATE, DELETE, MERGE, COPY, or a WITH that holds one of the first four.
bool changes_rows(std::string_view statement);

// One statement at a row offset: a query is paged, anything else runs as it
// stands and keeps the window of its rows. Keeps the connection's
// transaction flag for transaction-control statements.
Paged<QueryResult> run_statement(db::conn::DbConn& conn, const std::string& statement,
                                                   std::uint64_t offset, std::uint64_t page_size,
                                                   const db::sql::BindMap& binds, LobMode lob,
                                                   bool rerun = false);

// One statement by the extended protocol with `params` as the text values
// of $1, $2, ... (NULL when absent): the values never become SQL text, so
// they read the same under any standard_conforming_strings.
Paged<QueryResult> run_bound_statement(db::conn::DbConn& conn, const std::string& statement,
                                                        const std::vector<std::optional<std::string>>& params,
                                                        std::uint64_t page_size);

// Whether a statement may travel with its savepoint in one exchange: one
// statement that answers a count or a few rows (no COPY, no query to page,
// nothing that must run outside a transaction).
bool runs_in_one_exchange(std::string_view statement);

// "savepoint tazlo_statement", the statement and its release in one round
// trip. `savepoint` holds the savepoint's failure (the transaction had
// already failed; the statement did not run); otherwise `ran` is the
// statement's result or failure, and on a failure nothing was released.
struct SavepointedRun {
    std::optional<std::string> savepoint;
    Paged<QueryResult> ran = GridQueryError{};
};
SavepointedRun run_in_savepoint(db::conn::DbConn& conn, const std::string& statement, std::uint64_t page_size,
                                const db::sql::BindMap& binds, LobMode lob);
// Consecutive statements, each as run_in_savepoint runs it, all in one round
// trip (one sync at the end): after the first failure the server runs
// nothing more of the exchange, so the answer ends with the first run that
// failed. `ran` is called with each statement's index once its answer is read.
struct SavepointedStatement {
    const std::string* statement;
    const db::sql::BindMap* binds;
};
std::vector<SavepointedRun> run_in_savepoints(db::conn::DbConn& conn, const std::vector<SavepointedStatement>& statements,
                                              std::uint64_t page_size, LobMode lob,
                                              const std::function<void(std::size_t)>& ran = {});

// Statement `index` of a script, page `page`: titled "Result {index+1}".
Paged<QueryResult> execute_statement(db::conn::DbConn& conn, std::string_view text,
                                                       std::uint64_t index, std::uint64_t page,
                                                       std::uint64_t page_size, const db::sql::BindMap& binds,
                                                       bool rerun = false);

}  // namespace tazlo::db::query
