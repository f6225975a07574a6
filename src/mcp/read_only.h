#pragma once
// What a client's SQL text must be before it is sent: one statement whose
// first keyword reads data, calling none of the functions whose effect
// outlives a rolled-back read-only transaction.
#include <optional>
#include <string>
#include <string_view>

namespace tazlo::mcp::read_only {

enum class Kind { Query, Show, Explain };

struct Statement {
    Kind kind = Kind::Query;
    std::string text;  // from the first token on, trailing semicolons removed
};

// The text after white space and comments as the server reads them: white
// space is space, tab, LF, CR and FF; a `--` comment ends at LF or CR; block
// comments nest.
std::string_view skip_leading(std::string_view sql);

// The refusal, when the text names a function refused here (quoted, qualified
// or inside a literal alike) or writes a name with Unicode escapes.
std::optional<std::string> refused_function(std::string_view sql);

struct Checked {
    std::optional<Statement> statement;
    std::string refusal;
};
// For run_query: the first keyword must be SELECT, WITH, VALUES, TABLE, SHOW or EXPLAIN.
Checked check_query(std::string_view sql);
// For explain_query: any statement to plan (EXPLAIN only plans it).
Checked check_explained(std::string_view sql);

}  // namespace tazlo::mcp::read_only
