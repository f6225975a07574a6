#pragma once
// Folder operations on the user's file system for the interface's file
// trees and searches, and the interface's own documents in the settings
// folder (a fixed list of names, stored as opaque text).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lib/json_shape.h"
#include "lib/result.h"

namespace tazlo::worksheet::files {

inline constexpr std::size_t kListingCap = 2000;
inline constexpr unsigned kListingDepth = 4;  // the root and three levels below

struct FolderEntry {
    std::string name;  // invalid UTF-8 replaced
    std::string path;
    bool is_dir = false;  // following links; a dangling link is a file
    std::uint64_t modified_ms = 0;
    // False for a name that is not UTF-8: its shown path names no file (or
    // another one), so nothing may be opened, listed, renamed or deleted by it.
    bool openable = true;
};

constexpr auto json_shape(lib::Of<FolderEntry>) {
    using T = FolderEntry;
    return lib::shape<T>("FolderEntry", lib::Rules{}, lib::field("name", &T::name), lib::field("path", &T::path),
                         lib::field("isDir", &T::is_dir), lib::field("modifiedMs", &T::modified_ms),
                         lib::field("openable", &T::openable));
}

struct DirectoryEntry {
    std::string path;
    std::string relative_path;
    std::uint64_t modified_ms = 0;
};

constexpr auto json_shape(lib::Of<DirectoryEntry>) {
    using T = DirectoryEntry;
    return lib::shape<T>("DirectoryEntry", lib::Rules{}, lib::field("path", &T::path),
                         lib::field("relativePath", &T::relative_path), lib::field("modifiedMs", &T::modified_ms));
}

// Leading dots removed, lower-cased.
std::vector<std::string> normalise_extensions(const std::vector<std::string>& extensions);
// The file passes an empty list, or one that holds its lower-cased extension.
bool passes_filter(const std::string& name, const std::vector<std::string>& normalised);

// One level, hidden names left out, at most 2000 entries (cut before the
// sort): folders first, then by lower-cased name.
Result<std::vector<FolderEntry>> list_folder(const std::string& directory, const std::vector<std::string>& extensions);
// The files of the root and three levels of sub-folders, at most 2000, by
// lower-cased relative path; unreadable folders and names that are not
// UTF-8 are left out.
Result<std::vector<DirectoryEntry>> list_directory(const std::string& directory,
                                                   const std::vector<std::string>& extensions);

// Creates the folder with any missing parents; refuses when anything
// already exists at the path.
Status create_folder(const std::string& path);
// Never replaces anything at `to` unless it is the same file as `from`
// (a change of the name's case).
Status rename_path(const std::string& from, const std::string& to);
// A folder with everything in it; a link (also to a folder, also named
// with a trailing slash) is removed itself. A path ending in "." or ".."
// is refused. A failure part way names how many entries went.
Status delete_path(const std::string& path);

// The path of a whitelisted document: `directory` counts for recovery.json
// and dashboard-metrics.json only; the folder is created.
Result<std::filesystem::path> document_path(const std::string& name, const std::optional<std::string>& directory);
// Nothing when it does not exist.
Result<std::optional<std::string>> load_document(const std::filesystem::path& path);
// Written 0600 through a new "{name}.tazlo-XXXXXX.tmp" beside it; in
// sql-history.json and recovery.json every string is kept with its secrets
// redacted.
Status save_document(const std::filesystem::path& path, const std::string& content);
// A missing document is no error.
Status delete_document(const std::filesystem::path& path);

}  // namespace tazlo::worksheet::files
