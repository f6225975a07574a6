#pragma once
// An expression over a paused frame's variables: each variable the
// expression names becomes a bound parameter of the frame's value and type.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "debugger/records.h"

namespace tazlo::debugger {

struct BoundExpression {
    std::string sql;  // select (…)::text, variables as $1::type …
    std::vector<std::optional<std::string>> params;
};

// Names are matched outside string literals, comments and qualified names;
// an unquoted name in any case, a quoted one exactly. Empty text gives none.
std::optional<BoundExpression> bind_variables(std::string_view expression, const std::vector<Variable>& vars);

}  // namespace tazlo::debugger
