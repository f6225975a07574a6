// COPY data streams with the client: rows to the caller's buffer, bytes
// from the caller to the server. The socket is polled in short steps so a
// stop flag is seen even while the server sends or takes nothing.
#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "db/conn/conn.h"
#include "db/conn/libpq_detail.h"

namespace tazlo::db::conn {

namespace {

using ResultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;
constexpr int kPollMs = 100;

bool stopped(const std::atomic<bool>* stop) { return stop && stop->load(); }

ClientError closed_error() {
    ClientError e;
    e.kind = ClientError::Kind::Closed;
    e.text = "connection closed";
    return e;
}

// One poll step on the session's socket; false on a socket failure.
bool poll_once(PGconn* conn, short events) {
    pollfd p{PQsocket(conn), events, 0};
    if (p.fd < 0) return false;
    int r = ::poll(&p, 1, kPollMs);
    return r >= 0 || errno == EINTR;
}

// Reads the results that end a statement; the first error wins.
Outcome<std::uint64_t> end_of_statement(PGconn* conn) {
    std::optional<ClientError> error;
    std::uint64_t rows = 0;
    while (PGresult* raw = PQgetResult(conn)) {
        ResultPtr res(raw, &PQclear);
        ExecStatusType st = PQresultStatus(raw);
        if (st == PGRES_COMMAND_OK) {
            rows = detail::affected_of(raw).value_or(0);
        } else if (st == PGRES_COPY_IN) {
            // Still waiting for data (a caller left early): end it as failed.
            PQputCopyEnd(conn, "the client stopped sending");
        } else if (st == PGRES_COPY_OUT || st == PGRES_COPY_BOTH) {
            if (!error) error = closed_error();
            return *error;
        } else if (!error) {
            error = detail::error_of_result(raw, conn);
        }
        if (PQstatus(conn) == CONNECTION_BAD) break;
    }
    if (PQstatus(conn) == CONNECTION_BAD) {
        ClientError e = error ? *error : detail::error_of_conn(conn);
        e.kind = ClientError::Kind::Closed;
        return e;
    }
    if (error) return *error;
    return rows;
}

// Sends the statement and waits for the COPY to begin; any other answer is
// read to its end and given back as the failure. False: `stop` was set
// while the server had not answered (a lock wait, a slow query).
Outcome<bool> start_copy(PGconn* conn, std::string_view sql, ExecStatusType want, const std::atomic<bool>* stop) {
    if (!conn || PQstatus(conn) == CONNECTION_BAD) return closed_error();
    if (sql.find('\0') != std::string_view::npos) {
        // The client library would send only the text before it.
        ClientError e;
        e.text = "The statement holds a NUL character.";
        return e;
    }
    const std::string text(sql);
    if (!PQsendQuery(conn, text.c_str())) {
        auto e = detail::error_of_conn(conn);
        while (PGresult* r = PQgetResult(conn)) PQclear(r);
        return e;
    }
    auto next_result = [&]() -> Outcome<PGresult*> {
        for (;;) {
            if (!PQconsumeInput(conn)) return detail::error_of_conn(conn);
            if (!PQisBusy(conn)) break;
            if (stopped(stop)) return static_cast<PGresult*>(nullptr);
            if (!poll_once(conn, POLLIN)) return detail::error_of_conn(conn);
        }
        PGresult* raw = PQgetResult(conn);
        if (!raw) return detail::error_of_conn(conn);
        return raw;
    };
    auto first = next_result();
    if (!first) return first.error();
    if (!*first) return false;
    ResultPtr res(*first, &PQclear);
    ExecStatusType st = PQresultStatus(res.get());
    // Statements before the COPY in the same text (a savepoint) answer first.
    while (st == PGRES_COMMAND_OK) {
        auto more = next_result();
        if (!more) {
            ClientError e;
            e.text = "The statement is not a COPY of the expected direction.";
            return e;
        }
        if (!*more) return false;
        res.reset(*more);
        st = PQresultStatus(res.get());
    }
    PGresult* raw = res.get();
    if (st == want) return true;
    std::optional<ClientError> error;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_COPY_IN && st != PGRES_COPY_OUT)
        error = detail::error_of_result(raw, conn);
    if (st == PGRES_COPY_IN) PQputCopyEnd(conn, "this is not the expected COPY direction");
    if (st == PGRES_COPY_OUT) {
        char* buf = nullptr;
        while (PQgetCopyData(conn, &buf, 0) > 0) PQfreemem(buf);
    }
    auto rest = end_of_statement(conn);
    if (error) return *error;
    if (!rest) return rest.error();
    ClientError e;
    e.text = "The statement is not a COPY of the expected direction.";
    return e;
}

}  // namespace

Outcome<std::unique_ptr<CopyReader>> DbConn::copy_out(std::string_view sql, const std::atomic<bool>* stop) {
    std::unique_lock lock(client_lock_);
    auto started = start_copy(client_.get(), sql, PGRES_COPY_OUT, stop);
    if (!started) return started.error();
    if (!started.value()) {
        client_.reset();  // the statement runs on: the session is given up
        return std::unique_ptr<CopyReader>();
    }
    return std::unique_ptr<CopyReader>(new CopyReader(*this, std::move(lock), stop));
}

Outcome<std::unique_ptr<CopyWriter>> DbConn::copy_in(std::string_view sql, const std::atomic<bool>* stop) {
    std::unique_lock lock(client_lock_);
    auto started = start_copy(client_.get(), sql, PGRES_COPY_IN, stop);
    if (!started) return started.error();
    if (!started.value()) {
        client_.reset();
        return std::unique_ptr<CopyWriter>();
    }
    // Non-blocking sends: a server that takes nothing must not hold us.
    PQsetnonblocking(client_.get(), 1);
    return std::unique_ptr<CopyWriter>(new CopyWriter(*this, std::move(lock), stop));
}

// ---- reader -------------------------------------------------------------------------

CopyReader::CopyReader(DbConn& owner, std::unique_lock<std::mutex> lock, const std::atomic<bool>* stop)
    : owner_(owner), lock_(std::move(lock)), stop_(stop) {}

CopyReader::~CopyReader() {
    if (piece_) PQfreemem(piece_);
    // Rows still on their way cannot be skipped without reading them all:
    // the session is given up instead.
    if (!ended_) owner_.client_.reset();
}

Outcome<std::optional<std::size_t>> CopyReader::read(char* buf, std::size_t cap) {
    std::size_t n = 0;
    auto take_piece = [&] {
        std::size_t k = std::min(cap - n, piece_len_ - piece_off_);
        std::memcpy(buf + n, piece_ + piece_off_, k);
        n += k;
        piece_off_ += k;
        if (piece_off_ == piece_len_) {
            PQfreemem(piece_);
            piece_ = nullptr;
        }
    };
    if (piece_) take_piece();
    PGconn* conn = owner_.client_.get();
    while (n < cap && !ended_) {
        if (!conn) return closed_error();
        char* row = nullptr;
        int got = PQgetCopyData(conn, &row, 1);
        if (got > 0) {
            piece_ = row;
            piece_len_ = std::size_t(got);
            piece_off_ = 0;
            take_piece();
        } else if (got == 0) {
            if (n > 0) break;  // hand out what came
            if (stopped(stop_)) return std::optional<std::size_t>{};
            if (!poll_once(conn, POLLIN) || !PQconsumeInput(conn)) return detail::error_of_conn(conn);
        } else if (got == -1) {
            ended_ = true;
            auto end = end_of_statement(conn);
            if (!end) end_error_ = end.error();
        } else {
            ended_ = true;
            return detail::error_of_conn(conn);
        }
    }
    if (n == 0 && end_error_) return *end_error_;
    return std::optional<std::size_t>(n);
}

// ---- writer -------------------------------------------------------------------------

CopyWriter::CopyWriter(DbConn& owner, std::unique_lock<std::mutex> lock, const std::atomic<bool>* stop)
    : owner_(owner), lock_(std::move(lock)), stop_(stop) {}

CopyWriter::~CopyWriter() {
    if (open_) abandon();
}

Outcome<bool> CopyWriter::write(const char* data, std::size_t n) {
    PGconn* conn = owner_.client_.get();
    if (!conn) return closed_error();
    while (n > 0) {
        // libpq takes at most an int's worth at once.
        int piece = int(std::min<std::size_t>(n, 1u << 30));
        int r = PQputCopyData(conn, data, piece);
        if (r < 0) return detail::error_of_conn(conn);
        if (r == 0) {
            if (stopped(stop_)) return false;
            if (!poll_once(conn, POLLOUT | POLLIN) || !PQconsumeInput(conn)) return detail::error_of_conn(conn);
            continue;
        }
        data += piece;
        n -= std::size_t(piece);
    }
    // Push the queued bytes out; a server that reads nothing keeps us here
    // only until the flag is set.
    for (;;) {
        int f = PQflush(conn);
        if (f == 0) break;
        if (f < 0) return detail::error_of_conn(conn);
        if (stopped(stop_)) return false;
        if (!poll_once(conn, POLLOUT | POLLIN) || !PQconsumeInput(conn)) return detail::error_of_conn(conn);
    }
    return true;
}

Outcome<std::optional<std::uint64_t>> CopyWriter::finish() {
    open_ = false;
    PGconn* conn = owner_.client_.get();
    if (!conn) return closed_error();
    // A server that takes or answers nothing holds us only until the flag.
    auto give_up = [&]() -> Outcome<std::optional<std::uint64_t>> {
        // closing the socket alone leaves the server working through what it holds
        (void)owner_.cancel(std::chrono::seconds(2));
        owner_.client_.reset();
        return std::optional<std::uint64_t>{};
    };
    int r;
    while ((r = PQputCopyEnd(conn, nullptr)) == 0) {
        if (stopped(stop_)) return give_up();
        poll_once(conn, POLLOUT);
    }
    if (r < 0) {
        PQsetnonblocking(conn, 0);
        return detail::error_of_conn(conn);
    }
    for (;;) {
        int f = PQflush(conn);
        if (f == 0) break;
        if (f < 0) {
            PQsetnonblocking(conn, 0);
            return detail::error_of_conn(conn);
        }
        if (stopped(stop_)) return give_up();
        poll_once(conn, POLLOUT | POLLIN);
        PQconsumeInput(conn);
    }
    PQsetnonblocking(conn, 0);
    for (;;) {
        if (!PQconsumeInput(conn)) return detail::error_of_conn(conn);
        if (!PQisBusy(conn)) break;
        if (stopped(stop_)) return give_up();
        poll_once(conn, POLLIN);
    }
    auto rows = end_of_statement(conn);
    if (!rows) return rows.error();
    return std::optional<std::uint64_t>(rows.value());
}

void CopyWriter::abandon() {
    open_ = false;
    PGconn* conn = owner_.client_.get();
    if (!conn) return;
    // The server works through the rows it already holds before it reads the
    // end of the copy, keeping its locks all that time (a slow trigger makes
    // that minutes): a cancel request stops it at once.
    (void)owner_.cancel(std::chrono::seconds(2));
    using clock = std::chrono::steady_clock;
    // A server that does not answer within this time is given up.
    const auto deadline = clock::now() + std::chrono::seconds(5);
    int r;
    while ((r = PQputCopyEnd(conn, "the copy was stopped")) == 0 && clock::now() < deadline)
        poll_once(conn, POLLOUT);
    while (r > 0 && PQflush(conn) == 1 && clock::now() < deadline) {
        poll_once(conn, POLLOUT | POLLIN);
        PQconsumeInput(conn);
    }
    bool answered = false;
    while (r > 0 && clock::now() < deadline) {
        if (!PQconsumeInput(conn)) break;
        if (!PQisBusy(conn)) {
            answered = true;
            break;
        }
        poll_once(conn, POLLIN);
    }
    PQsetnonblocking(conn, 0);
    if (answered) {
        while (PGresult* res = PQgetResult(conn)) PQclear(res);
    } else {
        owner_.client_.reset();
    }
}

}  // namespace tazlo::db::conn
