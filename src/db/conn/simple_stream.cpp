/*
 * Sends one text of SQL, which may hold several statements, through libpq's simple query call and
 * passes columns, rows and completions to the sink as they arrive, so a large result is never held
 * whole. The client lock is held from the first check to the end, including while the sink's
 * callbacks run. Replies are read until libpq has no more, even after a failure, because the
 * connection takes no new command before then. The first error is kept and returned in place of
 * the row count.
 */
#include <libpq-fe.h>

#include "db/conn/conn.h"
#include "db/conn/libpq_detail.h"

namespace tazlo::db::conn {

namespace {

using ResultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;


ClientError copy_refused() {
    ClientError e;
    e.text = kCopyRefused;
    return e;
}

}  // namespace

Outcome<std::uint64_t> DbConn::simple_stream(std::string_view sql, const ReplySink& sink) {
    return lib::runtime::block_in_place([&]() -> Outcome<std::uint64_t> {
        std::lock_guard lock(client_lock_);
        PGconn* conn = client_.get();
        if (!conn || PQstatus(conn) == CONNECTION_BAD) {
            ClientError e;
            e.kind = ClientError::Kind::Closed;
            e.text = "connection closed";
            return e;
        }
        // libpq takes the text as a C string, so a NUL byte inside it would silently cut off every
        // statement after it.
        if (auto refused = nul_refusal(sql)) return *refused;
        const std::string text(sql);
        if (!PQsendQuery(conn, text.c_str())) {
            auto e = detail::error_of_conn(conn);
            while (PGresult* r = PQgetResult(conn)) PQclear(r);
            return e;
        }
        // Must come after the send and before the first PQgetResult; otherwise libpq gathers each
        // result set in memory before giving it out.
        PQsetSingleRowMode(conn);
        std::uint64_t delivered = 0;
        std::optional<ClientError> error;
        bool in_set = false;  // between a row description and its completion
        while (PGresult* raw = PQgetResult(conn)) {
            ResultPtr res(raw, &PQclear);
            const ExecStatusType st = PQresultStatus(raw);
            switch (st) {
                case PGRES_SINGLE_TUPLE:
                case PGRES_TUPLES_OK: {
                    // A set of two rows arrives as three results: two of one row each, then an
                    // empty PGRES_TUPLES_OK that closes it. The flag announces the columns once,
                    // and a set without rows still announces them through that closing result.
                    if (!in_set) {
                        in_set = true;
                        if (sink.columns) sink.columns(detail::columns_of(raw));
                    }
                    for (int r = 0; r < PQntuples(raw); ++r) {
                        ++delivered;
                        if (sink.row) sink.row(detail::row_of(raw, r));
                    }
                    if (st == PGRES_TUPLES_OK) {
                        in_set = false;
                        if (sink.complete) sink.complete(PQcmdStatus(raw), detail::affected_of(raw));
                    }
                    break;
                }
                case PGRES_COMMAND_OK:
                    if (sink.complete) sink.complete(PQcmdStatus(raw), detail::affected_of(raw));
                    break;
                case PGRES_EMPTY_QUERY:
                    break;
                case PGRES_COPY_IN:
                    // Ending the copy with an error makes the server fail the
                    // statement; the reply then goes on to ReadyForQuery.
                    if (!error) error = copy_refused();
                    PQputCopyEnd(conn, "the client does not send COPY data");
                    break;
                case PGRES_COPY_OUT: {
                    if (!error) error = copy_refused();
                    char* buf = nullptr;
                    while (PQgetCopyData(conn, &buf, 0) > 0) PQfreemem(buf);
                    break;
                }
                case PGRES_COPY_BOTH: {
                    ClientError e = error.value_or(copy_refused());
                    // No way back to the query state: the session is given up.
                    client_.reset();
                    e.kind = ClientError::Kind::Closed;
                    return e;
                }
                default:
                    if (!error) error = detail::error_of_result(raw, conn);
                    break;
            }
            if (PQstatus(conn) == CONNECTION_BAD) break;
        }
        // A lost connection is reported as Closed whatever came first, but the text of an earlier
        // error is kept since it tells more.
        if (PQstatus(conn) == CONNECTION_BAD) {
            ClientError e = error ? *error : detail::error_of_conn(conn);
            e.kind = ClientError::Kind::Closed;
            return e;
        }
        if (error) return *error;
        return delivered;
    });
}

}  // namespace tazlo::db::conn
