/*
 * Builds the JSON objects of the file records key by key, and in the other direction reads backup
 * options out of a JSON value, stopping at the first check that fails.
 */
#include "worksheet/files/json.h"

namespace tazlo::worksheet::files {

Json to_json(const SourceFile& f) {
    return Json{{"content", f.content},
                {"encoding", f.encoding},
                {"lineEnding", f.line_ending},
                {"modifiedMs", f.modified_ms},
                {"readOnly", f.read_only}};
}

Json to_json(const FolderEntry& e) {
    return Json{{"name", e.name}, {"path", e.path}, {"isDir", e.is_dir}, {"modifiedMs", e.modified_ms}};
}

Json to_json(const DirectoryEntry& e) {
    return Json{{"path", e.path}, {"relativePath", e.relative_path}, {"modifiedMs", e.modified_ms}};
}

}  // namespace tazlo::worksheet::files

namespace tazlo::lib {

// The shape is checked before either member is read. The 2 is the number of members, and each read
// passes its member's position with its key, so a new option changes all of these.
Result<worksheet::files::BackupOptions> FromJson<worksheet::files::BackupOptions>::read(const Json& v) {
    worksheet::files::BackupOptions o;
    TAZLO_CHECK(lib::check_struct_shape(v, 2, "BackupOptions"));
    TAZLO_CHECK(lib::read_member(v, 0, "directory", o.directory));
    TAZLO_CHECK(lib::read_member(v, 1, "count", o.count));
    return o;
}

}  // namespace tazlo::lib
