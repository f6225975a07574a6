#pragma once
// One JSON type for the whole core: keys keep their insertion order, because
// answers to the interface have a fixed key order.
#include <nlohmann/json.hpp>

namespace tazlo {
using Json = nlohmann::ordered_json;
}
