// Writers: keys in the declared order, "always" keys as null when absent,
// "if set" keys left out. The output enters keys built elsewhere, so the
// same value must always give the same bytes.
#include "connection/model/model.h"

namespace tazlo::connection::model {

std::string dump_compact(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string dump_pretty(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

ConnectionSummary summary_of(const Connection& c) {
    return ConnectionSummary{c.id, c.name, c.type, c.username, c.save_password.value_or(false)};
}

}  // namespace tazlo::connection::model
