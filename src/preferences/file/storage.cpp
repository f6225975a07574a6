#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "db/route/config_dir.h"
#include "lib/paths.h"
#include "preferences/file/file.h"

namespace tazlo::preferences::file {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int err) { return std::strerror(err); }

// Writes the whole text to a file created or truncated at `path`, flushed to
// disk before it is closed, so a rename afterwards never exposes a partial file.
Status write_file(const fs::path& path, std::string_view text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return fail(errno_text(errno));
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return fail(errno_text(err));
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        int err = errno;
        ::close(fd);
        return fail(errno_text(err));
    }
    if (::close(fd) != 0) return fail(errno_text(errno));
    return {};
}

}  // namespace

Result<fs::path> get_config_dir() {
    std::optional<fs::path> dir = db::route::config_dir();
    if (!dir) dir = lib::paths::settings_dir();
    if (!dir) return fail("The settings folder cannot be determined: neither XDG_DATA_HOME nor HOME is set.");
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
    if (!fs::exists(out.path, ec)) return out;
    std::ifstream in(out.path, std::ios::binary);
    if (!in) return fail(fmt::format("Could not read {}: {}", out.path.string(), errno_text(errno)));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return fail(fmt::format("Could not read {}: {}", out.path.string(), errno_text(errno)));
    out.content = std::move(text).str();
    return out;
}

Status save_in(const fs::path& dir, std::string_view content) {
    Json doc;
    try {
        doc = Json::parse(content);
    } catch (const Json::exception& e) {
        return fail(fmt::format("Refusing to save invalid preferences JSON: {}", e.what()));
    }
    if (!doc.is_object()) return fail("Refusing to save preferences that are not a JSON object.");
    strip_secrets(doc);
    std::string text = doc.dump(2);

    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(fmt::format("Could not create {}: {}", dir.string(), ec.message()));
    const fs::path tmp = dir / kTempName;
    const fs::path target = dir / kFileName;
    if (auto w = write_file(tmp, text); !w)
        return fail(fmt::format("Could not write {}: {}", tmp.string(), w.message()));
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        int err = errno;
        fs::remove(tmp, ec);
        return fail(fmt::format("Could not replace {}: {}", target.string(), errno_text(err)));
    }
    return {};
}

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
    if (auto w = write_file(path, content); !w) return w.error();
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
