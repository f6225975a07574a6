/*
 * Shortens a finished batch by replacing each outcome that can be rebuilt from its statement text
 * with a null and a row across parallel lists. The batch is walked once in order, and a strict
 * field-by-field test picks the short or the whole form.
 */
#include "worksheet/execution/execution.h"

namespace tazlo::worksheet::execution {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether the page can rebuild the outcome from its brief entry and the
// statement it sent: anything beyond summary, count, time and state keeps
// the whole outcome.
bool says_all(const StatementOutcome& o, std::string_view sent) {
    // `o.result` is tested first, so the dereference below is reached only when a result exists.
    if (!o.result || o.error || o.connection_lost || !o.dbms_output.empty() || !o.out_binds.empty() ||
        !o.compile_errors.empty() || o.compiled_object || !o.plan.empty() || !o.statistics.empty() ||
        !o.notes.empty() || !o.cursors.empty())
        return false;
    const db::query::QueryResult& r = *o.result;
    // Message and affected rows are not tested because the brief entry carries them.
    return r.kind == "statement" && r.statement_index == 0 && r.title == "Result 1" && r.columns.empty() &&
           r.rows.empty() && r.nulls.empty() && r.page == 0 && !r.has_next_page && r.binds.empty() &&
           r.column_meta.empty() && r.partial.empty() && r.iso.empty() && r.offset == 0 && r.sql == sent &&
           r.debug_sql == sent && r.debug_executed_sql == sent;
}

}  // namespace

// The view points into `sql`, which must outlive it; " select 1; ;" gives "select 1", and all
// blanks give an empty view.
std::string_view brief_text(std::string_view sql) {
    std::size_t a = 0, b = sql.size();
    while (a < b && blank(sql[a])) ++a;
    while (b > a && (blank(sql[b - 1]) || sql[b - 1] == ';')) --b;
    return sql.substr(a, b - a);
}

BriefBatchOutcome brief_batch(BatchOutcome batch, const std::vector<BatchStatement>& statements) {
    BriefBatchOutcome out;
    out.failure = std::move(batch.failure);
    out.cancelled = batch.cancelled;
    out.outcomes.reserve(batch.outcomes.size());
    for (std::size_t i = 0; i < batch.outcomes.size(); ++i) {
        StatementOutcome& o = batch.outcomes[i];
        // The index test must come first, as it guards `statements[i]`.
        if (i >= statements.size() || !says_all(o, brief_text(statements[i].sql))) {
            out.outcomes.emplace_back(std::move(o));
            continue;
        }
        // The k-th null pairs with the k-th entry of every list, so all four pushes belong
        // together.
        out.outcomes.emplace_back(std::nullopt);
        out.brief.messages.push_back(std::move(o.result->message));
        out.brief.affected_rows.push_back(o.result->affected_rows);
        out.brief.duration_ms.push_back(o.duration_ms);
        // Open and failed together give 3.
        out.brief.states.push_back(static_cast<std::uint8_t>((o.transaction_open ? 1 : 0) | (o.transaction_failed ? 2 : 0)));
    }
    return out;
}

}  // namespace tazlo::worksheet::execution
