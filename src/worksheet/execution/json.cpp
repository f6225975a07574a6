/*
 * Turns the outcome of running or explaining a statement into JSON and reads the option structs
 * back from it. StatementOutcome is the largest shape: it nests its result, error, compile errors
 * and cursors through the to_json overloads and list_of. Keys are mostly written even when there
 * is no value, as null or an empty list. The FromJson readers at the end go the other way,
 * starting from a default struct and overwriting its members one at a time.
 */
#include <fmt/format.h>

#include "worksheet/execution/execution.h"

namespace tazlo::worksheet::execution {

namespace {
// to_json depends on T, so the overload is picked by the item's type when the template is
// instantiated. An empty vector gives [], not null.
template <class T>
Json list_of(const std::vector<T>& items) {
    Json out = Json::array();
    for (const auto& item : items) out.push_back(to_json(item));
    return out;
}
// Two-element arrays keep the order and any repeated first string, which an object would lose:
// (a,1) and (a,2) become [["a","1"],["a","2"]].
Json pairs_of(const std::vector<std::pair<std::string, std::string>>& pairs) {
    Json out = Json::array();
    for (const auto& [a, b] : pairs) out.push_back(Json::array({a, b}));
    return out;
}
}  // namespace

Json to_json(const StatementError& e) {
    Json j = Json::object();
    j["message"] = e.message;
    j["code"] = e.code;
    j["offset"] = e.offset;
    j["line"] = or_null(e.line);
    j["column"] = or_null(e.column);
    return j;
}

Json to_json(const CompileError& e) {
    Json j = Json::object();
    j["line"] = e.line;
    j["position"] = e.position;
    j["text"] = e.text;
    j["attribute"] = e.attribute;
    return j;
}

Json to_json(const CursorResult& c) {
    Json j = Json::object();
    j["columns"] = c.columns;
    Json rows = Json::array();
    for (const auto& row : c.rows) {
        Json r = Json::array();
        for (const auto& cell : row) r.push_back(or_null(cell));
        rows.push_back(std::move(r));
    }
    j["rows"] = std::move(rows);
    Json metas = Json::array();
    for (const auto& m : c.column_meta) metas.push_back(grid::to_json(m));
    j["columnMeta"] = std::move(metas);
    // iso is the one key here that is left out when empty, so a reader must expect it to be
    // missing.
    if (!c.iso.empty()) j["iso"] = c.iso;
    j["truncated"] = c.truncated;
    j["error"] = or_null(c.error);
    return j;
}

// The plan stays a flat list: id, parentId and depth carry the tree, so children are not nested.
Json to_json(const PlanRow& r) {
    Json j = Json::object();
    j["id"] = r.id;
    j["parentId"] = or_null(r.parent_id);
    j["depth"] = r.depth;
    j["operation"] = r.operation;
    j["options"] = r.options;
    j["object"] = r.object;
    j["cost"] = or_null(r.cost);
    j["cardinality"] = or_null(r.cardinality);
    j["bytes"] = or_null(r.bytes);
    j["accessPredicates"] = r.access_predicates;
    j["filterPredicates"] = r.filter_predicates;
    j["partitionStart"] = r.partition_start;
    j["partitionStop"] = r.partition_stop;
    j["parallel"] = r.parallel;
    return j;
}

Json to_json(const StatementOutcome& o) {
    Json j = Json::object();
    // Result and error are tested separately, so both may be null. Json(nullptr) gives the two
    // branches one type.
    j["result"] = o.result ? connection::commands::to_json(*o.result) : Json(nullptr);
    j["error"] = o.error ? to_json(*o.error) : Json(nullptr);
    j["durationMs"] = o.duration_ms;
    j["dbmsOutput"] = o.dbms_output;
    // Starting from an object makes an empty set of binds come out as {} instead of null.
    Json out_binds = Json::object();
    for (const auto& [k, v] : o.out_binds) out_binds[k] = v;
    j["outBinds"] = std::move(out_binds);
    j["transactionOpen"] = o.transaction_open;
    j["transactionFailed"] = o.transaction_failed;
    j["connectionLost"] = o.connection_lost;
    j["compileErrors"] = list_of(o.compile_errors);
    j["compiledObject"] = or_null(o.compiled_object);
    j["plan"] = o.plan;
    j["statistics"] = pairs_of(o.statistics);
    j["notes"] = o.notes;
    j["cursors"] = list_of(o.cursors);
    return j;
}

Json to_json(const ExplainResult& r) {
    Json j = Json::object();
    j["lines"] = r.lines;
    j["rows"] = list_of(r.rows);
    j["json"] = or_null(r.json);
    j["analyzed"] = r.analyzed;
    return j;
}

Json to_json(const SessionInfo& s) {
    Json j = Json::object();
    j["sid"] = s.sid;
    j["schema"] = s.schema;
    j["user"] = s.user;
    j["transactionOpen"] = s.transaction_open;
    return j;
}

}  // namespace tazlo::worksheet::execution

namespace tazlo::lib {

namespace {


}  // namespace

// Null input gives the struct's defaults. Otherwise the count 8 matches the indexes 0 to 7 below,
// so a new option needs its own index and a higher count.
Result<worksheet::execution::StatementOptions> FromJson<worksheet::execution::StatementOptions>::read(const Json& v) {
    worksheet::execution::StatementOptions o;
    if (v.is_null()) return o;
    TAZLO_CHECK(lib::check_struct_shape(v, 8, "StatementOptions"));
    TAZLO_CHECK(lib::read_member(v, 0, "pageSize", o.page_size));
    TAZLO_CHECK(lib::read_member(v, 1, "timeoutSeconds", o.timeout_seconds));
    TAZLO_CHECK(lib::read_member(v, 2, "dbmsOutput", o.dbms_output));
    TAZLO_CHECK(lib::read_member(v, 3, "dbmsOutputMaxLines", o.dbms_output_max_lines));
    TAZLO_CHECK(lib::read_member(v, 4, "autotrace", o.autotrace));
    TAZLO_CHECK(lib::read_member(v, 5, "statistics", o.statistics));
    TAZLO_CHECK(lib::read_member(v, 6, "lobMode", o.lob_mode));
    TAZLO_CHECK(lib::read_member(v, 7, "readOnly", o.read_only));
    return o;
}

Result<worksheet::execution::ExplainOptions> FromJson<worksheet::execution::ExplainOptions>::read(const Json& v) {
    worksheet::execution::ExplainOptions o;
    if (v.is_null()) return o;
    TAZLO_CHECK(lib::check_struct_shape(v, 1, "ExplainOptions"));
    TAZLO_CHECK(lib::read_member(v, 0, "analyze", o.analyze));
    return o;
}

}  // namespace tazlo::lib
