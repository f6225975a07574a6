#include "copy/rows_import.h"

#include <fmt/format.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "copy/csv_rows.h"
#include "db/conn/conn.h"
#include "db/query/query.h"
#include "lib/runtime.h"
#include "session/manager/manager.h"

namespace tazlo::copy {

namespace {

constexpr const char* kSavepoint = "SAVEPOINT tazlo_import_batch";
constexpr const char* kUndo = "ROLLBACK TO SAVEPOINT tazlo_import_batch";
// The one savepoint of the transaction stays the only one: nesting one per
// batch would leave thousands of open subtransactions by the end.
constexpr const char* kNext = "RELEASE SAVEPOINT tazlo_import_batch; SAVEPOINT tazlo_import_batch";
// The rows of a batch whose cells the server converts with the date format.
constexpr const char* kStaging = "pg_temp.tazlo_import_rows";
// The most rows one COPY of several batches takes.
constexpr std::size_t kSpanRows = 65536;
// The rows of one piece of a COPY's data.
constexpr std::size_t kPieceRows = 4096;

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

// A cell as COPY text data: backslash, tab, line feed and carriage return escaped.
void append_escaped(const std::string& cell, std::string& out) {
    const char* s = cell.data();
    const std::size_t n = cell.size();
    std::size_t from = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = s[i];
        if (c != '\\' && c != '\t' && c != '\n' && c != '\r') continue;
        out.append(s + from, i - from);
        out.push_back('\\');
        out.push_back(c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : '\\');
        from = i + 1;
    }
    out.append(s + from, n - from);
}

std::string columns_of(const RowsImport& p) {
    std::string out;
    for (std::size_t i = 0; i < p.targets.size(); ++i) {
        out += i ? ", " : " (";
        out += db::conn::identifier_of(p.targets[i].name);
    }
    return out.empty() ? out : out + ")";
}

// How target i's cell becomes its column's value in the staged INSERT; none
// when it goes in as it is.
std::optional<std::string> conversion(const RowsImport& p, std::size_t i) {
    if (p.options.date_format.empty() || i >= p.types.size()) return std::nullopt;
    const std::string& type = p.types[i];
    const std::string column = db::conn::identifier_of(p.targets[i].name);
    if (type == "date") return "to_date(" + column + ", $1)";
    if (type.rfind("timestamp", 0) != 0) return std::nullopt;
    const bool plain = type == "timestamp" || type.find("without time zone") != std::string::npos;
    return "to_timestamp(" + column + ", $1)" + (plain ? "::timestamp" : "");
}

// The server's error for a row: a COPY's context names the line of the
// data sent (always 1 for a row on its own), so only its column is kept.
std::string row_error(db::conn::ClientError e) {
    if (e.server && e.server->context) {
        std::string kept, rest = *e.server->context;
        std::size_t at = 0;
        while (at <= rest.size()) {
            std::size_t end = rest.find('\n', at);
            if (end == std::string::npos) end = rest.size();
            std::string line = rest.substr(at, end - at);
            if (line.rfind("COPY ", 0) == 0) {
                auto column = line.find(", column ");
                line = column == std::string::npos ? std::string() : line.substr(column + 2);
            }
            if (!line.empty()) kept += (kept.empty() ? "" : "\n") + line;
            at = end + 1;
        }
        if (kept.empty()) e.server->context.reset();
        else e.server->context = kept;
    }
    return db::conn::describe_error(e);
}

bool is_cancel(const std::string& error) {
    return error.find("canceling statement due to user request") != std::string::npos ||
           error.find("57014") != std::string::npos;
}

}  // namespace

std::vector<BoundStatement> insert_statements(const RowsImport& p, const std::vector<std::vector<std::string>>& rows,
                                              std::size_t from, std::size_t count) {
    const std::string head = head_of(p);
    const std::string format = p.options.date_format.empty() ? "" : db::conn::literal_of(p.options.date_format);
    std::vector<std::vector<std::optional<std::string>>> per;
    const std::size_t end = std::min(rows.size(), from + count);
    std::size_t width = 1;
    for (std::size_t r = from; r < end; ++r) {
        per.push_back(row_params(p, rows[r]));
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

void append_copy_rows(const RowsImport& p, const std::vector<std::vector<std::string>>& rows, std::size_t from,
                      std::size_t count, std::string& out) {
    const std::size_t end = std::min(rows.size(), from + count);
    for (std::size_t r = from; r < end; ++r) {
        const auto& row = rows[r];
        for (std::size_t i = 0; i < p.targets.size(); ++i) {
            if (i) out.push_back('\t');
            const std::size_t k = static_cast<std::size_t>(p.targets[i].index);
            const std::string* cell = k < row.size() ? &row[k] : nullptr;
            if (is_null(cell, p.options)) out += "\\N";
            else append_escaped(*cell, out);
        }
        out.push_back('\n');
    }
}

bool is_table_name(std::string_view s) {
    auto letter = [](unsigned char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80; };
    std::size_t i = 0;
    for (;;) {
        if (i < s.size() && s[i] == '"') {
            std::size_t len = 0;
            bool closed = false;
            for (++i; i < s.size(); ++i, ++len) {
                if (s[i] == '\0') return false;
                if (s[i] != '"') continue;
                if (i + 1 < s.size() && s[i + 1] == '"') {
                    ++i;
                    continue;
                }
                closed = true;
                ++i;
                break;
            }
            if (!closed || len == 0) return false;
        } else {
            if (i >= s.size() || !letter(static_cast<unsigned char>(s[i]))) return false;
            while (i < s.size() && (letter(static_cast<unsigned char>(s[i])) || (s[i] >= '0' && s[i] <= '9') || s[i] == '$'))
                ++i;
        }
        if (i == s.size()) return true;
        if (s[i] != '.') return false;
        ++i;
    }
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
    const std::uint64_t batch_size = std::max<std::uint64_t>(1, o.batch_size);
    std::uint64_t pending = 0, since_commit = 0, processed = 0;

    // Where the rows come from: the file, cut here, or the rows handed over.
    std::optional<CsvRows> file;
    std::size_t given = 0;
    bool all_read = false;
    std::uint64_t read_rows = 0;
    if (!is_table_name(p.table)) {
        answer.error = "The table to import into is not a table name.";
    } else if (!p.path.empty()) {
        auto text = lib::runtime::block_in_place([&] { return read_delimited_text(p.path, o.encoding); });
        if (!text) {
            answer.error = text.message();
        } else {
            file.emplace(std::move(text).value(), o.delimiter);
            std::vector<std::string> headings;
            std::uint64_t line = 0;
            if (o.header) (void)file->next(headings, line);
        }
    }
    std::vector<std::vector<std::string>> rows;
    std::vector<std::uint64_t> lines;
    // Rows cut from the file ahead of the next span while the server works
    // through the last one; handed out first, their vectors swapped back in.
    std::vector<std::vector<std::string>> ahead;
    std::vector<std::uint64_t> ahead_lines;
    std::size_t ahead_at = 0, ahead_end = 0;
    bool file_done = false;
    auto next_row = [&](std::vector<std::string>& row, std::uint64_t& line) -> bool {
        if (ahead_at < ahead_end) {
            row.swap(ahead[ahead_at]);
            line = ahead_lines[ahead_at++];
            return true;
        }
        if (file_done) return false;
        if (file->next(row, line)) return true;
        file_done = true;
        return false;
    };
    auto read_ahead = [&](std::size_t most) {
        if (!file || file_done || ahead_at < ahead_end) return;
        if (ahead.size() < most) {
            ahead.resize(most);
            ahead_lines.resize(most);
        }
        ahead_at = ahead_end = 0;
        while (ahead_end < most && !file_done) {
            if (file->next(ahead[ahead_end], ahead_lines[ahead_end])) ++ahead_end;
            else file_done = true;
        }
    };
    // The next rows, at most `count`, into the span from `at`; answers how many.
    auto fill = [&](std::size_t at, std::uint64_t count) -> std::size_t {
        if (rows.size() < at + count) {
            rows.resize(at + count);
            lines.resize(at + count);
        }
        std::size_t k = 0;
        for (; k < count; ++k) {
            if (file) {
                if (!next_row(rows[at + k], lines[at + k])) break;
            } else {
                if (given >= p.rows.size()) break;
                rows[at + k] = p.rows[given];
                lines[at + k] = given < p.lines.size() ? p.lines[given] : given + 1 + (o.header ? 1 : 0);
                ++given;
            }
        }
        if (k < count) all_read = true;
        read_rows += k;
        return k;
    };
    auto total = [&] {
        if (!file) return std::uint64_t(p.rows.size());
        return all_read ? read_rows : std::max(p.total, read_rows);
    };
    auto report = [&] {
        (void)events.send(Json{{"kind", "progress"}, {"processed", processed}, {"total", total()},
                               {"imported", r.imported}, {"failed", r.failed.size()}});
    };
    // The batches of the next span: while batches go through, several are
    // copied in one COPY (one exchange instead of one each), twice as many
    // each time up to kSpanRows rows and never across a commit; a span that
    // fails is undone and its batches run one by one. `cuts` ends each batch.
    std::vector<std::size_t> cuts;
    std::size_t span_batches = 1;
    auto next_span = [&] {
        cuts.clear();
        std::size_t n = 0;
        std::uint64_t since = since_commit;
        while (cuts.size() < span_batches && (cuts.empty() || n < kSpanRows) && !all_read) {
            const std::uint64_t size = o.commit_interval > 0 ? std::min(batch_size, o.commit_interval - since) : batch_size;
            const std::size_t got = fill(n, size);
            if (got == 0) break;
            n += got;
            since += got;
            cuts.push_back(n);
            if (o.commit_interval > 0 && since >= o.commit_interval) break;
        }
        return n;
    };
    std::size_t count = answer.error ? 0 : next_span();
    if (!answer.error && count == 0) answer.error = "The CSV file has no data rows.";

    auto acquired = answer.error ? Result<session::manager::SessionPtr>(fail(*answer.error))
                                 : session::manager::acquire_own(session_id, profile);
    if (!acquired) {
        if (!answer.error) answer.error = acquired.message();
    } else {
        auto ws = std::move(acquired).value();
        auto run_lock = ws->lock_run();
        db::conn::DbConn& conn = *ws->conn;
        if (!p.create.empty()) {
            if (auto made = conn.batch(p.create); !made) answer.create_error = made.message();
        }
        if (!answer.create_error) {
            auto must = [&](const char* sql) -> bool {
                auto done = conn.batch(sql);
                if (!done) answer.error = done.message();
                return done.ok();
            };
            bool savepoint = false;  // the transaction holds the savepoint
            // With targets the rows are copied: straight into the table, or, when
            // the server converts dates, into a staging table of the same columns
            // (those with a conversion as text) and inserted from there.
            enum class Load { Copy, Staged, Insert } mode = p.targets.empty() ? Load::Insert : Load::Copy;
            std::string select;
            for (std::size_t i = 0; i < p.targets.size() && !answer.error; ++i) {
                auto c = conversion(p, i);
                select += (i ? ", " : "") + c.value_or(db::conn::identifier_of(p.targets[i].name));
                if (c) mode = Load::Staged;
            }
            const std::string columns = columns_of(p);
            if (mode == Load::Staged) {
                std::string make = std::string("DROP TABLE IF EXISTS ") + kStaging + "; CREATE TEMP TABLE tazlo_import_rows AS SELECT " +
                                   columns.substr(2, columns.size() - 3) + " FROM " + p.table + " WITH NO DATA";
                for (std::size_t i = 0; i < p.targets.size(); ++i)
                    if (conversion(p, i))
                        make += std::string("; ALTER TABLE ") + kStaging + " ALTER COLUMN " +
                                db::conn::identifier_of(p.targets[i].name) + " TYPE text";
                // one that cannot be made (no right to read the table) leaves the bound INSERTs
                if (!conn.batch(make)) mode = Load::Insert;
            }
            const std::string copy_into = mode == Load::Staged ? std::string("TRUNCATE ") + kStaging + "; COPY " + kStaging
                                                               : "COPY " + p.table + columns;
            const std::string copy_tail = " FROM STDIN WITH (ENCODING 'UTF8')";
            const std::string insert_staged = "INSERT INTO " + p.table + columns + " SELECT " + select + " FROM " + kStaging;
            std::string data;
            // Loads rows [from, from + n) of the batch under a fresh savepoint:
            // the rows inserted, or the server's error text.
            auto load = [&](std::size_t from, std::size_t n) -> Result<std::uint64_t> {
                const bool had = savepoint;
                if (mode == Load::Insert) {
                    if (!must(had ? kNext : kSavepoint)) return fail(std::string());
                    savepoint = true;
                    std::uint64_t done = 0;
                    for (const auto& s : insert_statements(p, rows, from, n)) {
                        auto one = conn.query(s.sql, s.params);
                        if (!one) return fail(row_error(one.error()));
                        done += one->affected.value_or(0);
                    }
                    return done;
                }
                const std::string sql = std::string(had ? kNext : kSavepoint) + "; " + copy_into + copy_tail;
                return db::conn::outside_runtime([&]() -> Result<std::uint64_t> {
                    auto writer = conn.copy_in(sql);
                    if (!writer) return fail(row_error(writer.error()));
                    if (!*writer) return fail(std::string("connection closed"));
                    savepoint = true;
                    // Sent a piece at a time, so the server takes in rows while the next are written out.
                    for (std::size_t at = from; at < from + n; at += kPieceRows) {
                        data.clear();
                        append_copy_rows(p, rows, at, std::min(kPieceRows, from + n - at), data);
                        auto sent = (*writer)->write(data.data(), data.size());
                        if (!sent) return fail(row_error(sent.error()));
                        if (!*sent) return fail(std::string("the copy was stopped"));
                    }
                    // The server still works through what it holds: the next rows are cut meanwhile.
                    read_ahead(std::min<std::size_t>(kSpanRows, 2 * n));
                    auto copied = (*writer)->finish();
                    writer->reset();  // it holds the session's client lock
                    if (!copied) return fail(row_error(copied.error()));
                    if (mode == Load::Copy) return copied->value_or(0);
                    auto inserted = conn.query(insert_staged, {o.date_format});
                    if (!inserted) return fail(row_error(inserted.error()));
                    return inserted->affected.value_or(0);
                });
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
            // One batch on its own: copied under its savepoint, else undone and
            // copied again row by row. False when the import ends here.
            auto one_batch = [&](std::size_t from, std::size_t n) -> bool {
                auto batch = load(from, n);
                if (batch) {
                    r.imported += *batch;
                    pending += *batch;
                    return true;
                }
                if (answer.error) return false;  // the savepoint itself failed
                const std::string batch_error = batch.message();
                // a statement time-out is a failing batch: only the import's flag cancels
                if (flag->load() || is_cancel(batch_error)) {
                    end_cancelled();
                    return false;
                }
                if (!must(kUndo)) return false;
                for (std::size_t k = from; k < from + n; ++k) {
                    auto one = load(k, 1);
                    if (one) {
                        r.imported += *one;
                        pending += *one;
                        continue;
                    }
                    if (answer.error) return false;
                    if (flag->load() || is_cancel(one.message())) {
                        end_cancelled();
                        return false;
                    }
                    if (!must(kUndo)) return false;
                    r.failed.push_back({lines[k], one.message().empty() ? batch_error : one.message()});
                    if (o.stop_on_error) {
                        r.stopped_at = lines[k];
                        rollback();
                        return false;
                    }
                }
                return true;
            };
            while (!ended && count > 0) {
                if (flag->load()) {
                    end_cancelled();
                    ended = true;
                    break;
                }
                since_commit += count;
                bool whole = false;
                if (cuts.size() > 1) {
                    auto span = load(0, count);
                    if (span) {
                        r.imported += *span;
                        pending += *span;
                        whole = true;
                    } else if (answer.error) {
                        break;
                    } else if (flag->load() || is_cancel(span.message())) {
                        end_cancelled();
                        ended = true;
                        break;
                    } else if (!must(kUndo)) {
                        break;
                    }
                }
                std::size_t from = 0;
                for (std::size_t cut : cuts) {
                    if (!whole && !one_batch(from, cut - from)) {
                        ended = true;
                        break;
                    }
                    processed += cut - from;
                    from = cut;
                    report();
                }
                if (ended || answer.error) break;
                span_batches = whole || cuts.size() == 1 ? std::min<std::size_t>(span_batches * 2, kSpanRows) : 1;
                if (o.commit_interval > 0 && since_commit >= o.commit_interval) {
                    if (!must("COMMIT") || !must("BEGIN")) break;
                    savepoint = false;
                    pending = 0;
                    since_commit = 0;
                    span_batches = 1;
                }
                count = next_span();
            }
            const std::string count_sql = fmt::format("SELECT COUNT(*) FROM {}", p.table);
            auto take_count = [&](const std::optional<std::string>& cell) {
                if (!cell) return;
                try {
                    r.table_rows = std::stoll(*cell);
                } catch (...) {
                    r.table_rows = std::nullopt;
                }
            };
            bool counted = false;
            if (!ended && !answer.error) {
                if (flag->load()) {
                    end_cancelled();
                } else if (!p.create.empty()) {
                    // The table this import made holds what it committed: no scan to count it.
                    if (must("COMMIT")) {
                        pending = 0;
                        r.table_rows = static_cast<std::int64_t>(r.imported);
                        counted = true;
                    }
                } else {
                    // The commit and the count in one exchange; after a failed commit the count is read below.
                    auto both = conn.pipeline({"COMMIT", count_sql});
                    if (!both[0]) {
                        answer.error = db::conn::describe_error(both[0].error());
                    } else {
                        pending = 0;
                        if (both[1] && !both[1]->rows.empty() && !both[1]->rows[0].empty()) {
                            take_count(both[1]->rows[0][0]);
                            counted = true;
                        }
                    }
                }
            }
            // However it ended, the table's count; the close below undoes what was not committed.
            if (!counted) {
                if (auto read = conn.scalar(count_sql); read && *read) take_count(**read);
            }
        }
    }
    r.total = total();
    (void)session::manager::close(session_id, false);
    {
        std::lock_guard lock(g_lock);
        g_running.erase(import_id);
    }
    return answer;
}

}  // namespace tazlo::copy
