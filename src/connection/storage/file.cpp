// The connection file on disk: its place, reading it whole, replacing it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <glib.h>

#include "connection/storage/storage.h"
#include "lib/leftovers.h"
#include "lib/paths.h"
#include "lib/utf8.h"

namespace tazlo::connection::storage {

namespace fs = std::filesystem;

namespace {

std::string os_error(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

}  // namespace

std::optional<fs::path> config_dir_without_app() { return lib::paths::settings_dir(); }

Result<fs::path> get_connection_file() {
    TAZLO_TRY(std::optional<fs::path> dir, lib::paths::settings_folder());
    struct stat st {};
    if (::stat(dir->c_str(), &st) != 0) {
        std::error_code ec;
        fs::create_directories(*dir, ec);
        if (ec) return fail(fmt::format("{} (os error {})", ec.message(), ec.value()));
    }
    return *dir / kFileName;
}

Result<std::optional<std::string>> read_file(const fs::path& file) {
    // Only a missing file is "no file": an unreadable one is an error, so
    // nobody saves over a list that could not be read.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>{};
        return fail(os_error(errno));
    }
    std::string text;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return fail(os_error(err));
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!lib::is_utf8(text)) return fail(kNotUtf8);
    return std::optional<std::string>(std::move(text));
}

Status replace_file(const fs::path& file, std::string_view text) {
    // A symlinked file stays a link: the new text replaces the file it
    // points to, through a temporary sibling of that file.
    fs::path real = file;
    std::error_code ec;
    if (fs::is_symlink(file, ec)) {
        fs::path resolved = fs::weakly_canonical(file, ec);
        if (!ec) real = resolved;
    }
    const fs::path folder = real.parent_path().empty() ? fs::path(".") : real.parent_path();
    // A full volume (or any other failure) leaves the old file in place: say
    // what was not saved and that, not only the system's words.
    auto not_saved = [&](int err) -> Status {
        return fail(fmt::format("{} was not saved: {}. The file as it was before is kept.", file.string(), os_error(err)));
    };
    // A working name of this save alone, never through a link, noted so
    // that a start after a kill removes it.
    auto made = lib::leftovers::create_file(folder, real.filename().string(), ".tmp", 0600);
    if (!made)
        return fail(fmt::format("{} was not saved: {}. The file as it was before is kept.", file.string(), made.message()));
    const int fd = made->fd;
    const fs::path& tmp = made->path;
    auto give_up = [&](int err) -> Status {
        ::close(fd);
        ::unlink(tmp.c_str());
        return not_saved(err);
    };
    if (::fchmod(fd, 0600) != 0) return give_up(errno);
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return give_up(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return give_up(errno);
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return not_saved(err);
    }
    if (::rename(tmp.c_str(), real.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return not_saved(err);
    }
    // The rename itself reaches the disk with the folder.
    int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

}  // namespace tazlo::connection::storage
