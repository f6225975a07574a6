#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "lib/json_shape_text.h"
#include "db/query/query.h"

namespace tazlo::db::query {

namespace {

using Clock = std::chrono::steady_clock;

struct Gate {
    std::mutex m;
    std::condition_variable cv;
    std::uint64_t granted = 0;
    bool stop = false;
};

// Passes by id. A stop that arrives before its pass started is kept, so
// the pass ends at once (a handful are remembered).
struct Gates {
    std::mutex m;
    std::map<std::string, std::shared_ptr<Gate>> open;
    std::deque<std::string> early_stops;
};

Gates& gates() {
    static Gates g;
    return g;
}

// Nothing when a pass of that id is running: its credit and stop would
// reach the wrong pass, and the first would wait for ever.
std::shared_ptr<Gate> open_gate(const std::string& id, std::uint64_t ahead) {
    auto gate = std::make_shared<Gate>();
    gate->granted = ahead;
    std::lock_guard lock(gates().m);
    if (gates().open.count(id)) return nullptr;
    auto& early = gates().early_stops;
    for (auto it = early.begin(); it != early.end(); ++it) {
        if (*it == id) {
            gate->stop = true;
            early.erase(it);
            break;
        }
    }
    gates().open[id] = gate;
    return gate;
}

void close_gate(const std::string& id, const std::shared_ptr<Gate>& gate) {
    std::lock_guard lock(gates().m);
    auto it = gates().open.find(id);
    if (it != gates().open.end() && it->second == gate) gates().open.erase(it);
}

std::uint64_t millis_since(Clock::time_point start) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

constexpr auto kHeartbeat = std::chrono::seconds(2);

}  // namespace

bool grant_stream_credit(const std::string& stream_id, std::uint64_t batches, bool stop) {
    std::shared_ptr<Gate> gate;
    {
        std::lock_guard lock(gates().m);
        auto it = gates().open.find(stream_id);
        if (it == gates().open.end()) {
            if (stop) {
                gates().early_stops.push_back(stream_id);
                if (gates().early_stops.size() > 16) gates().early_stops.pop_front();
            }
            return false;
        }
        gate = it->second;
    }
    {
        std::lock_guard lock(gate->m);
        // Saturating: a huge grant means "no limit", never a wrap to little.
        gate->granted = batches > UINT64_MAX - gate->granted ? UINT64_MAX : gate->granted + batches;
        if (stop) gate->stop = true;
    }
    gate->cv.notify_all();
    return true;
}

Result<StreamSummary> stream_rows(db::conn::DbConn& conn, const StreamRequest& request, const lib::Channel& events) {
    const std::string& sql = request.sql;
    // libpq would end the text at the NUL and run only what comes before it.
    if (sql.find('\0') != std::string::npos) return fail(kNulInText);
    for (const auto& [name, value] : request.binds)
        if (value.find('\0') != std::string::npos) return fail(kNulInText);
    const std::string executed = db::sql::substitute_binds(sql, request.binds);
    const bool changed = executed != sql;
    if (db::sql::transaction_effect(executed) != db::sql::TransactionEffect::ReadOnly) return fail(kRerunRefused);
    const std::uint64_t batch = std::clamp<std::uint64_t>(request.batch, 1, kMaxCount);

    auto gate = open_gate(request.stream_id, std::max<std::uint64_t>(1, request.ahead));
    if (!gate) return fail(fmt::format("A result stream with the id {} is running already.", request.stream_id));
    struct Closer {
        const std::string& id;
        const std::shared_ptr<Gate>& gate;
        ~Closer() { close_gate(id, gate); }
    } closer{request.stream_id, gate};

    auto entered = ReadOnlyFrame::enter(conn);
    if (!entered) return fail(query_error(entered.error(), sql, executed, request.binds, 0, changed).message);
    ReadOnlyFrame frame = std::move(entered).value();

    // Types from a description of the statement: nothing may run on the
    // session while its rows stream.
    std::vector<std::pair<std::string, std::string>> described;
    if (auto d = conn.describe(executed)) {
        described = std::move(d).value();
    } else {
        // A failed description aborted the frame; the run below reports the fault.
        auto reset = frame.reset();
        if (!reset) return fail(query_error(reset.error(), sql, executed, request.binds, 0, changed).message);
    }

    const auto start = Clock::now();
    RawResult raw;
    std::vector<ColumnMeta> metas;
    std::uint64_t offset = 0;
    std::uint64_t sent = 0;
    bool gone = false;

    auto send_page = [&](bool last) {
        const std::uint64_t n = raw.rows.size();
        auto rows = std::move(raw.rows);
        raw.rows.clear();
        auto b = row_batch(std::move(rows), metas, offset, request.lob, millis_since(start));
        b.has_next_page = !last;
        if (n > 0) b.message = fmt::format("Rows {}-{} fetched{}.", offset + 1, offset + n, last ? " (end)" : "");
        else b.message = offset > 0 ? "No more rows." : "0 rows.";
        offset += n;
        ++sent;
        // Written straight to text: a batch is the bulk of a pass, and its
        // JSON value would cost more to build and free than the text.
        std::string record = R"({"kind":"rows","batch":)";
        lib::append_json_text(record, b);
        record += '}';
        if (!events.send_text(std::move(record))) gone = true;
    };

    // Waits until the interface has room for another batch. Nothing runs on
    // the session meanwhile: the cursor keeps the rest of the one run.
    auto wait_credit = [&]() {
        std::unique_lock lock(gate->m);
        while (!gate->stop && sent >= gate->granted) {
            if (gate->cv.wait_for(lock, kHeartbeat) == std::cv_status::timeout && !gate->stop && sent >= gate->granted) {
                lock.unlock();
                const bool there = events.send(Json{{"kind", "waiting"}});
                lock.lock();
                if (!there) return false;
            }
        }
        return !gate->stop;
    };

    // The query runs once, as a cursor of the frame; each batch is one fetch.
    const std::string declare = std::string(kCursorPrefix) + executed;
    auto declared = conn.query(declare, {});
    if (!declared) {
        auto e = query_error(declared.error(), sql, executed, request.binds, std::string_view(kCursorPrefix).size(), changed);
        if (declared.error().server && declared.error().server->sqlstate == "25006") e.message += std::string("\n\n") + kRerunWrote;
        return fail(e.message);
    }
    // One row is read ahead: a full batch is the last one only when no row
    // follows it, so a result of exactly n batches ends with its nth.
    std::vector<db::conn::Row> carry;
    bool first = true;
    for (;;) {
        if (!first && !wait_credit()) return gone ? Result<StreamSummary>(StreamSummary{offset, millis_since(start), true}) : fail(kStreamStopped);
        const std::uint64_t ask = batch + 1 - carry.size();
        auto rows = conn.query(fmt::format("fetch forward {} from {}", ask, kCursorName), {});
        if (!rows) {
            auto e = query_error(rows.error(), sql, executed, request.binds, 0, changed);
            if (rows.error().server && rows.error().server->sqlstate == "25006") e.message += std::string("\n\n") + kRerunWrote;
            return fail(e.message);
        }
        if (first) {
            const bool typed = described.size() == rows->columns.size();
            for (std::size_t i = 0; i < rows->columns.size(); ++i) {
                raw.columns.push_back(rows->columns[i].name);
                metas.push_back(column_of(rows->columns[i].name, typed ? described[i].second : std::string("text")));
            }
            first = false;
        }
        const bool last = rows->rows.size() < ask;
        raw.rows = std::move(carry);
        carry.clear();
        raw.rows.reserve(raw.rows.size() + rows->rows.size());
        for (auto& r : rows->rows) raw.rows.push_back(std::move(r));
        if (!last) {
            carry.push_back(std::move(raw.rows.back()));
            raw.rows.pop_back();
        }
        if (last && !wait_credit()) return gone ? Result<StreamSummary>(StreamSummary{offset, millis_since(start), true}) : fail(kStreamStopped);
        send_page(last);
        if (gone) return StreamSummary{offset, millis_since(start), true};
        if (last) break;
    }
    frame.leave();
    return StreamSummary{offset, millis_since(start), false};
}

}  // namespace tazlo::db::query
