#pragma once
// The JSON forms of the file records (keys in the interface's order).
#include "lib/from_json.h"
#include "lib/json.h"
#include "worksheet/files/folders.h"
#include "worksheet/files/source.h"

namespace tazlo::worksheet::files {
Json to_json(const SourceFile& f);
Json to_json(const FolderEntry& e);
Json to_json(const DirectoryEntry& e);
}  // namespace tazlo::worksheet::files

namespace tazlo::lib {
template <>
struct FromJson<worksheet::files::BackupOptions> {
    static Result<worksheet::files::BackupOptions> read(const Json& v);
};
}  // namespace tazlo::lib
