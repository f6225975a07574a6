/*
 * Defines plain data records and, beside each, a constexpr json_shape overload that ties JSON keys
 * such as "unitType" to members such as unit_type. BreakpointSpec, DebugRoutine and DebugOptions
 * describe what is asked for; the others describe locations, frames, variables and results.
 * DebugState is the answer to a command such as debug_stop and can nest a location, breakpoint
 * results and an outcome. A new member has to be listed in its shape as well to appear in the
 * JSON.
 */
#pragma once
// The records that pass between the interface and the debugger. Readers of
// the interface's records are strict: a key given twice fails (seen when the
// text is read with read_json_text), and the array form must give every field.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/query/result.h"
#include "lib/json_shape.h"
#include "worksheet/execution/execution.h"

namespace tazlo::debugger {

// The routine is named by text rather than by oid, and the shape below marks every member as
// required.
struct BreakpointSpec {
    std::string id;
    std::string owner;
    std::string name;
    std::string unit_type;
    std::int64_t line = 0;
    bool enabled = false;
};
constexpr auto json_shape(lib::Of<BreakpointSpec>) {
    using T = BreakpointSpec;
    using lib::field;
    using lib::required;
    return lib::shape<T>("BreakpointSpec", lib::Rules{.strict = true, .full_array = true},
                         field("id", &T::id, required), field("owner", &T::owner, required),
                         field("name", &T::name, required), field("unitType", &T::unit_type, required),
                         field("line", &T::line, required), field("enabled", &T::enabled, required));
}

// oid_of turns this into an oid: owner is compared with the schema name, name with the routine's
// name.
struct DebugRoutine {
    std::string owner;
    std::string name;
    // Exactly "PROCEDURE" selects procedures in oid_of; other text selects functions and window
    // functions.
    std::string unit_type;
    // Tells overloads apart. Without it oid_of takes the match with the lowest oid.
    std::optional<std::string> signature;
};
constexpr auto json_shape(lib::Of<DebugRoutine>) {
    using T = DebugRoutine;
    using lib::field;
    using lib::required;
    // signature is not marked required, since oid_of can look a routine up without it.
    return lib::shape<T>("DebugRoutine", lib::Rules{.strict = true, .full_array = true},
                         field("owner", &T::owner, required), field("name", &T::name, required),
                         field("unitType", &T::unit_type, required), field("signature", &T::signature));
}

// Nothing is required here, so an empty JSON object gives the defaults: output off, no line limit
// stated and no routine.
struct DebugOptions {
    bool dbms_output = false;
    // Optional, so that a limit left out differs from a limit of 0.
    std::optional<std::uint64_t> dbms_output_max_lines;
    std::optional<DebugRoutine> routine;
};
constexpr auto json_shape(lib::Of<DebugOptions>) {
    using T = DebugOptions;
    using lib::field;
    return lib::shape<T>("DebugOptions", lib::Rules{.strict = true}, field("dbmsOutput", &T::dbms_output),
                         field("dbmsOutputMaxLines", &T::dbms_output_max_lines), field("routine", &T::routine));
}

// Session::stopped_at builds this positionally from a StackFrame, so the member order matters:
// swapping two strings would still compile.
struct DebugLocation {
    std::string owner;
    std::string name;
    std::string unit_type;
    std::int64_t line = 0;
    std::string signature;
};
constexpr auto json_shape(lib::Of<DebugLocation>) {
    using T = DebugLocation;
    using lib::field;
    return lib::shape<T>("DebugLocation", lib::Rules{}, field("owner", &T::owner), field("name", &T::name),
                         field("unitType", &T::unit_type), field("line", &T::line),
                         field("signature", &T::signature));
}

// stopped_at treats the first frame of a stack as the place where the target stands.
struct StackFrame {
    std::uint64_t depth = 0;
    std::string owner;
    std::string name;
    std::string unit_type;
    std::int64_t line = 0;
    // The argument list, which stopped_at compares with Routine::arguments to pick the right
    // overload.
    std::string signature;
};
constexpr auto json_shape(lib::Of<StackFrame>) {
    using T = StackFrame;
    using lib::field;
    return lib::shape<T>("StackFrame", lib::Rules{}, field("depth", &T::depth), field("owner", &T::owner),
                         field("name", &T::name), field("unitType", &T::unit_type), field("line", &T::line),
                         field("signature", &T::signature));
}

struct Variable {
    std::string name;
    std::string category;  // "parameter" or "local"
    // None and an empty text are different values; the parameters of a BoundExpression are
    // optional too and can keep them apart.
    std::optional<std::string> value;
    // Supplies the type of the cast in a bound expression, as in $1::integer.
    std::string data_type;
};
constexpr auto json_shape(lib::Of<Variable>) {
    using T = Variable;
    using lib::field;
    return lib::shape<T>("Variable", lib::Rules{}, field("name", &T::name), field("category", &T::category),
                         field("value", &T::value), field("dataType", &T::data_type));
}

struct VariableValue {
    std::string name;
    std::optional<std::string> value;
    // Separate from value, so a failure can be told from a value that is merely absent.
    std::optional<std::string> error;
    std::optional<std::vector<std::int64_t>> indexes;  // nothing fills it
};
constexpr auto json_shape(lib::Of<VariableValue>) {
    using T = VariableValue;
    using lib::field;
    return lib::shape<T>("VariableValue", lib::Rules{}, field("name", &T::name), field("value", &T::value),
                         field("error", &T::error), field("indexes", &T::indexes));
}

struct BreakpointResult {
    std::string id;
    std::optional<std::int32_t> number;
    std::string status;  // "set", "disabled", "unresolved", "invalid"
    std::string message;
};
constexpr auto json_shape(lib::Of<BreakpointResult>) {
    using T = BreakpointResult;
    using lib::field;
    return lib::shape<T>("BreakpointResult", lib::Rules{}, field("id", &T::id), field("number", &T::number),
                         field("status", &T::status), field("message", &T::message));
}

// debug_outcome fills this positionally from a StatementOutcome, so the members must keep this
// order, and a new one needs its argument there to be filled.
struct DebugOutcome {
    std::optional<worksheet::execution::StatementError> error;
    // A vector of pairs keeps the order and lets a name occur twice.
    std::vector<std::pair<std::string, std::string>> out_binds;
    std::vector<std::string> dbms_output;
    std::uint64_t duration_ms = 0;
    bool transaction_open = false;
    std::vector<worksheet::execution::CursorResult> cursors;
    std::optional<db::query::QueryResult> result;
};
constexpr auto json_shape(lib::Of<DebugOutcome>) {
    using T = DebugOutcome;
    using lib::field;
    return lib::shape<T>("DebugOutcome", lib::Rules{}, field("error", &T::error), field("outBinds", &T::out_binds),
                         field("dbmsOutput", &T::dbms_output), field("durationMs", &T::duration_ms),
                         field("transactionOpen", &T::transaction_open), field("cursors", &T::cursors),
                         field("result", &T::result));
}

// Which members are set depends on the path: stopped_at gives a paused state its location and
// depth, finish adds outcome and message to an ended one, and failed sets just status and message.
struct DebugState {
    std::string status;  // "paused", "completed", "terminated", "failed"
    std::string reason;  // "entered a routine", "line", "breakpoint"; empty unless paused
    std::optional<DebugLocation> location;
    // Stays 0 in states made by finish or failed; a paused state from stopped_at has at least 1.
    std::uint64_t stack_depth = 0;
    // Set by stopped_at together with the reason "breakpoint".
    std::optional<std::int32_t> breakpoint;
    std::vector<BreakpointResult> breakpoints;
    // finish hands the outcome over once, so a second ended state for the same session comes
    // without it.
    std::optional<DebugOutcome> outcome;
    std::optional<std::string> message;
};
constexpr auto json_shape(lib::Of<DebugState>) {
    using T = DebugState;
    using lib::field;
    return lib::shape<T>("DebugState", lib::Rules{}, field("status", &T::status), field("reason", &T::reason),
                         field("location", &T::location), field("stackDepth", &T::stack_depth),
                         field("breakpoint", &T::breakpoint), field("breakpoints", &T::breakpoints),
                         field("outcome", &T::outcome), field("message", &T::message));
}

using lib::to_json;

}  // namespace tazlo::debugger
