/*
 * Reads and writes the preferences file as text. load, save and backup_corrupt find the settings
 * folder through get_config_dir and pass it to their _in counterparts, which do the work on any
 * folder. Both writers end in write_replacing, so the target is replaced whole or left as it was.
 * Saving parses and strips the content first, while a backup takes it as it comes. Failures are
 * returned as messages, not thrown.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "lib/leftovers.h"
#include "lib/paths.h"
#include "preferences/file/file.h"

namespace tazlo::preferences::file {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int err) { return std::strerror(err); }

// Writes the whole text to a new file of a unique name beside `final_path`
// (created exclusively, so nothing planted there is written through), flushed
// to disk, then renamed over `final_path`: a crash never exposes a partial file.
Status write_replacing(const fs::path& final_path, std::string_view text) {
    // A bare file name has no parent, so the current folder stands in for it.
    const fs::path folder = final_path.parent_path().empty() ? fs::path(".") : final_path.parent_path();
    // the old file stays whenever a save fails (a full volume, say): say so
    constexpr const char* kKept = ". The preferences were not saved; the file as it was before is kept.";
    // Created in the target's own folder because rename cannot cross file systems; 0600 limits
    // access to the owner.
    auto made = lib::leftovers::create_file(folder, final_path.filename().string(), ".tmp", 0600);
    if (!made) return fail(fmt::format("Could not write {}: {}{}", final_path.string(), made.message(), kKept));
    int fd = made->fd;
    const fs::path tmp = made->path;
    // err is passed by value, so errno is captured before close and unlink can change it.
    auto give_up = [&](int err, const char* verb, const fs::path& p) -> Status {
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
        return fail(fmt::format("Could not {} {}: {}{}", verb, p.string(), errno_text(err), kKept));
    };
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return give_up(errno, "write", tmp);
        }
        // write may take only part of the text; the loop goes on from the first byte not yet
        // written.
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // Must come before the rename, or after a crash the final name could stand for data that never
    // reached the disk.
    if (::fsync(fd) != 0) return give_up(errno, "write", tmp);
    int closed = ::close(fd);
    // Set even when close failed, so that give_up does not close the descriptor a second time.
    fd = -1;
    if (closed != 0) return give_up(errno, "write", tmp);
    if (::rename(tmp.c_str(), final_path.c_str()) != 0) return give_up(errno, "replace", final_path);
    return {};
}

}  // namespace

Result<fs::path> get_config_dir() {
    TAZLO_TRY(std::optional<fs::path> dir, lib::paths::settings_folder());
    std::error_code ec;
    fs::create_directories(*dir, ec);
    if (ec) return fail(fmt::format("Could not create {}: {}", dir->string(), ec.message()));
    return *dir;
}

Result<LoadedPreferences> load_in(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(fmt::format("Could not create {}: {}", dir.string(), ec.message()));
    LoadedPreferences out{dir / kFileName, std::nullopt};
    // Only a missing file is "no file"; anything else that stops the read
    // is reported, so nobody saves over preferences that could not be read.
    auto cannot_read = [&](int err) {
        return fail(fmt::format("Could not read {}: {}", out.path.string(), errno_text(err)));
    };
    int fd = ::open(out.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Returned with the path set and content empty, which is how callers tell a missing file
        // from an empty one.
        if (errno == ENOENT) return out;
        return cannot_read(errno);
    }
    std::string text;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, since close may overwrite errno.
            int err = errno;
            ::close(fd);
            return cannot_read(err);
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    out.content = std::move(text);
    return out;
}

Status save_in(const fs::path& dir, std::string_view content) {
    Json doc;
    try {
        // Parsed before anything on disk is touched, so invalid text leaves the existing file
        // alone.
        doc = Json::parse(content);
    } catch (const Json::exception& e) {
        return fail(fmt::format("Refusing to save invalid preferences JSON: {}", e.what()));
    }
    if (!doc.is_object()) return fail("Refusing to save preferences that are not a JSON object.");
    strip_secrets(doc);
    // The stored text is written anew from the stripped document with an indent of 2, so its
    // layout can differ from content.
    std::string text = doc.dump(2);

    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(fmt::format("Could not create {}: {}", dir.string(), ec.message()));
    return write_replacing(dir / kFileName, text);
}

// Keeps text under a name stamped with the local time, beside the preferences file and without
// altering that file.
Result<fs::path> backup_corrupt_in(const fs::path& dir, std::string_view content) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(ec.message());
    fs::path path = dir / fmt::format("preferences.corrupt-{}.json", stamp);
    // Written byte for byte: the text is meant to be one that does not parse, so the checks of
    // save_in cannot apply.
    if (auto w = write_replacing(path, content); !w) return w.error();
    return path;
}

Result<LoadedPreferences> load() {
    TAZLO_TRY(auto dir, get_config_dir());
    return load_in(dir);
}

Status save(std::string_view content) {
    TAZLO_TRY(auto dir, get_config_dir());
    return save_in(dir, content);
}

Result<fs::path> backup_corrupt(std::string_view content) {
    TAZLO_TRY(auto dir, get_config_dir());
    return backup_corrupt_in(dir, content);
}

}  // namespace tazlo::preferences::file
