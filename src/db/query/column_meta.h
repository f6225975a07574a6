#pragma once
// The description of one result column, as the grid and the exports read it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.h"
#include "lib/json_shape.h"

namespace tazlo::db::query {

struct ColumnMeta {
    std::string name;
    std::string data_type = "text";  // SQL display name of the type
    std::string base_type = "TEXT";  // generic category of the type
    std::optional<std::uint32_t> length;
    std::optional<std::int32_t> precision;
    std::optional<std::int32_t> scale;
    bool nullable = true;
};
constexpr auto json_shape(lib::Of<ColumnMeta>) {
    using T = ColumnMeta;
    using lib::field;
    return lib::shape<T>("ColumnMeta", lib::Rules{}, field("name", &T::name), field("dataType", &T::data_type),
                         field("baseType", &T::base_type), field("length", &T::length),
                         field("precision", &T::precision), field("scale", &T::scale),
                         field("nullable", &T::nullable));
}

// A column of the server's internal type name (e.g. "int4", "_text") and
// its type modifier (-1: none); numeric's gives precision and scale.
ColumnMeta column_of(std::string name, std::string_view type, int type_mod = -1);
// One "text" column per name: for results whose types are not described.
std::vector<ColumnMeta> unknown_columns(const std::vector<std::string>& names);

using lib::to_json;

}  // namespace tazlo::db::query
