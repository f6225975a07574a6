#pragma once
// The one way answers, channel records and log lines become JSON text.
#include <string>

#include "lib/json.h"

namespace tazlo::lib {

// Serialises the value; strings and keys that are not valid UTF-8 are
// written repaired (U+FFFD, as utf8_lossy does), so no text can make the
// writer fail. indent < 0 writes one line.
std::string json_text_of(const Json& value, int indent = -1);

// The value with every string and key repaired.
Json json_repaired(const Json& value);

}  // namespace tazlo::lib
