#include "connection/commands/profiles.h"

#include "connection/storage/storage.h"

namespace tazlo::connection::commands {

Result<Json> load_connections(const lib::Args&) {
    TAZLO_TRY(auto list, storage::load_connections());
    return model::to_json(list);
}

Result<Json> save_connections(const lib::Args& args) {
    TAZLO_TRY(auto list, args.required<std::vector<model::Connection>>("connections"));
    TAZLO_CHECK(storage::save_connections(list));
    return Json(nullptr);
}

Result<Json> list_connection_summaries(const lib::Args&) {
    TAZLO_TRY(auto list, storage::load_connections_without_passwords());
    Json out = Json::array();
    for (const auto& c : list) out.push_back(model::to_json(model::summary_of(c)));
    return out;
}

Result<Json> delete_connection_password(const lib::Args& args) {
    TAZLO_TRY(auto id, args.required<std::string>("connectionId"));
    TAZLO_CHECK(storage::delete_secrets(id));
    return Json(nullptr);
}

Result<Json> forget_connection_password(const lib::Args& args) {
    TAZLO_TRY(auto id, args.required<std::string>("connectionId"));
    TAZLO_CHECK(storage::forget_password(id));
    return Json(nullptr);
}

}  // namespace tazlo::connection::commands
