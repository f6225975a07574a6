#include "db/query/column_meta.h"

#include "db/sql/sql.h"

namespace tazlo::db::query {

ColumnMeta column_of(std::string name, std::string_view type, int type_mod) {
    ColumnMeta m;
    m.name = std::move(name);
    m.data_type = db::sql::type_name(type);
    m.base_type = std::string(db::sql::base_type(type));
    // numeric(p, s): (p << 16 | s) plus the 4-byte header; the scale is an
    // 11-bit signed number (it may be negative)
    if (type == "numeric" && type_mod >= 4) {
        const int packed = type_mod - 4;
        m.precision = (packed >> 16) & 0xffff;
        m.scale = ((packed & 0x7ff) ^ 1024) - 1024;
    }
    return m;
}

std::vector<ColumnMeta> unknown_columns(const std::vector<std::string>& names) {
    std::vector<ColumnMeta> out;
    out.reserve(names.size());
    for (const auto& n : names) {
        ColumnMeta m;
        m.name = n;
        out.push_back(std::move(m));
    }
    return out;
}

}  // namespace tazlo::db::query
