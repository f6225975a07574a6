#pragma once
// One JSON type for the whole core: keys keep their insertion order, because
// answers to the interface have a fixed key order.
#include <nlohmann/json.hpp>

#include <optional>

namespace tazlo {
using Json = nlohmann::ordered_json;

// An optional value as JSON: null when absent.
template <class T>
Json or_null(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}
}
