/*
 * Answers the interface's file commands: each takes its named arguments, calls the function that
 * does the file work and turns what comes back into JSON. A missing required argument ends a
 * command before any file is touched. Reads, writes, listings and path changes run inside
 * block_in_place, while the modified time and the document commands call straight through.
 * Commands with nothing to tell answer null, so failure travels only through Result.
 */
#include "worksheet/files/commands.h"

#include "lib/runtime.h"
#include "worksheet/files/folders.h"
#include "worksheet/files/source.h"

namespace tazlo::worksheet::files::commands {

Result<Json> read_source_file(const lib::Args& args) {
    TAZLO_TRY(auto path, args.required<std::string>("path"));
    TAZLO_TRY(auto encoding, args.optional<std::string>("encoding"));
    TAZLO_TRY(auto file, lib::runtime::block_in_place([&] { return read_source_as(path, encoding); }));
    // The text moves into its place instead of being copied.
    std::string content = std::move(file.content);
    // The text was taken out first, so to_json does not copy it; the key is then overwritten with
    // the moved text.
    Json answer = lib::to_json(file);
    answer["content"] = std::move(content);
    return answer;
}

// Unlike reading, saving needs the encoding and line ending spelled out; only the backup may be
// left out. The answer is the number the write returns.
Result<Json> write_source_file(const lib::Args& args) {
    TAZLO_TRY(auto path, args.required<std::string>("path"));
    TAZLO_TRY(auto content, args.required<std::string>("content"));
    TAZLO_TRY(auto encoding, args.required<std::string>("encoding"));
    TAZLO_TRY(auto line_ending, args.required<std::string>("lineEnding"));
    TAZLO_TRY(auto backup, args.optional<BackupOptions>("backup"));
    TAZLO_TRY(std::uint64_t ms, lib::runtime::block_in_place([&] {
                  return write_source_with_backup(path, content, encoding, line_ending, backup);
              }));
    return Json(ms);
}

// No value from modified_ms_if_present becomes null rather than a failure.
Result<Json> source_file_modified(const lib::Args& args) {
    TAZLO_TRY(auto path, args.required<std::string>("path"));
    return or_null(modified_ms_if_present(path));
}

Result<Json> list_folder(const lib::Args& args) {
    TAZLO_TRY(auto directory, args.required<std::string>("directory"));
    TAZLO_TRY(auto extensions, args.required<std::vector<std::string>>("extensions"));
    // The files:: prefix is needed: the bare name would find this command, not the function that
    // lists.
    TAZLO_TRY(auto entries, lib::runtime::block_in_place([&] { return files::list_folder(directory, extensions); }));
    return lib::to_json(entries);
}

// Walks down the tree below the folder and returns files only, where list_folder stays on one
// level.
Result<Json> list_directory(const lib::Args& args) {
    TAZLO_TRY(auto directory, args.required<std::string>("directory"));
    TAZLO_TRY(auto extensions, args.required<std::vector<std::string>>("extensions"));
    TAZLO_TRY(auto entries,
              lib::runtime::block_in_place([&] { return files::list_directory(directory, extensions); }));
    return lib::to_json(entries);
}

Result<Json> create_folder(const lib::Args& args) {
    TAZLO_TRY(auto path, args.required<std::string>("path"));
    TAZLO_CHECK(lib::runtime::block_in_place([&] { return files::create_folder(path); }));
    return Json(nullptr);
}

// Fails when another entry already has the name in `to`.
Result<Json> rename_path(const lib::Args& args) {
    TAZLO_TRY(auto from, args.required<std::string>("from"));
    TAZLO_TRY(auto to, args.required<std::string>("to"));
    TAZLO_CHECK(lib::runtime::block_in_place([&] { return files::rename_path(from, to); }));
    return Json(nullptr);
}

// A folder goes with everything in it, and a failure part way leaves the rest in place.
Result<Json> delete_path(const lib::Args& args) {
    TAZLO_TRY(auto path, args.required<std::string>("path"));
    TAZLO_CHECK(lib::runtime::block_in_place([&] { return files::delete_path(path); }));
    return Json(nullptr);
}

// document_path accepts only listed names and creates the folder, so even a load may create it. No
// stored text answers null.
Result<Json> load_app_document(const lib::Args& args) {
    TAZLO_TRY(auto name, args.required<std::string>("name"));
    TAZLO_TRY(auto directory, args.optional<std::string>("directory"));
    TAZLO_TRY(auto path, document_path(name, directory));
    TAZLO_TRY(auto text, load_document(path));
    return or_null(text);
}

Result<Json> save_app_document(const lib::Args& args) {
    TAZLO_TRY(auto name, args.required<std::string>("name"));
    TAZLO_TRY(auto content, args.required<std::string>("content"));
    TAZLO_TRY(auto directory, args.optional<std::string>("directory"));
    TAZLO_TRY(auto path, document_path(name, directory));
    TAZLO_CHECK(save_document(path, content));
    return Json(nullptr);
}

// A document that does not exist counts as deleted.
Result<Json> delete_app_document(const lib::Args& args) {
    TAZLO_TRY(auto name, args.required<std::string>("name"));
    TAZLO_TRY(auto directory, args.optional<std::string>("directory"));
    TAZLO_TRY(auto path, document_path(name, directory));
    TAZLO_CHECK(delete_document(path));
    return Json(nullptr);
}

}  // namespace tazlo::worksheet::files::commands
