#pragma once
// The description of one result column, as the grid and the exports read it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.h"

namespace tazlo::worksheet::grid {

struct ColumnMeta {
    std::string name;
    std::string data_type = "text";  // SQL display name of the type
    std::string base_type = "TEXT";  // generic category of the type
    std::optional<std::uint32_t> length;
    std::optional<std::int32_t> precision;
    std::optional<std::int32_t> scale;
    bool nullable = true;
};

// A column of the server's internal type name (e.g. "int4", "_text").
ColumnMeta column_of(std::string name, std::string_view type);
// One "text" column per name: for results whose types are not described.
std::vector<ColumnMeta> unknown_columns(const std::vector<std::string>& names);

Json to_json(const ColumnMeta& meta);

}  // namespace tazlo::worksheet::grid
