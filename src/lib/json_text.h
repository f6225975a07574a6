#pragma once
// A JSON tree that keeps what strict readers need and the common
// JSON value drops: keys given twice and the text position of every value.
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.h"
#include "lib/result.h"

namespace tazlo::lib::json_text {

struct Pos {
    int line = 0;    // 1-based; 0 when the value did not come from text
    int column = 0;  // 1-based byte column of the character
    bool known() const { return line > 0; }
};

struct Node {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    Json scalar;                      // null, boolean, number or string
    std::vector<Node> items;          // array elements or object values
    std::vector<std::string> keys;    // object keys, parallel to items, duplicates kept
    std::vector<Pos> key_ends;        // closing quote of each key
    Pos start;                        // first character
    Pos end;                          // last character
};

// Parses a whole document; messages are "{what} at line {l} column {c}".
Result<Node> parse_text(std::string_view text);
// The same tree for an in-memory value (no positions, no duplicates).
Node node_of(const Json& value);
// The plain value of a tree (a key given twice keeps its last value).
Json json_of(const Node& n);
// "null", "boolean `true`", "string \"x\"", "map", ... for reason texts.
std::string describe(const Node& n);

std::string at(const Pos& p);  // " at line {l} column {c}", or "" when unknown

}  // namespace tazlo::lib::json_text
