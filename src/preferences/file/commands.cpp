/*
 * Passes command arguments to load, save and backup_corrupt and turns their results into JSON: an
 * object with path and content, null, or the path as a string.
 */
#include "preferences/file/commands.h"

#include "lib/json_shape.h"
#include "preferences/file/file.h"

namespace tazlo::preferences::file::commands {

namespace {
// Mirrors LoadedPreferences with the path as a string, so that json_shape can name both members;
// content is empty when no file exists.
struct Loaded {
    std::string path;
    std::optional<std::string> content;
};
constexpr auto json_shape(lib::Of<Loaded>) {
    using T = Loaded;
    return lib::shape<T>("Loaded", lib::Rules{}, lib::field("path", &T::path), lib::field("content", &T::content));
}
}  // namespace

Result<Json> load_preferences(const lib::Args&) {
    TAZLO_TRY(auto loaded, load());
    return lib::to_json(Loaded{loaded.path.string(), loaded.content});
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
