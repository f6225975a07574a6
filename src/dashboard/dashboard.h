#pragma once
// Metric queries: one read-only query with typed parameter values, run
// inside a read-only transaction under a time limit and a row cap, always
// rolled back. Values travel as protocol parameters, never inside the text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connection/model/model.h"
#include "db/conn/conn.h"
#include "lib/json_shape.h"
#include "lib/result.h"

namespace tazlo::dashboard {

inline constexpr const char* kCursorName = "tazlo_metric";
inline constexpr std::uint64_t kDefaultCap = 200;

inline constexpr const char* kNotOneQuery = "A metric is one query (SELECT or WITH).";
inline constexpr const char* kNotAQuery = "A metric is a query (SELECT or WITH): it never changes data.";

// One parameter value: the bind name, "number", "date" or anything else
// (text), and the value as the interface has it.
struct TypedBind {
    std::string name;
    std::string kind;
    std::string value;
};
constexpr auto json_shape(lib::Of<TypedBind>) {
    using T = TypedBind;
    return lib::shape<T>("TypedBind", lib::Rules{.strict = true, .full_array = true},
                         lib::field("name", &T::name, lib::required), lib::field("kind", &T::kind, lib::required),
                         lib::field("value", &T::value, lib::required));
}

struct MetricResult {
    std::vector<std::string> columns;
    std::vector<std::string> kinds;
    std::vector<db::conn::Row> rows;
    bool truncated = false;
    std::uint64_t elapsed_ms = 0;
};
constexpr auto json_shape(lib::Of<MetricResult>) {
    using T = MetricResult;
    return lib::shape<T>("MetricResult", lib::Rules{}, lib::field("columns", &T::columns),
                         lib::field("kinds", &T::kinds), lib::field("rows", &T::rows),
                         lib::field("truncated", &T::truncated), lib::field("elapsedMs", &T::elapsed_ms));
}

// What a bind puts into the query: a literal of its own (numbers, empty
// values) or a placeholder ($n, typed for dates) whose value is sent apart.
struct Placeholder {
    std::string text;
    bool sent = false;  // `value` goes as parameter $n
    std::string value;
};

// The placeholder of one bind as parameter `n`; texts typed `text` when
// `type_texts` (for queries where the server cannot infer their type).
Result<Placeholder> typed_literal(const TypedBind& bind, std::size_t n, bool type_texts = false);

// "number", "date" or "text" for a server type name ("int4", "timestamptz").
std::string kind_of(std::string_view type_name);

// timeoutSeconds as the statement_timeout in ms: 0 counts as one second,
// at most 2^31 - 1.
std::uint64_t timeout_ms_of(std::uint64_t seconds);

// The steps of one metric on a lent session. `cap`: none means no cap.
// `locked`: the connection is read-only until unlocked, so the query, as
// bound, must pass the server-side check of what a read-only transaction
// cannot stop (dblink, signals, server files); one the check cannot decide
// is refused.
Result<MetricResult> run_metric(db::conn::DbConn& session, std::string_view sql, const std::vector<TypedBind>& binds,
                                std::uint64_t timeout_seconds, std::optional<std::uint64_t> cap, bool locked = false);

// The command's body: cap absent 200, 0 none; a fresh session for text that
// could change session state, else a pooled one.
Result<MetricResult> dashboard_query(const connection::model::Connection& profile, std::string_view sql,
                                     const std::vector<TypedBind>& binds, std::uint64_t timeout_seconds,
                                     std::optional<std::uint64_t> max_rows, bool locked = false);

// USERNAME, else USER, else "".
std::string user_name();

}  // namespace tazlo::dashboard
