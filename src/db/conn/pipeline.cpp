/*
 * Sends many statements in libpq's pipeline mode, in one go, and returns one outcome for each in
 * the same order. All are queued before a single sync, then read_one collects each statement's
 * results, and the rest is read up to the sync so that the mode can be left. Statements without an
 * answer are filled in with an error, so the output is as long as the input.
 */
#include <libpq-fe.h>

#include "db/conn/conn.h"
#include "db/conn/libpq_detail.h"

namespace tazlo::db::conn {

namespace {

using ResultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;

ClientError not_run() {
    ClientError e;
    e.text = kNotRunInPipeline;
    return e;
}

// One statement's results, up to the null that ends them.
Outcome<ResultSet> read_one(PGconn* conn) {
    ResultSet set;
    std::optional<ClientError> error;
    // The results must be read up to the null: in pipeline mode it marks where this statement ends
    // and the next begins.
    while (PGresult* raw = PQgetResult(conn)) {
        ResultPtr res(raw, &PQclear);
        switch (PQresultStatus(raw)) {
            case PGRES_TUPLES_OK: {
                set.described = true;
                set.columns = detail::columns_of(raw);
                const int n = PQntuples(raw);
                set.rows.reserve(static_cast<std::size_t>(n));
                for (int r = 0; r < n; ++r) set.rows.push_back(detail::row_of(raw, r));
                set.command_tag = PQcmdStatus(raw);
                set.affected = detail::affected_of(raw);
                break;
            }
            case PGRES_COMMAND_OK:
                set.command_tag = PQcmdStatus(raw);
                set.affected = detail::affected_of(raw);
                break;
            case PGRES_EMPTY_QUERY: break;
            case PGRES_PIPELINE_ABORTED:
                // After a failure the server skips what follows until the sync. With three
                // statements and a bad second one, the outcomes are a result, the server's error
                // and this text.
                if (!error) error = not_run();
                break;
            default:
                if (!error) error = detail::error_of_result(raw, conn);
                break;
        }
        if (PQstatus(conn) == CONNECTION_BAD) return error ? *error : detail::error_of_conn(conn);
    }
    if (error) return *error;
    return set;
}

}  // namespace

std::vector<Outcome<ResultSet>> DbConn::pipeline(const std::vector<std::string>& statements,
                                                 const std::function<void(std::size_t)>& answered) {
    return lib::runtime::block_in_place([&]() {
        std::vector<Outcome<ResultSet>> out;
        out.reserve(statements.size());
        std::lock_guard lock(client_lock_);
        PGconn* conn = client_.get();
        // Pads only the places still empty; outcomes already read stay, and a full list comes back
        // unchanged.
        auto all_failed = [&](const ClientError& e) {
            while (out.size() < statements.size()) out.emplace_back(e);
            return out;
        };
        if (!conn || PQstatus(conn) == CONNECTION_BAD) return all_failed(detail::error_of_conn(conn));
        for (const auto& s : statements)
            if (auto refused = nul_refusal(s)) return all_failed(*refused);
        if (!PQenterPipelineMode(conn)) return all_failed(detail::error_of_conn(conn));
        std::size_t sent = 0;
        for (const auto& s : statements) {
            if (!PQsendQueryParams(conn, s.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0)) break;
            ++sent;
        }
        // One sync covers all the statements. Outside an explicit transaction the server treats
        // them as one, so a late failure also undoes the earlier ones.
        const bool synced = PQpipelineSync(conn) == 1;
        for (std::size_t i = 0; i < sent && PQstatus(conn) != CONNECTION_BAD; ++i) {
            out.push_back(read_one(conn));
            // Runs with the client lock held, so a slow callback delays other users of the
            // session.
            if (answered) answered(i);
        }
        // Up to the sync's own result, which ends the exchange.
        for (int nulls = 0; synced && nulls < 4 && PQstatus(conn) != CONNECTION_BAD;) {
            PGresult* raw = PQgetResult(conn);
            if (!raw) {
                // A null is only a separator here, so reading goes on, but the count is limited to
                // keep the loop from spinning on nulls.
                ++nulls;
                continue;
            }
            const bool sync = PQresultStatus(raw) == PGRES_PIPELINE_SYNC;
            PQclear(raw);
            if (sync) break;
        }
        // Taken before leaving the mode, because a failure to leave would overwrite the
        // connection's error text.
        const ClientError lost = detail::error_of_conn(conn);
        if (PQstatus(conn) != CONNECTION_BAD) (void)PQexitPipelineMode(conn);
        return all_failed(lost);
    });
}

}  // namespace tazlo::db::conn
