/*
 * Runs SQL on a connection and gathers one window of rows, with their column descriptions,
 * affected counts and command tags. Both protocols feed the same callbacks, which fill this call's
 * local variables by reference.
 */
#include "db/query/query.h"

namespace tazlo::db::query {

db::conn::Outcome<RawResult> raw_result(db::conn::DbConn& conn, std::string_view sql, std::uint64_t skip,
                                        std::uint64_t take, Protocol protocol, bool binary_rows) {
    RawResult raw;
    std::uint64_t counter = 0;
    db::conn::ReplySink sink;
    sink.columns = [&](const std::vector<db::conn::Column>& cols) {
        // A later row-returning statement replaces the rows of an earlier one.
        raw.columns.clear();
        raw.type_oids.clear();
        raw.type_mods.clear();
        for (const auto& c : cols) {
            raw.columns.push_back(c.name);
            raw.type_oids.push_back(c.type_oid);
            raw.type_mods.push_back(c.type_mod);
        }
        raw.rows.clear();
        // Counting restarts with the rows, so skip applies to the last result alone, while
        // affected and tags keep growing across commands.
        counter = 0;
        raw.described = true;
    };
    sink.row = [&](db::conn::Row&& row) {
        ++counter;
        // With skip 100 and take 50, rows 101 to 150 are kept; later ones are counted and dropped.
        if (counter > skip && raw.rows.size() < take) raw.rows.push_back(std::move(row));
    };
    sink.complete = [&](const std::string& tag, std::optional<std::uint64_t> n) {
        raw.affected.push_back(n.value_or(0));
        raw.tags.push_back(tag);
    };
    // binary_rows takes the extended path even when Simple is asked for.
    if (protocol == Protocol::Simple && !binary_rows) {
        auto run = conn.simple_stream(sql, sink);
        if (!run) return run.error();
        return raw;
    }
    db::conn::RowSink one;
    one.columns = sink.columns;
    one.row = [&](db::conn::Row&& row) {
        sink.row(std::move(row));
        return true;
    };
    auto run = conn.stream(sql, {}, one, binary_rows);
    if (!run) return run.error();
    // No completion callback is set on this sink, so the count and tag come from the finished run.
    raw.affected.push_back(run->affected.value_or(0));
    raw.tags.push_back(run->command_tag);
    return raw;
}

}  // namespace tazlo::db::query
