/*
 * Shapes fetched rows for the interface in two ways: page_result builds one page row by row,
 * row_batch one batch of a pass column by column. Both take the rows by value and edit the cells
 * in place: ISO copies of date and time cells are made from the full text first, then long texts
 * are cut unless the mode is Full. NULL and cut cells are reported by index beside the texts,
 * because a NULL is itself written as an empty text.
 */
#include <fmt/format.h>

#include "db/query/query.h"

namespace tazlo::db::query {

LobMode lob_mode_of(const std::optional<std::string>& text) {
    if (text && *text == "preview") return LobMode::Preview;
    if (text && *text == "placeholder") return LobMode::Placeholder;
    return LobMode::Full;
}

namespace {

// The kind of a column for its ISO copy: "date", "timestamp", "timestamptz", "bytea" or "".
std::string kind_of(const std::string& data_type) {
    if (data_type == "date") return "date";
    if (data_type == "bytea") return "bytea";
    if (data_type == "timestamp with time zone") return "timestamptz";
    if (data_type == "timestamp without time zone") return "timestamp";
    return {};
}

// The byte length of the first `chars` characters, or none when the text
// is shorter than `threshold` characters.
std::optional<std::size_t> cut_at(const std::string& text, std::size_t threshold, std::size_t chars) {
    if (text.size() < threshold) return std::nullopt;  // fewer bytes than characters needed
    std::size_t count = 0, cut = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // inside a character
        // With threshold 4001 and chars 4000, the first byte of the 4001st character sets the cut
        // and the same step returns it, so 4000 whole characters stay and none is split. A text of
        // exactly 4000 is left alone. chars must be below threshold, or the cut would still be 0
        // on return.
        if (count == chars) cut = i;
        ++count;
        if (count >= threshold) return cut;
    }
    return std::nullopt;
}

}  // namespace

QueryResult page_result(RawResult raw, std::vector<ColumnMeta> metas, const std::string& sql,
                                              const std::string& executed, std::uint64_t offset,
                                              std::uint64_t count, const db::sql::BindMap& binds, LobMode lob,
                                              std::uint64_t fetch_ms) {
    QueryResult r;
    std::vector<std::string> kinds;
    bool with_iso = false;
    for (const auto& m : metas) {
        kinds.push_back(kind_of(m.data_type));
        with_iso = with_iso || kinds.back() == "date" || kinds.back() == "timestamp" || kinds.back() == "timestamptz";
    }
    // A row beyond count is not shown, it only tells that another page exists: with count 100, 101
    // fetched rows give 100 rows and has_next_page.
    const bool more = raw.rows.size() > count;
    const std::size_t n = more ? static_cast<std::size_t>(count) : raw.rows.size();
    for (std::size_t k = 0; k < n; ++k) {
        auto& row = raw.rows[k];
        // Has to come before the loop below, which cuts the texts and moves them out. A NULL adds
        // an empty string so that the indexes still match the columns; without a date or time
        // column, r.iso stays empty.
        if (with_iso) {
            std::vector<std::string> iso;
            const std::size_t cells = std::min(row.size(), kinds.size());
            for (std::size_t c = 0; c < cells; ++c)
                iso.push_back(row[c] ? db::sql::iso_of(kinds[c], *row[c]) : std::string());
            r.iso.push_back(std::move(iso));
        }
        std::vector<std::string> texts;
        std::vector<std::uint32_t> nulls, partial;
        texts.reserve(row.size());
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (!row[c]) {
                texts.emplace_back();
                nulls.push_back(static_cast<std::uint32_t>(c));
                continue;
            }
            std::string& text = *row[c];
            if (lob != LobMode::Full) {
                if (auto cut = cut_at(text, kCutThreshold, kKeptLength)) {
                    text.resize(*cut);
                    partial.push_back(static_cast<std::uint32_t>(c));
                }
            }
            texts.push_back(std::move(text));
        }
        r.rows.push_back(std::move(texts));
        r.nulls.push_back(std::move(nulls));
        r.partial.push_back(std::move(partial));
    }
    // Offset 100 with 50 rows and none beyond reads "Rows 101-150 fetched (end)."
    if (n > 0)
        r.message = fmt::format("Rows {}-{} fetched{}.", offset + 1, offset + n, more ? "" : " (end)");
    else
        r.message = offset > 0 ? "No more rows." : "0 rows.";
    r.statement_index = 0;
    r.sql = sql;
    r.kind = "query";
    // The names are copied before metas is moved into the result further down; after the move this
    // loop could not rely on finding them.
    for (const auto& m : metas) r.columns.push_back(m.name);
    r.page = 0;
    r.page_size = count;
    r.has_next_page = more;
    r.binds = binds;
    r.debug_sql = sql;
    r.debug_executed_sql = executed;
    r.column_meta = std::move(metas);
    r.offset = offset;
    r.fetch_ms = fetch_ms;
    return r;
}

namespace {

bool has_iso(const std::string& kind) { return kind == "date" || kind == "timestamp" || kind == "timestamptz"; }

// A cell as it goes into a column's text: a NUL in it (no PostgreSQL text
// holds one) would end the cell early and shift every cell after it.
void append_cell(std::string& out, const std::string& text) {
    if (text.find('\0') == std::string::npos) {
        out += text;
    } else {
        for (char ch : text) {
            if (ch == '\0') out += "\xEF\xBF\xBD";
            else out += ch;
        }
    }
    out += '\0';
}

}  // namespace

// Keeps all the rows it is given, with no surplus row to drop, and leaves has_next_page and
// message at their defaults.
RowBatch row_batch(std::vector<db::conn::Row> rows, const std::vector<ColumnMeta>& metas, std::uint64_t offset,
                   LobMode lob, std::uint64_t fetch_ms) {
    RowBatch b;
    b.offset = offset;
    b.count = rows.size();
    b.fetch_ms = fetch_ms;
    b.column_meta = metas;
    for (const auto& m : metas) b.columns.push_back(m.name);
    // The width comes from metas, not from the rows, so cells beyond the described columns are
    // ignored.
    const std::size_t width = metas.size();
    b.cells.resize(width);
    std::vector<std::string> kinds(width);
    for (std::size_t c = 0; c < width; ++c) {
        kinds[c] = kind_of(metas[c].data_type);
        // An empty but present string marks a column with ISO forms; the row loop tests that
        // instead of the kind.
        if (has_iso(kinds[c])) b.cells[c].iso.emplace();
    }
    // A first guess of the texts' sizes from the first row saves most regrowing.
    if (!rows.empty())
        for (std::size_t c = 0; c < width && c < rows[0].size(); ++c)
            b.cells[c].text.reserve((rows[0][c] ? rows[0][c]->size() + 2 : 2) * rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        auto& row = rows[k];
        // Counted from the start of the batch, without the offset.
        const auto at = static_cast<std::uint32_t>(k);
        for (std::size_t c = 0; c < width; ++c) {
            ColumnCells& col = b.cells[c];
            // A cell missing from a short row counts as NULL. The lone NUL keeps later cells on
            // their rows: "a", NULL, "b" is stored as a, NUL, NUL, b, NUL, with 1 in nulls.
            if (c >= row.size() || !row[c]) {
                col.text += '\0';
                col.nulls.push_back(at);
                if (col.iso) *col.iso += '\0';
                continue;
            }
            std::string& text = *row[c];
            if (col.iso) append_cell(*col.iso, db::sql::iso_of(kinds[c], text));
            if (lob != LobMode::Full) {
                if (auto cut = cut_at(text, kCutThreshold, kKeptLength)) {
                    text.resize(*cut);
                    col.partial.push_back(at);
                }
            }
            append_cell(col.text, text);
        }
    }
    return b;
}

}  // namespace tazlo::db::query
