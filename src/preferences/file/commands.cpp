#include "preferences/file/commands.h"

#include "preferences/file/file.h"

namespace tazlo::preferences::file::commands {

Result<Json> load_preferences(const lib::Args&) {
    TAZLO_TRY(auto loaded, load());
    Json out = Json::object();
    out["path"] = loaded.path.string();
    out["content"] = or_null(loaded.content);
    return out;
}

Result<Json> save_preferences(const lib::Args& args) {
    TAZLO_TRY(auto content, args.required<std::string>("content"));
    TAZLO_CHECK(save(content));
    return Json(nullptr);
}

Result<Json> backup_preferences(const lib::Args& args) {
    TAZLO_TRY(auto content, args.required<std::string>("content"));
    TAZLO_TRY(auto path, backup_corrupt(content));
    return Json(path.string());
}

}  // namespace tazlo::preferences::file::commands
