#include "copy/rows_import.h"

#include <fmt/format.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "db/conn/conn.h"
#include "db/query/query.h"
#include "session/manager/manager.h"

namespace tazlo::copy {

namespace {

constexpr const char* kSavepoint = "SAVEPOINT tazlo_import_batch";
constexpr const char* kUndo = "ROLLBACK TO SAVEPOINT tazlo_import_batch";

struct Running {
    std::shared_ptr<std::atomic<bool>> cancelled;
    std::string session_id;
};
std::mutex g_lock;
std::map<std::string, Running> g_running;

bool is_null(const std::string* cell, const RowsImportOptions& o) {
    return !cell || cell->empty() || (!o.null_text.empty() && *cell == o.null_text);
}

// The placeholder of value n for a column of this type.
std::string placeholder(const std::string& type, std::size_t n, const std::string& format) {
    if (!format.empty() && type == "date") return fmt::format("to_date(${}, {})", n, format);
    if (!format.empty() && type.rfind("timestamp", 0) == 0) {
        const bool plain = type == "timestamp" || type.find("without time zone") != std::string::npos;
        return fmt::format("to_timestamp(${}, {}){}", n, format, plain ? "::timestamp" : "");
    }
    return fmt::format("${}", n);
}

std::string head_of(const RowsImport& p) {
    std::string head = "INSERT INTO " + p.table;
    if (!p.targets.empty()) {
        head += " (";
        for (std::size_t i = 0; i < p.targets.size(); ++i) {
            if (i) head += ", ";
            head += db::conn::identifier_of(p.targets[i].name);
        }
        head += ")";
    }
    return head + " VALUES ";
}

std::vector<std::optional<std::string>> row_params(const RowsImport& p, const std::vector<std::string>& row) {
    std::vector<std::optional<std::string>> out;
    auto pick = [&](const std::string* cell) -> std::optional<std::string> {
        if (is_null(cell, p.options)) return std::nullopt;
        return *cell;
    };
    if (!p.targets.empty()) {
        for (const auto& t : p.targets) out.push_back(pick(t.index < row.size() ? &row[t.index] : nullptr));
    } else {
        for (const auto& cell : row) out.push_back(pick(&cell));
    }
    return out;
}

bool is_cancel(const std::string& error) {
    return error.find("canceling statement due to user request") != std::string::npos ||
           error.find("57014") != std::string::npos;
}

}  // namespace

std::vector<BoundStatement> insert_statements(const RowsImport& p, std::size_t from, std::size_t count) {
    const std::string head = head_of(p);
    const std::string format = p.options.date_format.empty() ? "" : db::conn::literal_of(p.options.date_format);
    std::vector<std::vector<std::optional<std::string>>> per;
    const std::size_t end = std::min(p.rows.size(), from + count);
    std::size_t width = 1;
    for (std::size_t r = from; r < end; ++r) {
        per.push_back(row_params(p, p.rows[r]));
        width = std::max(width, per.back().size());
    }
    const std::size_t step = std::max<std::size_t>(1, db::query::kMaxParams / width);
    std::vector<BoundStatement> out;
    for (std::size_t at = 0; at < per.size(); at += step) {
        BoundStatement s;
        s.sql = head;
        std::size_t n = 0;
        for (std::size_t r = at; r < std::min(per.size(), at + step); ++r) {
            s.sql += r == at ? "(" : ",\n(";
            for (std::size_t i = 0; i < width; ++i) {
                if (i) s.sql += ", ";
                if (i < per[r].size()) {
                    s.sql += placeholder(i < p.types.size() ? p.types[i] : std::string(), ++n, format);
                    s.params.push_back(std::move(per[r][i]));
                } else {
                    s.sql += "DEFAULT";
                }
            }
            s.sql += ")";
        }
        out.push_back(std::move(s));
    }
    return out;
}

bool cancel_rows_import(const std::string& import_id) {
    std::string session_id;
    {
        std::lock_guard lock(g_lock);
        auto it = g_running.find(import_id);
        if (it == g_running.end()) return false;
        it->second.cancelled->store(true);
        session_id = it->second.session_id;
    }
    // a statement that has ended has nothing to cancel
    (void)session::manager::cancel(session_id);
    return true;
}

RowsImportAnswer run_rows_import(const connection::model::Connection& profile, const std::string& session_id,
                                 const std::string& import_id, const RowsImport& p, const lib::Channel& events) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(g_lock);
        g_running[import_id] = Running{flag, session_id};
    }
    RowsImportAnswer answer;
    RowsImportResult& r = answer.result;
    const RowsImportOptions& o = p.options;
    const std::uint64_t total = p.rows.size();
    const std::uint64_t batch_size = std::max<std::uint64_t>(1, o.batch_size);
    r.total = total;
    std::uint64_t pending = 0, since_commit = 0, processed = 0;
    auto report = [&] {
        (void)events.send(Json{{"kind", "progress"}, {"processed", processed}, {"total", total},
                               {"imported", r.imported}, {"failed", r.failed.size()}});
    };
    auto acquired = session::manager::acquire(session_id, profile);
    if (!acquired) {
        answer.error = acquired.message();
    } else {
        auto ws = std::move(acquired).value();
        auto run_lock = ws->lock_run();
        db::conn::DbConn& conn = *ws->conn;
        auto must = [&](const char* sql) -> bool {
            auto done = conn.batch(sql);
            if (!done) answer.error = done.message();
            return done.ok();
        };
        // Runs the statements of rows [from, from + count): the rows inserted, or the error text.
        auto insert = [&](std::size_t from, std::size_t count) -> Result<std::uint64_t> {
            std::uint64_t n = 0;
            for (const auto& s : insert_statements(p, from, count)) {
                auto done = conn.query(s.sql, s.params);
                if (!done) return fail(db::conn::describe_error(done.error()));
                n += done->affected.value_or(0);
            }
            return n;
        };
        auto rollback = [&] {
            (void)conn.batch("ROLLBACK");  // the first failure is the one reported
            r.rolled_back = pending;
            r.imported -= pending;
            pending = 0;
        };
        auto end_cancelled = [&] {
            r.cancelled = true;
            rollback();
        };
        report();
        bool ended = !must("BEGIN");
        std::size_t at = 0;
        while (!ended && at < total) {
            if (flag->load()) {
                end_cancelled();
                ended = true;
                break;
            }
            const std::uint64_t size =
                o.commit_interval > 0 ? std::min(batch_size, o.commit_interval - since_commit) : batch_size;
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(size, total - at));
            since_commit += count;
            if (!must(kSavepoint)) break;
            auto batch = insert(at, count);
            if (batch) {
                r.imported += *batch;
                pending += *batch;
            } else {
                const std::string batch_error = batch.message();
                // a statement time-out is a failing batch: only the import's flag cancels
                if (flag->load() || is_cancel(batch_error)) {
                    end_cancelled();
                    ended = true;
                    break;
                }
                if (!must(kUndo)) break;
                for (std::size_t k = 0; k < count && !ended; ++k) {
                    if (!must(kSavepoint)) {
                        ended = true;
                        break;
                    }
                    auto one = insert(at + k, 1);
                    if (one) {
                        r.imported += *one;
                        pending += *one;
                        continue;
                    }
                    if (flag->load() || is_cancel(one.message())) {
                        end_cancelled();
                        ended = true;
                        break;
                    }
                    if (!must(kUndo)) {
                        ended = true;
                        break;
                    }
                    const std::uint64_t line =
                        at + k < p.lines.size() ? p.lines[at + k] : at + k + 1 + (o.header ? 1 : 0);
                    r.failed.push_back({line, one.message().empty() ? batch_error : one.message()});
                    if (o.stop_on_error) {
                        r.stopped_at = line;
                        rollback();
                        ended = true;
                    }
                }
                if (ended || answer.error) break;
            }
            at += count;
            processed += count;
            report();
            if (o.commit_interval > 0 && since_commit >= o.commit_interval) {
                if (!must("COMMIT") || !must("BEGIN")) break;
                pending = 0;
                since_commit = 0;
            }
        }
        if (!ended && !answer.error) {
            if (flag->load()) end_cancelled();
            else if (must("COMMIT")) pending = 0;
        }
        // However it ended, the table's count; the close below undoes what was not committed.
        auto count = conn.scalar(fmt::format("SELECT COUNT(*) FROM {}", p.table));
        if (count && *count) {
            try {
                r.table_rows = std::stoll(**count);
            } catch (...) {
                r.table_rows = std::nullopt;
            }
        }
    }
    (void)session::manager::close(session_id, false);
    {
        std::lock_guard lock(g_lock);
        g_running.erase(import_id);
    }
    return answer;
}

}  // namespace tazlo::copy
