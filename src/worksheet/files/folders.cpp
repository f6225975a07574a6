/*
 * Lists, creates, renames and deletes files and folders, and stores the application's own
 * documents. Both listings follow one path: check the folder, normalise the extensions, collect
 * entries up to a cap, then sort by lower-cased keys. For documents, document_path has to come
 * first: it checks the name and makes the folder, and its result is what load, save and delete
 * work on. The folder and path functions refuse a NUL early, because the C calls would stop at it
 * and act on a shorter path.
 */
#include "worksheet/files/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "connection/child/child.h"
#include "connection/commands/query.h"
#include "connection/storage/storage.h"
#include "lib/paths.h"
#include "lib/secret_keys.h"
#include "lib/utf8.h"
#include "worksheet/files/source.h"

namespace tazlo::worksheet::files {

namespace fs = std::filesystem;
using connection::child::os_error;

namespace {

// The names document_path accepts. The match is exact, so a name with a slash or .. cannot reach
// another file, and a new document must be added here.
const char* const kDocuments[] = {
    "sql-history.json",      "recent-files.json",         "pinned-files.json",         "recovery.json",
    "session-marker",        "file-trees.json",           "grid-layouts.json",         "recent-connections.json",
    "dashboard-metrics.json", "breakpoints.json",         "program-unit-watches.json", "program-unit-history.json",
    "program-unit-tests.json"};

// Full Unicode lower case; a NUL stays (the library's case mapping ends at one).
std::string lower(std::string_view utf8) {
    std::string out;
    for (;;) {
        auto nul = utf8.find('\0');
        std::string_view piece = utf8.substr(0, nul);
        gchar* l = g_utf8_strdown(piece.data(), static_cast<gssize>(piece.size()));
        out += l;
        g_free(l);
        if (nul == std::string_view::npos) return out;
        out += '\0';
        utf8.remove_prefix(nul + 1);
    }
}

// A time before 1970 becomes 0, as a negative value would wrap to a huge unsigned one. 12 s and
// 345678901 ns give 12345.
std::uint64_t ms_of(const struct stat& st) {
    if (st.st_mtim.tv_sec < 0) return 0;
    return std::uint64_t(st.st_mtim.tv_sec) * 1000 + std::uint64_t(st.st_mtim.tv_nsec) / 1000000;
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// stat follows links, so a link to a folder counts as one. Any failure, such as a missing path,
// reads as no.
bool is_dir_path(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string joined(const std::string& folder, const std::string& name) { return (fs::path(folder) / name).string(); }

// Compares whole components, so /a/bc is not inside /a/b, though /a/b itself is. The paths are
// only made absolute and normalised as text; links are not resolved.
bool inside(const fs::path& folder, const fs::path& candidate) {
    std::error_code ec;
    fs::path a = fs::absolute(folder, ec).lexically_normal();
    fs::path b = fs::absolute(candidate, ec).lexically_normal();
    auto ai = a.begin(), bi = b.begin();
    for (; ai != a.end(); ++ai, ++bi) {
        if (ai->empty()) continue;  // the trailing "" of "a/b/"
        if (bi == b.end() || *ai != *bi) return false;
    }
    return true;
}

}  // namespace

// Strips every leading dot and lowers the case: .SQL becomes sql. An entry of just dots becomes
// empty and then matches names without an extension.
std::vector<std::string> normalise_extensions(const std::vector<std::string>& extensions) {
    std::vector<std::string> out;
    for (const auto& e : extensions) {
        std::string_view v(e);
        while (!v.empty() && v.front() == '.') v.remove_prefix(1);
        out.push_back(lower(lib::utf8_lossy(v)));
    }
    return out;
}

// An empty list lets every name through. A name without an extension is compared as the empty
// string, so it passes only if that is listed.
bool passes_filter(const std::string& name, const std::vector<std::string>& normalised) {
    if (normalised.empty()) return true;
    const std::string ext = lower(split_name(name).extension.value_or(""));
    return std::find(normalised.begin(), normalised.end(), ext) != normalised.end();
}

// Lists one level, folders first and then by name without regard to case. Names starting with a
// dot are left out.
Result<std::vector<FolderEntry>> list_folder(const std::string& directory, const std::vector<std::string>& extensions) {
    if (lib::paths::has_nul(directory) || !is_dir_path(directory)) return fail(fmt::format("{} is not a folder or cannot be found.", directory));
    const auto exts = normalise_extensions(extensions);
    std::unique_ptr<DIR, DirCloser> dir(::opendir(directory.c_str()));
    if (!dir) return fail(fmt::format("{} cannot be read: {}", directory, os_error(errno)));
    std::vector<FolderEntry> out;
    // The cap counts entries kept, in the order the folder yields them, so which ones a cut-off
    // listing holds is decided before the sort.
    while (out.size() < kListingCap) {
        errno = 0;
        dirent* e = ::readdir(dir.get());
        if (!e) break;
        const std::string raw = e->d_name;
        if (raw.empty() || raw.front() == '.') continue;
        const std::string full = joined(directory, raw);
        struct stat st {};
        bool dir_entry = false;
        // stat describes what a link points to. For a dangling link it fails and lstat describes
        // the link itself, which is then listed as something other than a folder.
        if (::stat(full.c_str(), &st) == 0) {
            dir_entry = S_ISDIR(st.st_mode);
        } else if (::lstat(full.c_str(), &st) != 0) {
            continue;  // gone meanwhile
        }
        const std::string name = lib::utf8_lossy(raw);
        if (!dir_entry && !passes_filter(name, exts)) continue;
        // The last flag tells whether the name on disk was UTF-8; when it is false, name and path
        // are altered text that does not name the entry.
        out.push_back(FolderEntry{name, lib::utf8_lossy(full), dir_entry, ms_of(st), lib::is_utf8(raw)});
    }
    // Each key is lower-cased once, not at every comparison, and its index leads back to the
    // entry. Folder Z, b.sql and A.sql come out as Z, A.sql, b.sql.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) keys.emplace_back(lower(out[i].name), i);
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        const bool ad = out[a.second].is_dir, bd = out[b.second].is_dir;
        if (ad != bd) return ad;
        return a.first < b.first;
    });
    std::vector<FolderEntry> sorted;
    sorted.reserve(out.size());
    for (const auto& k : keys) sorted.push_back(std::move(out[k.second]));
    return sorted;
}

// Walks the tree with a stack of its own and returns no folders, only the other entries, each with
// its path relative to the start. Names starting with a dot are included, unlike in list_folder.
Result<std::vector<DirectoryEntry>> list_directory(const std::string& directory,
                                                   const std::vector<std::string>& extensions) {
    if (lib::paths::has_nul(directory) || !is_dir_path(directory))
        return fail(fmt::format("{} is not a folder.", directory));
    const auto exts = normalise_extensions(extensions);
    struct Pending {
        std::string path, relative;
        unsigned depth;
    };
    std::vector<Pending> stack{{directory, "", 0}};
    std::vector<DirectoryEntry> out;
    while (!stack.empty() && out.size() < kListingCap) {
        Pending at = std::move(stack.back());
        stack.pop_back();
        std::unique_ptr<DIR, DirCloser> dir(::opendir(at.path.c_str()));
        if (!dir) continue;
        while (out.size() < kListingCap) {
            dirent* e = ::readdir(dir.get());
            if (!e) break;
            const std::string raw = e->d_name;
            if (raw == "." || raw == "..") continue;
            // A name that is not UTF-8 has a shown path that names no file
            // or another one: neither it nor what lies below it is listed.
            if (!lib::is_utf8(raw)) continue;
            const std::string full = joined(at.path, raw);
            const std::string rel = at.relative.empty() ? raw : at.relative + "/" + raw;
            struct stat st {};
            if (::stat(full.c_str(), &st) != 0 && ::lstat(full.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                // The start has depth 0, and folders at kListingDepth or deeper are not read. As
                // stat follows links, this limit also ends a link that leads back up.
                if (at.depth + 1 < kListingDepth) stack.push_back({full, rel, at.depth + 1});
                continue;
            }
            if (!passes_filter(lib::utf8_lossy(raw), exts)) continue;
            out.push_back(DirectoryEntry{lib::utf8_lossy(full), lib::utf8_lossy(rel), ms_of(st)});
        }
    }
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) keys.emplace_back(lower(out[i].relative_path), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<DirectoryEntry> sorted;
    sorted.reserve(out.size());
    for (const auto& k : keys) sorted.push_back(std::move(out[k.second]));
    return sorted;
}

Status create_folder(const std::string& path) {
    if (lib::paths::has_nul(path)) return fail(fmt::format("{} could not be created: {}", path, lib::paths::kNulInPath));
    std::error_code ec;
    // symlink_status: a dangling link is something that exists at the path.
    if (fs::exists(fs::symlink_status(path, ec))) return fail(fmt::format("{} already exists.", path));
    fs::create_directories(path, ec);
    if (ec) return fail(fmt::format("{} could not be created: {}", path, ec.message()));
    return {};
}

// Renames the entry itself, a link included, since lstat does not follow it.
Status rename_path(const std::string& from, const std::string& to) {
    struct stat fst {}, tst {};
    if (lib::paths::has_nul(from)) return fail(fmt::format("{} cannot be found.", from));
    if (lib::paths::has_nul(to)) return fail(fmt::format("{} could not be renamed: {}", from, lib::paths::kNulInPath));
    if (::lstat(from.c_str(), &fst) != 0) return fail(fmt::format("{} cannot be found.", from));
    const bool target_exists = ::lstat(to.c_str(), &tst) == 0;
    // One file under two spellings (a case change on a file system that
    // ignores case): only then may the rename land on an existing name.
    const bool same = target_exists && fst.st_dev == tst.st_dev && fst.st_ino == tst.st_ino;
    if (target_exists && !same) return fail(fmt::format("{} already exists.", to));
    if (S_ISDIR(fst.st_mode) && !same && inside(from, to)) return fail("A folder cannot be moved into itself.");
    int rc;
    if (same) {
        rc = ::rename(from.c_str(), to.c_str());
    } else {
        // Something that appeared at `to` since the check stays.
        rc = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    }
    if (rc != 0) return fail(fmt::format("{} could not be renamed: {}", from, os_error(errno)));
    return {};
}

namespace {

// Removes what folder `dfd` holds, never through a link (a link inside is
// removed as a link); counts what went. errno of the first failure, 0 when
// all went.
int empty_folder(int dfd, std::uint64_t& removed) {
    // The folder stream takes over dfd and closes it; only when the stream cannot be made is dfd
    // closed by hand.
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(dfd));
    if (!dir) {
        int e = errno;
        ::close(dfd);
        return e;
    }
    for (;;) {
        // readdir returns null both at the end and on error; with errno cleared, 0 means the end.
        errno = 0;
        dirent* e = ::readdir(dir.get());
        if (!e) return errno;
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        // Tried as a file first. A folder is refused with EISDIR or EPERM and is then opened and
        // emptied.
        if (::unlinkat(dfd, name.c_str(), 0) == 0) {
            ++removed;
            continue;
        }
        if (errno != EISDIR && errno != EPERM) return errno;
        // O_NOFOLLOW makes this fail if a link has taken the name since. The call below owns sub
        // and closes it.
        int sub = ::openat(dfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) return errno;
        if (int err = empty_folder(sub, removed)) return err;
        if (::unlinkat(dfd, name.c_str(), AT_REMOVEDIR) != 0) return errno;
        ++removed;
    }
}

}  // namespace

// Deletes a file or link at once, a folder from the inside out. A failure after some entries went
// is reported with their count, as nothing is put back.
Status delete_path(const std::string& path) {
    auto refused = [&](std::string_view why) { return fail(fmt::format("{} could not be deleted: {}", path, why)); };
    if (lib::paths::has_nul(path)) return refused(lib::paths::kNulInPath);
    // The entry the last component names, a link itself rather than what it
    // points to: "link/" is the link, never the folder behind it.
    std::string entry = path;
    while (entry.size() > 1 && entry.back() == '/') entry.pop_back();
    const std::string last = fs::path(entry).filename().string();
    if (entry.empty()) return refused("no path was given");
    if (entry == "/") return refused("the root folder is never deleted");
    if (last == "." || last == "..") return refused("a path ending in . or .. names no one entry");
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0) return refused(os_error(errno));
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(entry.c_str()) != 0) return refused(os_error(errno));
        return {};
    }
    int dfd = ::open(entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0) return refused(os_error(errno));
    std::uint64_t removed = 0;
    int err = empty_folder(dfd, removed);
    // The folder itself goes last, since rmdir needs it empty, and is not counted in removed.
    if (err == 0 && ::rmdir(entry.c_str()) != 0) err = errno;
    if (err == 0) return {};
    if (removed == 0) return refused(os_error(err));
    return fail(fmt::format("{} could not be deleted completely: {}. {} {} inside it were deleted.", path,
                            os_error(err), removed, removed == 1 ? "entry" : "entries"));
}

// Only recovery.json and dashboard-metrics.json may live in a given directory; a blank one falls
// back to the settings folder, and for other names it is ignored.
Result<fs::path> document_path(const std::string& name, const std::optional<std::string>& directory) {
    if (std::find(std::begin(kDocuments), std::end(kDocuments), name) == std::end(kDocuments))
        return fail(fmt::format("{} is not a Tazlo IDE application document.", name));
    std::optional<fs::path> folder;
    if ((name == "recovery.json" || name == "dashboard-metrics.json") && directory) {
        std::string d = db::query::trim(*directory);
        if (lib::paths::has_nul(d)) return fail(lib::paths::kNulInPath);
        if (!d.empty()) folder = fs::path(d);
    }
    if (!folder) {
        TAZLO_TRY(folder, lib::paths::settings_folder());
    }
    std::error_code ec;
    fs::create_directories(*folder, ec);
    if (ec) return fail(os_error(ec.value()));
    return *folder / name;
}

Result<std::optional<std::string>> load_document(const fs::path& path) { return connection::storage::read_file(path); }

namespace {

std::string document_content(const std::string& name, const std::string& content) {
    // The statements run and the unsaved texts: no password is kept on disk.
    if (name != "sql-history.json" && name != "recovery.json") return content;
    Json doc = Json::parse(content, nullptr, false);
    // Text that does not parse is redacted as plain text instead of being stored as it came.
    if (doc.is_discarded()) return lib::redact_secrets(content);
    // When false comes back, the original text is kept, not a reformatted copy.
    if (!lib::redact_json_strings(doc)) return content;
    // The replace handler puts a substitute character for invalid UTF-8, where the default would
    // throw.
    return doc.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

Status save_document(const fs::path& path, const std::string& content) {
    return connection::storage::replace_file(path, document_content(path.filename().string(), content));
}

// A missing file counts as deleted.
Status delete_document(const fs::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(os_error(errno));
    return {};
}

}  // namespace tazlo::worksheet::files
