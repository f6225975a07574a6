/*
 * Declares command handlers that share one signature, taking the call's named arguments and
 * returning either a JSON answer or a failure; those with nothing to report, such as
 * create_folder, answer null.
 */
#pragma once
// The interface's commands for source files, folders and its documents.
#include "lib/dispatcher.h"

namespace tazlo::worksheet::files::commands {
Result<Json> read_source_file(const lib::Args& args);
Result<Json> write_source_file(const lib::Args& args);
Result<Json> source_file_modified(const lib::Args& args);
Result<Json> list_folder(const lib::Args& args);
Result<Json> list_directory(const lib::Args& args);
Result<Json> create_folder(const lib::Args& args);
Result<Json> rename_path(const lib::Args& args);
Result<Json> delete_path(const lib::Args& args);
Result<Json> load_app_document(const lib::Args& args);
Result<Json> save_app_document(const lib::Args& args);
Result<Json> delete_app_document(const lib::Args& args);
}  // namespace tazlo::worksheet::files::commands
