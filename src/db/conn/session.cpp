/*
 * Runs one PostgreSQL session over a libpq connection. Each statement method takes the client lock
 * for its whole exchange, sends, and reads every result until libpq returns null, so that the next
 * statement finds the connection idle. Cancelling has its own lock and handle, since it must get
 * through while a statement holds the client lock. Notices arrive through a receiver that libpq
 * calls during reads, and they are kept under a third lock, which may be taken while the client
 * lock is held but not the other way round. The detail functions at the end convert results for
 * this code and for the pipeline.
 */
#include <fmt/format.h>
#include <libpq-fe.h>
#include <poll.h>
#include <pthread.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <system_error>
#include <thread>

#include "db/conn/conn.h"
#include "db/conn/libpq_detail.h"
#include "lib/utf8.h"

namespace tazlo::db::conn {

using lib::runtime::block_in_place;

// Filled by the notice receiver on whichever thread is reading from the connection, hence a lock
// of its own. The tap is called with that lock held, so it must not call back into methods that
// use the notices, such as take_notices or ending_error: the mutex is not recursive.
struct DbConn::Notices {
    std::mutex m;
    std::deque<std::string> texts;
    std::optional<std::string> ending;  // the FATAL or PANIC that ended the session
    DbConn::NoticeTap tap;
};

// Shared by the session and a running cancel thread; the last holder frees the handle. Closing the
// session therefore cannot pull it away from a request that is still being sent.
struct DbConn::CancelToken {
    pg_cancel* raw = nullptr;
    std::atomic<bool> busy{false};  // a request is under way
    ~CancelToken() {
        if (raw) PQfreeCancel(raw);
    }
};

namespace {


using ResultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;

// Finishes a COPY the caller did not ask to stream: the program's simple
// queries do not exchange COPY data.
void refuse_copy(PGconn* conn, ExecStatusType status) {
    if (status == PGRES_COPY_IN) {
        // Ending with a message makes the server fail the COPY, and the caller's loop then reads
        // that failure as an ordinary error result.
        PQputCopyEnd(conn, "COPY FROM STDIN is not available here.");
    } else if (status == PGRES_COPY_OUT) {
        // The rows are read and thrown away, because libpq gives no further result before the copy
        // data is through. The statement itself still ends as a normal command.
        char* buf = nullptr;
        while (PQgetCopyData(conn, &buf, 0) > 0) PQfreemem(buf);
    }
}

// Reads every result of a sent query; keeps the first error.
Outcome<Reply> collect(PGconn* conn) {
    Reply reply;
    std::optional<ClientError> error;
    // One text may hold several statements, each with its own result: an insert followed by a
    // select gives two sets. Reading goes on after an error as well, since the connection takes no
    // new statement before the null.
    while (PGresult* raw = PQgetResult(conn)) {
        ResultPtr res(raw, &PQclear);
        ExecStatusType st = PQresultStatus(raw);
        switch (st) {
            case PGRES_TUPLES_OK:
            case PGRES_SINGLE_TUPLE: {
                ResultSet set;
                set.described = true;
                set.columns = detail::columns_of(raw);
                int n = PQntuples(raw);
                set.rows.reserve(static_cast<std::size_t>(n));
                for (int r = 0; r < n; ++r) set.rows.push_back(detail::row_of(raw, r));
                set.command_tag = PQcmdStatus(raw);
                set.affected = detail::affected_of(raw);
                reply.sets.push_back(std::move(set));
                break;
            }
            case PGRES_COMMAND_OK: {
                ResultSet set;
                set.command_tag = PQcmdStatus(raw);
                set.affected = detail::affected_of(raw);
                reply.sets.push_back(std::move(set));
                break;
            }
            // Adds no set, so a text with only blanks or comments gives an empty reply; query
            // tests for that before it takes the last set.
            case PGRES_EMPTY_QUERY: break;
            case PGRES_COPY_IN:
            case PGRES_COPY_OUT:
                refuse_copy(conn, st);
                break;
            case PGRES_COPY_BOTH:
                if (!error) {
                    ClientError e;
                    e.text = "COPY BOTH is not available here.";
                    error = e;
                }
                return *error;
            default:
                if (!error) error = detail::error_of_result(raw, conn);
                break;
        }
        if (PQstatus(conn) == CONNECTION_BAD) break;
    }
    // One failed statement turns the whole reply into its error, and the sets read before it are
    // dropped. The server's error goes before the connection's text, since it tells more.
    if (error) return *error;
    if (PQstatus(conn) == CONNECTION_BAD) return detail::error_of_conn(conn);
    return reply;
}

}  // namespace

DbConn::DbConn(PgConnPtr client, std::shared_ptr<const tls::Connector> tls)
    : client_(std::move(client)), tls_(std::move(tls)), notices_(std::make_shared<Notices>()) {
    // A null client still gives a valid object: the methods treat it as a closed session.
    if (client_) {
        // Without a cancel handle the token stays null, and cancel then reports a closed
        // connection.
        if (pg_cancel* raw = PQgetCancel(client_.get())) {
            cancel_token_ = std::make_shared<CancelToken>();
            cancel_token_->raw = raw;
        }
        backend_pid_ = PQbackendPID(client_.get());
        server_version_ = PQserverVersion(client_.get());
        // The hook holds the list through this handle, which outlives the client.
        PQsetNoticeReceiver(
            client_.get(),
            [](void* arg, const PGresult* res) {
                // libpq calls this from inside its reading functions, so the client lock is
                // usually held at this point. Nothing in here may use the connection.
                auto* n = static_cast<Notices*>(arg);
                const char* sev = PQresultErrorField(res, PG_DIAG_SEVERITY);
                const char* msg = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
                std::string text = lib::utf8_lossy(fmt::format("{}: {}", sev ? sev : "NOTICE", msg ? msg : ""));
                // A session the server ends between statements hears why as
                // a notice; the client's own text says less.
                const char* plain = PQresultErrorField(res, PG_DIAG_SEVERITY_NONLOCALIZED);
                // The severity used for the text above may be translated to the server's language;
                // the nonlocalized field is safe to compare. Servers that do not send it give null
                // and never count as ending the session.
                const bool ending = plain && (std::strcmp(plain, "FATAL") == 0 || std::strcmp(plain, "PANIC") == 0);
                std::lock_guard lock(n->m);
                if (n->tap && !ending) {
                    const char* detail = PQresultErrorField(res, PG_DIAG_MESSAGE_DETAIL);
                    // A tap that returns true has taken the notice, and it is not stored. Messages
                    // that end the session never go to the tap.
                    if (n->tap(plain ? plain : "", msg ? msg : "", detail ? detail : "")) return;
                }
                // Only the first fatal message is kept, as it names the cause. There is no
                // connection to pass here, so the error is built from the result alone.
                if (ending && !n->ending) n->ending = describe_error(detail::error_of_result(res, nullptr));
                // Once the list is full, new notices are dropped until someone takes the old ones;
                // this bounds the memory of a session nobody reads.
                if (n->texts.size() < NOTICE_LIMIT) n->texts.push_back(std::move(text));
            },
            notices_.get());
    }
}

DbConn::Ptr DbConn::adopt(PgConnPtr client, std::shared_ptr<const tls::Connector> tls) {
    return Ptr(new DbConn(std::move(client), std::move(tls)));
}

DbConn::~DbConn() { close(); }

// Waits for a running statement, because freeing the client needs its lock. May be called more
// than once: the destructor calls it again, and resetting an empty handle does nothing. Afterwards
// the methods see a null client and report a closed session.
void DbConn::close() {
    {
        std::lock_guard lock(cancel_lock_);
        cancel_token_.reset();  // a request under way keeps its own hold
    }
    block_in_place([&] {
        std::lock_guard lock(client_lock_);
        client_.reset();
    });
}

// The caller must hold the client lock. Several statements in one text are allowed here, as this
// uses the simple query protocol; the methods with parameters take one statement only.
Outcome<Reply> DbConn::simple_locked(std::string_view sql) {
    PGconn* conn = client_.get();
    if (!conn || PQstatus(conn) == CONNECTION_BAD) {
        ClientError e;
        e.kind = ClientError::Kind::Closed;
        e.text = "connection closed";
        return e;
    }
    if (auto refused = nul_refusal(sql)) return *refused;
    // The view need not end in a NUL, which libpq requires, so the text is copied.
    std::string text(sql);
    if (!PQsendQuery(conn, text.c_str())) {
        auto e = detail::error_of_conn(conn);
        // Drain whatever the failed send left.
        while (PGresult* r = PQgetResult(conn)) PQclear(r);
        return e;
    }
    return collect(conn);
}

Outcome<Reply> DbConn::simple(std::string_view sql) {
    return block_in_place([&] {
        std::lock_guard lock(client_lock_);
        return simple_locked(sql);
    });
}

Status DbConn::batch(std::string_view sql) {
    auto r = simple(sql);
    if (!r) return fail(describe_error(r.error()));
    return {};
}

// Joins the rows of all sets under the columns of the first set that has any. Rows of another
// width are left out: "select 1, 2; select 3" gives two columns and one row. The row count is that
// of the last set.
Result<TextRows> DbConn::rows(std::string_view sql) {
    auto r = simple(sql);
    if (!r) return fail(describe_error(r.error()));
    TextRows out;
    bool described = false;
    for (auto& set : r->sets) {
        if (set.described) {
            if (!described) {
                described = true;
                for (auto& c : set.columns) out.columns.push_back(c.name);
            }
            for (auto& row : set.rows)
                if (row.size() == out.columns.size()) out.rows.push_back(std::move(row));
        }
        if (set.affected) out.affected = set.affected;
    }
    return out;
}

Result<std::optional<std::string>> DbConn::scalar(std::string_view sql) {
    TAZLO_TRY(auto r, rows(sql));
    // No row, a row without columns and an SQL NULL all give an empty value; the caller cannot
    // tell them apart.
    if (r.rows.empty() || r.rows.front().empty()) return std::optional<std::string>{};
    return std::move(r.rows.front().front());
}

namespace {
// Holds pointers into the caller's strings, so the parameters must stay alive and unchanged until
// the send returns. An absent value becomes a null pointer, which libpq sends as SQL NULL, while
// an empty string keeps a valid pointer and stays an empty string.
struct ParamArrays {
    std::vector<const char*> values;
    std::vector<int> lengths;
    explicit ParamArrays(const std::vector<std::optional<std::string>>& params) {
        for (const auto& p : params) {
            values.push_back(p ? p->c_str() : nullptr);
            lengths.push_back(p ? static_cast<int>(p->size()) : 0);
        }
    }
};
// Sends one statement with bound text parameters; the error when it could
// not be sent (anything already queued is drained).
std::optional<ClientError> send_with_params(PGconn* conn, std::string_view sql,
                                            const std::vector<std::optional<std::string>>& params,
                                            bool binary_results = false) {
    // Text parameters are read up to their first NUL whatever length is given, so they have to be
    // checked before sending.
    if (auto refused = nul_refusal(sql, params)) return refused;
    ParamArrays a(params);
    std::string text(sql);
    if (PQsendQueryParams(conn, text.c_str(), static_cast<int>(params.size()), nullptr, a.values.data(),
                          a.lengths.data(), nullptr, binary_results ? 1 : 0))
        return std::nullopt;
    auto e = detail::error_of_conn(conn);
    while (PGresult* r = PQgetResult(conn)) PQclear(r);
    return e;
}

}  // namespace

// Parameter types are left to the server to infer. Only the last set is returned, and a statement
// that produces none gives an empty ResultSet.
Outcome<ResultSet> DbConn::query(std::string_view sql, const std::vector<std::optional<std::string>>& params) {
    return block_in_place([&]() -> Outcome<ResultSet> {
        std::lock_guard lock(client_lock_);
        PGconn* conn = client_.get();
        if (!conn || PQstatus(conn) == CONNECTION_BAD) return detail::error_of_conn(conn);
        if (auto e = send_with_params(conn, sql, params)) return *e;
        auto reply = collect(conn);
        if (!reply) return reply.error();
        if (reply->sets.empty()) return ResultSet{};
        return std::move(reply->sets.back());
    });
}

Outcome<ResultSet> DbConn::query_with_bytes(std::string_view sql, std::string_view bytes) {
    return block_in_place([&]() -> Outcome<ResultSet> {
        std::lock_guard lock(client_lock_);
        PGconn* conn = client_.get();
        if (!conn || PQstatus(conn) == CONNECTION_BAD) return detail::error_of_conn(conn);
        const std::string text(sql);
        const Oid type = 17;  // bytea
        const char* value = bytes.data();
        const int length = static_cast<int>(bytes.size());
        // Binary format sends the bytes as they are, so they need no escaping and may contain
        // NULs. The results still come back as text.
        const int format = 1;
        if (!PQsendQueryParams(conn, text.c_str(), 1, &type, &value, &length, &format, 0)) {
            auto e = detail::error_of_conn(conn);
            while (PGresult* r = PQgetResult(conn)) PQclear(r);
            return e;
        }
        auto reply = collect(conn);
        if (!reply) return reply.error();
        if (reply->sets.empty()) return ResultSet{};
        return std::move(reply->sets.back());
    });
}

// Hands rows to the sink one at a time instead of holding the whole result in memory. The sink
// runs with the client lock held, so its speed sets how long other statements on this session
// wait.
Outcome<StreamEnd> DbConn::stream(std::string_view sql, const std::vector<std::optional<std::string>>& params,
                                  const RowSink& sink, bool binary_results) {
    return block_in_place([&]() -> Outcome<StreamEnd> {
        std::lock_guard lock(client_lock_);
        PGconn* conn = client_.get();
        if (!conn || PQstatus(conn) == CONNECTION_BAD) return detail::error_of_conn(conn);
        if (auto e = send_with_params(conn, sql, params, binary_results)) return *e;
        // Must come directly after the send and before the first result is read; libpq refuses the
        // mode later. Each row then arrives as a result of its own, followed by an empty one that
        // carries the command tag.
        PQsetSingleRowMode(conn);
        StreamEnd end;
        std::optional<ClientError> error;
        bool described = false;
        while (PGresult* raw = PQgetResult(conn)) {
            ResultPtr res(raw, &PQclear);
            ExecStatusType st = PQresultStatus(raw);
            if (st == PGRES_SINGLE_TUPLE || st == PGRES_TUPLES_OK) {
                if (!described) {
                    // The columns are announced once, before the first row. An empty result
                    // announces them too, because its closing result describes them.
                    described = true;
                    if (sink.columns) sink.columns(detail::columns_of(raw));
                }
                if (st == PGRES_TUPLES_OK) {
                    end.command_tag = PQcmdStatus(raw);
                    end.affected = detail::affected_of(raw);
                }
                // After a stop the rest is read and dropped: cancelling would
                // abort an open transaction.
                for (int r = 0; r < PQntuples(raw) && !end.stopped; ++r) {
                    // Counts the row on which the sink stops as well. If it returns false on the
                    // third of 100 rows, rows_delivered is 3 while affected, read from the command
                    // tag, is 100.
                    ++end.rows_delivered;
                    if (sink.row && !sink.row(detail::row_of(raw, r))) end.stopped = true;
                }
            } else if (st == PGRES_COMMAND_OK) {
                end.command_tag = PQcmdStatus(raw);
                end.affected = detail::affected_of(raw);
            } else if (st == PGRES_COPY_IN || st == PGRES_COPY_OUT) {
                refuse_copy(conn, st);
            } else if (st != PGRES_EMPTY_QUERY) {
                if (!error) error = detail::error_of_result(raw, conn);
            }
            if (PQstatus(conn) == CONNECTION_BAD) break;
        }
        if (error) return *error;
        if (PQstatus(conn) == CONNECTION_BAD) return detail::error_of_conn(conn);
        return end;
    });
}

// Finds a statement's result columns without running it: the server only parses and describes it.
// A second query then turns the type ids into names.
Result<std::vector<std::pair<std::string, std::string>>> DbConn::describe(std::string_view sql) {
    return block_in_place([&]() -> Result<std::vector<std::pair<std::string, std::string>>> {
        std::lock_guard lock(client_lock_);
        PGconn* conn = client_.get();
        if (!conn || PQstatus(conn) == CONNECTION_BAD) return fail(describe_error(detail::error_of_conn(conn)));
        if (auto refused = nul_refusal(sql)) return fail(describe_error(*refused));
        std::string text(sql);
        // The empty name is the unnamed statement, which the next one replaces, so nothing has to
        // be cleaned up afterwards.
        ResultPtr prep(PQprepare(conn, "", text.c_str(), 0, nullptr), &PQclear);
        if (!prep || PQresultStatus(prep.get()) != PGRES_COMMAND_OK)
            return fail(describe_error(prep ? detail::error_of_result(prep.get(), conn) : detail::error_of_conn(conn)));
        ResultPtr desc(PQdescribePrepared(conn, ""), &PQclear);
        if (!desc || PQresultStatus(desc.get()) != PGRES_COMMAND_OK)
            return fail(describe_error(desc ? detail::error_of_result(desc.get(), conn) : detail::error_of_conn(conn)));
        auto cols = detail::columns_of(desc.get());
        std::vector<std::pair<std::string, std::string>> out;
        // A statement that returns no rows, such as a plain update, has no columns; this also
        // avoids asking for an empty list of types.
        if (cols.empty()) return out;
        // Each type is asked for once. Columns of type int4, text and int4 have the ids 23, 25 and
        // 23, which gives the array text {23,25}.
        std::set<unsigned> oids;
        for (auto& c : cols) oids.insert(c.type_oid);
        std::string list = "{";
        for (unsigned o : oids) list += (list.size() > 1 ? "," : "") + std::to_string(o);
        list += "}";
        const char* values[] = {list.c_str()};
        ResultPtr names(PQexecParams(conn, "select oid::int8, typname from pg_catalog.pg_type where oid = any($1::oid[])",
                                     1, nullptr, values, nullptr, nullptr, 0),
                        &PQclear);
        std::map<unsigned, std::string> by_oid;
        if (names && PQresultStatus(names.get()) == PGRES_TUPLES_OK) {
            for (int r = 0; r < PQntuples(names.get()); ++r)
                by_oid[static_cast<unsigned>(std::stoul(PQgetvalue(names.get(), r, 0)))] =
                    lib::utf8_lossy(PQgetvalue(names.get(), r, 1));
        } else if (names) {
            return fail(describe_error(detail::error_of_result(names.get(), conn)));
        }
        for (auto& c : cols) {
            auto it = by_oid.find(c.type_oid);
            // A type without an entry, for example one dropped in the meantime, shows its number
            // instead of a name.
            out.emplace_back(c.name, it != by_oid.end() ? it->second : std::to_string(c.type_oid));
        }
        return out;
    });
}

// Asks the server to stop the running statement and waits at most the deadline for the request to
// be taken. It never touches the client lock, which the statement to be stopped is holding. The
// token is copied under its lock, so a close at the same time cannot free it.
Status DbConn::cancel(std::chrono::milliseconds deadline) {
    std::shared_ptr<CancelToken> token;
    {
        std::lock_guard lock(cancel_lock_);
        token = cancel_token_;
    }
    if (!token) return fail("connection closed");
    const std::string unanswered = fmt::format(
        "The server did not answer the cancel request within {:g} seconds: the statement may still be running. "
        "Check the server and the network.",
        std::chrono::duration<double>(deadline).count());
    // A server that takes the request and never answers would hold a second
    // one the same way.
    if (token->busy.exchange(true))
        return fail(
            "The server has not answered an earlier cancel request of this session yet: the statement may still be "
            "running. Check the server and the network.");
    // Shared with the thread because the caller may give up first; the thread then still writes to
    // memory that exists.
    struct Answer {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        bool sent = false;
        std::string error;
    };
    auto answer = std::make_shared<Answer>();
    try {
        // The request runs on a thread of its own: the client library waits
        // for the server's answer without a time limit.
        std::thread([token, answer] {
            pthread_setname_np(pthread_self(), "pg-cancel");
            char buf[256] = {0};
            const bool sent = PQcancel(token->raw, buf, sizeof buf) != 0;
            // Cleared before the answer is published, so a caller woken by it can send another
            // request at once without being refused as busy.
            token->busy.store(false);
            std::lock_guard lock(answer->m);
            answer->done = true;
            answer->sent = sent;
            answer->error = detail::trimmed(buf);
            answer->cv.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        // The thread never ran, so nobody else would clear the flag, and every later cancel would
        // be refused.
        token->busy.store(false);
        return fail(std::string("The cancel request could not start: ") + e.what());
    }
    return block_in_place([&]() -> Status {
        std::unique_lock lock(answer->m);
        // After a timeout the thread goes on, and busy stays set until the library returns. The
        // predicate covers an answer that came before the wait began.
        if (!answer->cv.wait_for(lock, deadline, [&] { return answer->done; })) return fail(unanswered);
        // Success means only that the request was delivered. The statement's own caller learns
        // whether it stopped, through that statement's result.
        if (answer->sent) return {};
        ClientError e;
        e.text = answer->error.empty() ? "the cancel request could not be sent" : answer->error;
        return fail(describe_error(e));
    });
}

bool DbConn::cancel_under_way() {
    std::lock_guard lock(cancel_lock_);
    return cancel_token_ && cancel_token_->busy.load();
}

// Needs just the notices lock, so it can be called with the client lock held, as
// wait_notifications_here does.
std::optional<std::string> DbConn::ending_error() {
    std::lock_guard lock(notices_->m);
    return notices_->ending;
}

// Takes the client lock and so waits for a running statement to finish before it answers.
bool DbConn::is_closed() {
    std::lock_guard lock(client_lock_);
    PGconn* conn = client_.get();
    if (!conn || PQstatus(conn) == CONNECTION_BAD) return true;
    // An idle session has nothing to read; when it has, the server may have
    // ended it (a termination notice and the end of the stream). Reading what
    // is there needs no exchange with the server.
    for (int i = 0; i < 4 && PQstatus(conn) != CONNECTION_BAD; ++i) {
        pollfd p{PQsocket(conn), POLLIN, 0};
        // A zero timeout only asks whether something is there. The final notice and the end of the
        // stream may need separate reads: one round takes in the notice, the next finds the end
        // and marks the connection bad.
        if (::poll(&p, 1, 0) <= 0) break;
        if (!PQconsumeInput(conn)) break;
        PQisBusy(conn);  // parses what came (a notice, a notification)
    }
    return PQstatus(conn) == CONNECTION_BAD;
}

Status DbConn::is_alive() {
    if (is_closed()) return fail("The connection to the server was closed.");
    // Makes a real round trip, as a network that died silently leaves the local state looking
    // fine. Error 25P02, a failed transaction, counts as alive; 57P01, a shutdown, does not.
    auto r = simple("select 1");
    // A server that answers with an error (a failed transaction refuses
    // everything but its end) is alive.
    if (r || (r.error().kind == ClientError::Kind::Server && !is_connection_lost(r.error()))) return {};
    return fail(describe_error(r.error()));
}

std::pair<bool, bool> DbConn::transaction_state() {
    // When the flag is down the answer needs no client lock, and so no wait for a running
    // statement.
    if (!transaction_open.load()) return {false, false};
    return protocol_transaction_state();
}

std::pair<bool, bool> DbConn::protocol_transaction_state() {
    // The protocol reports the state with every ReadyForQuery: no question
    // to the server, and a read-only transaction counts as open too.
    std::lock_guard lock(client_lock_);
    if (!client_) return {false, false};
    // The first value tells whether a transaction is open, the second whether it has failed and
    // accepts only its end. A running command counts as open. An idle or broken connection gives
    // false for both.
    switch (PQtransactionStatus(client_.get())) {
        case PQTRANS_INTRANS: return {true, false};
        case PQTRANS_INERROR: return {true, true};
        case PQTRANS_ACTIVE: return {true, false};
        default: return {false, false};
    }
}

void DbConn::set_notice_tap(NoticeTap tap) {
    // The receiver holds this lock while it calls the tap, so once this returns the old tap is no
    // longer running and will not be called again.
    std::lock_guard lock(notices_->m);
    notices_->tap = std::move(tap);
}

std::vector<std::string> DbConn::take_notices() {
    std::lock_guard lock(notices_->m);
    std::vector<std::string> out(std::make_move_iterator(notices_->texts.begin()),
                                 std::make_move_iterator(notices_->texts.end()));
    // Moving leaves emptied strings behind in the list. Clearing removes them and makes room for
    // new notices; the stored ending message is not affected.
    notices_->texts.clear();
    return out;
}

std::optional<std::string> DbConn::take_notice_containing(std::string_view text) {
    std::lock_guard lock(notices_->m);
    for (auto it = notices_->texts.begin(); it != notices_->texts.end(); ++it) {
        if (it->find(text) != std::string::npos) {
            // Only the oldest match is taken, and the others keep their order. The text is moved
            // out before the erase destroys it.
            std::string out = std::move(*it);
            notices_->texts.erase(it);
            return out;
        }
    }
    return std::nullopt;
}

Result<std::vector<PgNotification>> DbConn::wait_notifications(std::chrono::milliseconds d) {
    return block_in_place([&] { return wait_notifications_here(d); });
}

// Returns as soon as something has arrived, or an empty list when the time is up. The client lock
// is held throughout, so statements on this session may wait as long as the given time.
Result<std::vector<PgNotification>> DbConn::wait_notifications_here(std::chrono::milliseconds d) {
    std::lock_guard lock(client_lock_);
    PGconn* conn = client_.get();
    std::vector<PgNotification> out;
    auto drain = [&] {
        // libpq queues notifications while it reads anything, including earlier statements. Each
        // one is handed over to the caller, who must free it.
        while (PGnotify* n = PQnotifies(conn)) {
            out.push_back({lib::utf8_lossy(n->relname ? n->relname : ""), lib::utf8_lossy(n->extra ? n->extra : ""),
                           n->be_pid});
            PQfreemem(n);
        }
    };
    auto lost = [&]() -> Result<std::vector<PgNotification>> {
        // The server's own farewell, when it sent one, says more than libpq's text about a lost
        // connection.
        if (auto why = ending_error()) return fail(*why);
        return fail(describe_error(detail::error_of_conn(conn)));
    };
    if (!conn || PQstatus(conn) == CONNECTION_BAD) return lost();
    if (!PQconsumeInput(conn)) return lost();
    // Notifications already taken off the socket would not wake the poll below, so they are
    // collected before any waiting.
    drain();
    auto until = std::chrono::steady_clock::now() + d;
    // Other traffic, such as a notice, also wakes the poll but leaves the list empty, and the loop
    // then waits for the time that is left. With 500 ms and a notice after 120, about 380 remain.
    while (out.empty()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{PQsocket(conn), POLLIN, 0};
        // The cap keeps a very long wait within the range of poll's int argument.
        int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
        if (rc < 0 && errno == EINTR) continue;
        // A timeout and a failed poll both end the wait with an empty list, not an error.
        if (rc <= 0) break;
        if (!PQconsumeInput(conn)) return lost();
        drain();
    }
    return out;
}

// Sends nothing to the server, but needs the connection for its encoding and string settings. The
// result includes the quotes: it's becomes 'it''s'.
Result<std::string> DbConn::escape_literal(std::string_view value) {
    std::lock_guard lock(client_lock_);
    PGconn* conn = client_.get();
    if (!conn) return fail("connection closed");
    char* out = PQescapeLiteral(conn, value.data(), value.size());
    if (!out) return fail(detail::trimmed(PQerrorMessage(conn)));
    std::string s(out);
    PQfreemem(out);
    return s;
}

}  // namespace tazlo::db::conn

namespace tazlo::db::conn::detail {

Row row_of(const PGresult* res, int r) {
    int n = PQnfields(res);
    Row row;
    row.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        // libpq gives an empty text for NULL, so only this test keeps the two apart.
        if (PQgetisnull(res, r, i)) {
            row.emplace_back(std::nullopt);
            continue;
        }
        // The length comes from libpq because a binary value may contain NUL bytes, where a plain
        // C string would end.
        row.emplace_back(std::string(PQgetvalue(res, r, i), static_cast<std::size_t>(PQgetlength(res, r, i))));
        // A SQL_ASCII database hands over its bytes as stored; binary
        // values are the caller's to read.
        if (PQfformat(res, i) == 0) lib::make_utf8(*row.back());
    }
    return row;
}

std::string join_commas(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Empty items keep their place: a, an empty item and c give "a,,c". libpq pairs host,
        // address and port lists by position, so dropping one would shift the rest.
        if (i) out += ',';
        out += items[i];
    }
    return out;
}

// The count comes as text: the tag "INSERT 0 5" gives "5". Commands without a count give an empty
// text, which becomes 0, as does one that does not parse, so the returned optional always holds a
// value.
std::optional<std::uint64_t> affected_of(const PGresult* res) {
    const char* n = PQcmdTuples(const_cast<PGresult*>(res));
    if (!n || !*n) return std::uint64_t{0};
    try {
        return static_cast<std::uint64_t>(std::stoull(n));
    } catch (...) {
        return std::uint64_t{0};
    }
}

// Also works on a result without rows, which is how describe uses it.
std::vector<Column> columns_of(const PGresult* res) {
    std::vector<Column> cols;
    int n = PQnfields(res);
    cols.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        cols.push_back({PQfname(res, i), static_cast<unsigned>(PQftype(res, i)), PQfmod(res, i)});
        lib::make_utf8(cols.back().name);
    }
    return cols;
}

}  // namespace tazlo::db::conn::detail
