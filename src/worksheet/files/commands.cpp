#include "worksheet/files/commands.h"

#include "lib/runtime.h"
#include "worksheet/files/folders.h"

namespace tazlo::worksheet::files::commands {

Result<Json> create_folder(const lib::Args& args) {
    TAZLO_TRY(auto path, args.required<std::string>("path"));
    TAZLO_CHECK(lib::runtime::block_in_place([&] { return files::create_folder(path); }));
    return Json(nullptr);
}

}  // namespace tazlo::worksheet::files::commands
