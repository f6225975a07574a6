#pragma once
// Text as an SQL string literal, for statements the debugger and its
// neighbours build.
#include <string>
#include <string_view>

namespace tazlo::debugger {

// Wrapped in single quotes, each single quote inside doubled. Reads as the
// text only with standard_conforming_strings on (a backslash stays as it is).
std::string literal(std::string_view text);

}  // namespace tazlo::debugger
