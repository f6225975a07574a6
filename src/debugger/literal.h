#pragma once
// Text as an SQL string literal, for statements the debugger and its
// neighbours build.
#include <string>
#include <string_view>

namespace tazlo::debugger {

// Wrapped in single quotes, each single quote inside doubled; with a
// backslash the E form, so it reads the same under either setting of
// standard_conforming_strings.
std::string literal(std::string_view text);

}  // namespace tazlo::debugger
