#pragma once
// A flat completion list of the current schema's relations and columns.
#include <optional>
#include <string>
#include <vector>

#include "connection/model/model.h"
#include "lib/dispatcher.h"
#include "lib/json_shape.h"

namespace tazlo::connection::commands {

struct SchemaCompletionItem {
    std::string label;
    std::string detail;
    std::optional<std::string> insert_text;  // written as null when absent
};
constexpr auto json_shape(lib::Of<SchemaCompletionItem>) {
    using T = SchemaCompletionItem;
    using lib::field;
    return lib::shape<T>("SchemaCompletionItem", lib::Rules{}, field("label", &T::label),
                         field("detail", &T::detail), field("insertText", &T::insert_text));
}

// Relations, then columns; the first failing query fails the whole list.
Result<std::vector<SchemaCompletionItem>> schema_completions(const model::Connection& profile);

// get_schema_completions {connection}: array of SchemaCompletionItem.
Result<Json> get_schema_completions(const lib::Args& args);

}  // namespace tazlo::connection::commands
