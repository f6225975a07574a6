/*
 * Keeps one file per key in a private cache folder and gives its text back on request. The two
 * command functions at the end unpack their arguments and pass them to read and write, which both
 * derive the path from folder() and file_name(), so a key leads to the same file each time. A
 * write goes to a temporary file first and takes the final name only once its content is complete
 * and synced. After a successful write, entries past the age limit are swept out.
 */
#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "connection/metadata_cache/metadata_cache.h"
#include "lib/leftovers.h"
#include "lib/paths.h"
#include "lib/utf8.h"

namespace tazlo::connection::metadata_cache {

namespace fs = std::filesystem;

namespace {

std::string system_message(const char* what, const fs::path& path, int error) {
    return fmt::format("Could not {} {}: {}", what, path.string(), std::strerror(error));
}

Status write_all(int fd, std::string_view content, const fs::path& path) {
    while (!content.empty()) {
        // One call may take only part of the content, so the loop drops the n bytes written and
        // goes on with the rest; a call interrupted by a signal is repeated.
        ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(system_message("write", path, errno));
        }
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace

Result<fs::path> folder() {
    auto base = lib::paths::app_data_dir();
    if (!base) return fail("The application data folder could not be determined (neither XDG_DATA_HOME nor HOME is set).");
    return *base / "tazlo" / "cache" / "completion";
}

std::string file_name(std::string_view key) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
    std::string out;
    // 16 bytes give 32 hex digits, and ".json" adds 5.
    out.reserve(37);
    for (int i = 0; i < 16; ++i) out += fmt::format("{:02x}", digest[i]);
    return out + ".json";
}

Result<std::optional<std::string>> read(std::string_view key) {
    TAZLO_TRY(fs::path dir, folder());
    const fs::path path = dir / file_name(key);
    struct stat st {};
    // No stored text is a normal result, not a failure: from here on each obstacle gives an empty
    // optional, and only folder() can make this function fail.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::optional<std::string>{};
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::optional<std::string>{};
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::optional<std::string>{};
    std::string content = std::move(text).str();
    // The lossy conversion alters invalid sequences, so any difference means the file is not valid
    // UTF-8.
    if (lib::utf8_lossy(content) != content) return std::optional<std::string>{};
    return std::optional<std::string>(std::move(content));
}

Status write(std::string_view key, std::string_view content) {
    TAZLO_TRY(fs::path dir, folder());
    if (content.size() > kMaxContentBytes) {
        // An older text of the key would be read as current: it goes too.
        std::error_code ec;
        fs::remove(dir / file_name(key), ec);
        return fail("The data dictionary is larger than the 64 MiB kept on this computer: it is read from the "
                    "database each time.");
    }
    // Schema names and comments: the folder is the user's alone.
    TAZLO_CHECK(lib::paths::create_private_dir(dir));
    const std::string name = file_name(key);
    const fs::path target = dir / name;
    // A working name no other writer uses, noted while it exists: a start
    // after a kill removes it.
    auto made = lib::leftovers::create_file(dir, name.substr(0, name.size() - std::strlen(".json")), ".tmp", 0600);
    if (!made) return fail(fmt::format("Could not create a working file in {}: {}", dir.string(), made.message()));
    const fs::path temp = made->path;
    const int fd = made->fd;
    Status written = write_all(fd, content, temp);
    // Synced before the rename, so the key's name does not come to stand for data still unwritten.
    if (written.ok() && ::fsync(fd) != 0) written = fail(system_message("write", temp, errno));
    // The descriptor is closed even after a failure, but the first error is the one reported.
    if (::close(fd) != 0 && written.ok()) written = fail(system_message("write", temp, errno));
    if (!written.ok()) {
        ::unlink(temp.c_str());
        return written;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        // Saved first, since unlink may overwrite errno.
        const int error = errno;
        ::unlink(temp.c_str());
        return fail(fmt::format("Could not replace {}: {}", target.string(), std::strerror(error)));
    }
    remove_unused(dir, target);
    return {};
}

void remove_unused(const fs::path& dir, const fs::path& keep) { remove_unused(dir, keep, std::time(nullptr)); }

void remove_unused(const fs::path& dir, const fs::path& keep, std::time_t now) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& path = it->path();
        if (path == keep) continue;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        // A modification time in the future, as after a clock change, counts as not old.
        if (st.st_mtime > now) continue;
        // An age of exactly 7776000 seconds stays; 7776001 goes.
        if (now - st.st_mtime <= kMaxAge.count()) continue;
        ::unlink(path.c_str());  // a folder stays; failures are ignored
    }
}

Result<Json> read_completion_cache(const lib::Args& args) {
    TAZLO_TRY(auto key, args.required<std::string>("key"));
    TAZLO_TRY(auto text, read(key));
    // A stored empty text comes back as an empty string, distinct from null.
    return text ? Json(std::move(*text)) : Json();
}

Result<Json> write_completion_cache(const lib::Args& args) {
    TAZLO_TRY(auto key, args.required<std::string>("key"));
    TAZLO_TRY(auto content, args.required<std::string>("content"));
    TAZLO_CHECK(write(key, content));
    return Json();
}

}  // namespace tazlo::connection::metadata_cache
