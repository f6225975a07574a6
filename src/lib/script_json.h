#pragma once
// JSON texts handed to a page's script engine.
#include <string>
#include <string_view>

namespace tazlo::lib {

// Appends `JSON.parse('…')` of a JSON text to a script. Large values parse
// far faster this way than as script literals, which the engine compiles
// element by element.
void append_parsed_json(std::string& script, std::string_view json);

}  // namespace tazlo::lib
