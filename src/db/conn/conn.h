#pragma once
// The one PostgreSQL session handle of the program, its opening pipeline and
// the wording of database errors. Built on libpq; every blocking call made
// on a command-runtime worker runs inside the runtime's blocking section.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "connection/model/model.h"
#include "db/tls/tls.h"
#include "lib/result.h"
#include "lib/runtime.h"

struct pg_conn;
struct pg_cancel;

namespace tazlo::db::conn {

// ---- errors of the client ---------------------------------------------------

// The fields of a server ErrorResponse.
struct ServerError {
    std::string severity;
    std::string message;
    std::string sqlstate;
    std::optional<std::string> detail;
    std::optional<std::string> hint;
    std::optional<std::string> context;
    std::optional<int> position;  // 1-based character position, when the server gave one
};

struct ClientError {
    enum class Kind {
        Server,  // the server answered with an error
        Closed,  // the session's connection has ended
        Other,   // I/O, TLS, protocol, connect failures
    };
    Kind kind = Kind::Other;
    std::string text;                 // the client's own text (server errors: the message)
    std::vector<std::string> causes;  // underlying causes, outermost first
    std::optional<ServerError> server;
};

// Value or client error (what `simple` and friends answer).
template <class T>
using Outcome = Result<T, ClientError>;

// A commit asked for a transaction that had already failed: the database
// rolls such a transaction back.
inline constexpr const char* kCommitOfFailedTransaction =
    "The transaction had failed, so the database rolled it back instead of committing: nothing was "
    "committed. Run the statements again, then commit.";

// ---- results ----------------------------------------------------------------

using Row = std::vector<std::optional<std::string>>;

struct Column {
    std::string name;
    unsigned type_oid = 0;
    int type_mod = -1;  // the declared modifier (numeric's precision and scale), -1 when none
};

// One result of a reply: its row description (when it had one), its rows and
// its command completion.
struct ResultSet {
    bool described = false;  // a row description came
    std::vector<Column> columns;
    std::vector<Row> rows;
    std::string command_tag;           // "SELECT 3", "CREATE TABLE", ...
    std::optional<std::uint64_t> affected;  // the completion's row count (0 when it names none)
};

// The reply of a simple query, in order.
struct Reply {
    std::vector<ResultSet> sets;
};

struct TextRows {
    std::optional<std::uint64_t> affected;
    std::vector<std::string> columns;
    std::vector<Row> rows;
};

struct PgNotification {
    std::string channel;
    std::string payload;
    std::int32_t pid = 0;
};

// What a streamed query hands its caller, row by row.
struct RowSink {
    // Called once with the row description before the first row (also for no rows).
    std::function<void(const std::vector<Column>&)> columns;
    // Answer false to stop receiving; the rest of the reply is read and dropped.
    std::function<bool(Row&&)> row;
};

struct StreamEnd {
    std::string command_tag;
    std::optional<std::uint64_t> affected;
    std::uint64_t rows_delivered = 0;
    bool stopped = false;  // the sink asked to stop
};

// What a streamed simple query hands its caller, in the reply's order.
struct ReplySink {
    std::function<void(const std::vector<Column>&)> columns;  // each row description
    std::function<void(Row&&)> row;                           // each data row
    // Each command completion: its tag and row count.
    std::function<void(const std::string&, std::optional<std::uint64_t>)> complete;
};

// The answer to COPY with the client's data stream, which the program's
// queries never exchange.
inline constexpr const char* kCopyRefused =
    "COPY ... FROM STDIN and COPY ... TO STDOUT exchange their data with a client program, which this "
    "window is not: the copy was stopped. Copy from or to a file on the server instead (COPY ... FROM "
    "'/path' or TO '/path').";

// ---- the connect target ------------------------------------------------------

// The client library's settings for one connect.
struct ClientConfig {
    std::vector<std::string> hosts;      // network host names or socket folders
    std::vector<std::string> hostaddrs;  // numeric addresses
    std::vector<std::string> ports;      // decimal texts, one per host (or one for all)
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> dbname;
    std::optional<std::string> options;
    std::string application_name;
    std::optional<std::chrono::seconds> connect_timeout;
    bool keepalives = true;
    std::optional<std::chrono::seconds> keepalives_idle;
    tls::ClientMode ssl = tls::ClientMode::Prefer;
    // Other settings the connection text gave (keyword, value), passed on unchanged.
    std::vector<std::pair<std::string, std::string>> other;
};

struct Target {
    ClientConfig config;
    std::optional<std::string> root_cert;
    std::optional<std::string> client_cert;
    std::optional<std::string> client_key;
    tls::SslMode ssl_mode = tls::SslMode::Prefer;
};

struct Endpoint {
    std::string host;
    std::uint16_t port = 5432;
};

inline constexpr const char* kApplicationName = "Tazlo IDE for PostgreSQL";
inline constexpr std::uint16_t kDefaultPort = 5432;
inline constexpr std::chrono::seconds kDefaultConnectTimeout{30};
inline constexpr const char* kRouteAddress = "127.0.0.1";
inline constexpr std::size_t NOTICE_LIMIT = 200000;
// How long a cancel request may take before it is given up (the statement
// then runs on).
inline constexpr std::chrono::milliseconds kCancelDeadline{5000};

// The protocol ends a text at its first NUL character: a statement holding
// one would run only up to it, so it is refused before anything is sent.
inline constexpr const char* kNulInSql =
    "The SQL text holds a NUL character (U+0000), which cannot be sent to the server: the statement would end "
    "there. Remove the character, then run again.";
inline constexpr const char* kNulInValue =
    "A value to bind holds a NUL character (U+0000), which cannot be sent to the server. Remove the character, "
    "then run again.";

// The profile text trimmed, or none when absent or blank.
std::optional<std::string> text(const std::optional<std::string>& value);

Result<Target> target_of(const connection::model::Connection& profile);
Result<Endpoint> endpoint_of(const Target& target);
// True when the profile's tunnel or proxy is enabled with a non-blank host.
bool needs_route(const connection::model::Connection& profile);
// Connect time-out (30 s when none) times the number of hosts (at least 1), saturating.
std::chrono::seconds deadline_of(const Target& target);
// The target's configuration pointed at a local route port (host name kept for TLS).
ClientConfig routed_config(const ClientConfig& config, std::uint16_t local_port);
// Takes sslmode, sslrootcert, sslcert and sslkey out of a URI or keyword/value
// text; answers the remaining text and the taken pairs in order.
std::pair<std::string, std::vector<std::pair<std::string, std::string>>> take_ssl_parameters(
    std::string_view text);

// What a client program's output is to us: text we read (it is asked for
// UTF-8), or data in the program's own encoding (a dump file, whose
// encoding is the program's option).
enum class ProgramText { Own, Utf8 };

// The environment for the client programs (psql, pg_dump, ...), in order.
Result<std::vector<std::pair<std::string, std::string>>> libpq_environment(
    const connection::model::Connection& profile, const std::optional<std::string>& database,
    ProgramText output = ProgramText::Own);

// The local route port when the profile needs a route (none otherwise).
Result<std::optional<std::uint16_t>> route_port(const connection::model::Connection& profile,
                                                const Target& target);

// The answer of a pipelined statement after an earlier one failed.
inline constexpr const char* kNotRunInPipeline = "Not run: an earlier statement of the same exchange failed.";

// ---- free functions ------------------------------------------------------------

std::string describe_error(const ClientError& error);
bool is_connection_lost(const ClientError& error);
// The refusal of an SQL text or bound values holding a NUL character, if any.
std::optional<ClientError> nul_refusal(std::string_view sql,
                                       const std::vector<std::optional<std::string>>& params = {});
std::string explain_connect_error(const ClientError& error, const Target& target);
std::string identifier_of(std::string_view name);
// A string literal that reads the same whatever standard_conforming_strings is.
std::string literal_of(std::string_view value);

// An open libpq connection; closing it ends the session in order.
struct PgConnDeleter {
    void operator()(pg_conn* c) const;
};
using PgConnPtr = std::unique_ptr<pg_conn, PgConnDeleter>;

// Connects on a "pg-connect" thread and waits at most deadline_of(target).
Result<PgConnPtr> connect_within_deadline(Target target, std::shared_ptr<const tls::Connector> tls);
// The same with an explicit deadline (tests of the wait itself).
Result<PgConnPtr> connect_within(Target target, std::shared_ptr<const tls::Connector> tls,
                                 std::chrono::milliseconds deadline);

// Runs blocking work outside the scheduler's way (see lib::runtime::block_in_place).
template <class F>
auto outside_runtime(F&& f) -> std::invoke_result_t<F> {
    return lib::runtime::block_in_place(std::forward<F>(f));
}

// ---- COPY streams ------------------------------------------------------------------

class DbConn;

// The data of a COPY ... TO STDOUT. It holds the session's client lock from
// its start to its end: make and use it inside outside_runtime. While the
// server sends nothing it waits in short polls and looks at `stop`.
class CopyReader {
public:
    ~CopyReader();
    CopyReader(const CopyReader&) = delete;
    CopyReader& operator=(const CopyReader&) = delete;
    // Fills up to `cap` bytes: 0 is the end of the data; none when `stop`
    // was seen while waiting. A reader left before its end closes the session.
    Outcome<std::optional<std::size_t>> read(char* buf, std::size_t cap);

private:
    friend class DbConn;
    CopyReader(DbConn& owner, std::unique_lock<std::mutex> lock, const std::atomic<bool>* stop);
    DbConn& owner_;
    std::unique_lock<std::mutex> lock_;
    const std::atomic<bool>* stop_;
    char* piece_ = nullptr;  // a row not yet handed out whole
    std::size_t piece_len_ = 0, piece_off_ = 0;
    bool ended_ = false;  // the server's end came (result below)
    std::optional<ClientError> end_error_;
};

// The data of a COPY ... FROM STDIN, under the client lock like the reader.
// Leaving it unfinished tells the server the copy failed: the COPY ends with
// an error and the transaction is left failed.
class CopyWriter {
public:
    ~CopyWriter();
    CopyWriter(const CopyWriter&) = delete;
    CopyWriter& operator=(const CopyWriter&) = delete;
    // Sends all bytes; false when `stop` was seen while the server took none.
    Outcome<bool> write(const char* data, std::size_t n);
    // Ends the data and answers the rows the server reports as copied; none
    // when `stop` was set while the server did not answer (the session is
    // then closed).
    Outcome<std::optional<std::uint64_t>> finish();

private:
    friend class DbConn;
    CopyWriter(DbConn& owner, std::unique_lock<std::mutex> lock, const std::atomic<bool>* stop);
    void abandon();
    DbConn& owner_;
    std::unique_lock<std::mutex> lock_;
    const std::atomic<bool>* stop_;
    bool open_ = true;
};

// ---- the session handle ----------------------------------------------------------

class DbConn {
public:
    using Ptr = std::shared_ptr<DbConn>;

    // Opens a session from a profile: target, route, TLS, deadline, session
    // settings, the profile's initial SQL.
    static Result<Ptr> open(const connection::model::Connection& profile);
    // Wraps a connected client (the settings are not applied).
    static Ptr adopt(PgConnPtr client, std::shared_ptr<const tls::Connector> tls);

    ~DbConn();
    DbConn(const DbConn&) = delete;
    DbConn& operator=(const DbConn&) = delete;

    // Runs the text by the simple-query protocol; rows are dropped.
    Status batch(std::string_view sql);
    Outcome<Reply> simple(std::string_view sql);
    Result<TextRows> rows(std::string_view sql);
    Result<std::optional<std::string>> scalar(std::string_view sql);
    // One statement by the extended protocol with text parameters (NULL when absent).
    Outcome<ResultSet> query(std::string_view sql, const std::vector<std::optional<std::string>>& params);
    // One statement by the extended protocol whose one parameter ($1) is
    // the bytes as a binary bytea value.
    Outcome<ResultSet> query_with_bytes(std::string_view sql, std::string_view bytes);
    // One statement in single-row mode: rows go to the sink as they arrive
    // (as the types' binary forms with `binary_results`).
    Outcome<StreamEnd> stream(std::string_view sql, const std::vector<std::optional<std::string>>& params,
                              const RowSink& sink, bool binary_results = false);
    // The text by the simple-query protocol in single-row mode: each row
    // reaches the sink as it arrives and only what the sink keeps stays in
    // memory. COPY with the client is ended and answered with kCopyRefused.
    // Answers the number of data rows received.
    Outcome<std::uint64_t> simple_stream(std::string_view sql, const ReplySink& sink);
    // Starts a COPY ... TO STDOUT / FROM STDIN statement and hands its data
    // stream over (see CopyReader, CopyWriter); `stop` may be null. No
    // stream (null) when `stop` was set before the server began the COPY:
    // the session is then closed.
    Outcome<std::unique_ptr<CopyReader>> copy_out(std::string_view sql, const std::atomic<bool>* stop = nullptr);
    Outcome<std::unique_ptr<CopyWriter>> copy_in(std::string_view sql, const std::atomic<bool>* stop = nullptr);
    // The statements in one round trip (pipeline mode, one sync at the
    // end), each by the extended protocol, so each must be one statement.
    // One answer per statement; after a failure the later ones are not run
    // and answer kNotRunInPipeline. `answered`, when given, is called with
    // each statement's index as soon as its answer has been read (notices
    // taken then belong to that statement).
    std::vector<Outcome<ResultSet>> pipeline(const std::vector<std::string>& statements,
                                             const std::function<void(std::size_t)>& answered = {});
    // (column name, type name) of a statement, prepared but not run.
    Result<std::vector<std::pair<std::string, std::string>>> describe(std::string_view sql);

    // From any thread, without the client lock. Gives up after `deadline`
    // (a server that accepts the request but never answers it); at most one
    // request of a session is under way at a time.
    Status cancel(std::chrono::milliseconds deadline = kCancelDeadline);
    // A cancel request is still on its way (also one cancel gave up on).
    bool cancel_under_way();
    Status is_alive();
    bool is_closed();
    // (open, aborted), from the protocol's transaction status; (false, false)
    // without a look when transaction_open is clear.
    std::pair<bool, bool> transaction_state();
    // (open, aborted) as the protocol last reported it, whatever the flag.
    std::pair<bool, bool> protocol_transaction_state();

    // The server's own error text (severity, message, SQLSTATE) when it
    // ended the session between statements (a FATAL or PANIC notice).
    std::optional<std::string> ending_error();

    std::vector<std::string> take_notices();
    // While set, each notice (but the one that ends the session) goes first
    // to the tap as (severity in English, message, detail); one the tap
    // answers true to is not kept. The tap runs on the thread that holds the
    // client lock, under the notice list's own lock: it must not call back
    // into the session. An empty tap clears it.
    using NoticeTap = std::function<bool(std::string_view severity, std::string_view message,
                                         std::string_view detail)>;
    void set_notice_tap(NoticeTap tap);
    std::optional<std::string> take_notice_containing(std::string_view text);

    Result<std::vector<PgNotification>> wait_notifications(std::chrono::milliseconds d);
    Result<std::vector<PgNotification>> wait_notifications_here(std::chrono::milliseconds d);

    // A literal escaped for this session (its encoding and string settings).
    Result<std::string> escape_literal(std::string_view value);

    // Runs f(pg_conn*) under the client lock, outside the scheduler's way
    // (COPY and other exchanges the operations above do not cover).
    template <class F>
    auto with_client(F&& f) -> std::invoke_result_t<F, pg_conn*> {
        return lib::runtime::block_in_place([&] {
            std::lock_guard lock(client_lock_);
            return std::forward<F>(f)(client_.get());
        });
    }

    // The server process of this session and the server's version number.
    int backend_pid() const { return backend_pid_; }
    int server_version() const { return server_version_; }
    const std::shared_ptr<const tls::Connector>& tls() const { return tls_; }

    // Ends the session now (also done when the last holder lets go).
    void close();

    // Set while a transaction may be open; kept by the statement runners.
    std::atomic<bool> transaction_open{false};
    // Auto-commit of the session: set from the session settings at open.
    bool auto_commit = true;

private:
    friend class CopyReader;
    friend class CopyWriter;
    struct Notices;
    DbConn(PgConnPtr client, std::shared_ptr<const tls::Connector> tls);
    Outcome<Reply> simple_locked(std::string_view sql);

    std::mutex client_lock_;
    PgConnPtr client_;
    struct CancelToken;
    std::mutex cancel_lock_;
    std::shared_ptr<CancelToken> cancel_token_;
    std::shared_ptr<const tls::Connector> tls_;
    std::shared_ptr<Notices> notices_;
    int backend_pid_ = 0;
    int server_version_ = 0;
};

}  // namespace tazlo::db::conn
