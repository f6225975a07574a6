/*
 * Keeps the task list as one JSON file in a folder. Both writers take the same lock file first,
 * and update_tasks also reads under it, so changes made by cooperating processes do not overwrite
 * each other. New text goes to a temporary file that then replaces the target, so a failed write
 * leaves the old list in place.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "connection/child/child.h"
#include "connection/storage/storage.h"
#include "lib/durable_file.h"
#include "lib/leftovers.h"
#include "lib/paths.h"
#include "tasks/tasks.h"

namespace tazlo::tasks {

namespace fs = std::filesystem;
using connection::child::os_error;

Result<fs::path> config_dir() { return lib::paths::settings_folder(); }

Result<TaskList> load_tasks(const fs::path& folder) {
    fs::path file = folder / kFileName;
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link goes on to the read instead of
    // passing for a missing file.
    if (!fs::exists(fs::symlink_status(file, ec)) || ec) return TaskList{};
    TAZLO_TRY(auto text, connection::storage::read_file(file));
    if (!text) return TaskList{};
    auto list = lib::read_json_text<TaskList>(*text);
    // Failing here, rather than answering an empty list, keeps update_tasks from overwriting a
    // file it could not parse.
    if (!list) return fail(fmt::format("{}: {}", file.string(), list.message()));
    return std::move(list).value();
}

std::string tasks_text(const TaskList& list) {
    // With the default handler, dump would throw on invalid UTF-8; here the bad bytes are
    // replaced.
    return lib::to_json(list).dump(2, ' ', false, Json::error_handler_t::replace);
}

namespace {

// The folder's lock, held while the object lives.
class Lock {
public:
    static Result<Lock> take(const fs::path& file) {
        // Without O_CLOEXEC a program started under the lock, such as crontab, could inherit the
        // descriptor and keep the flock alive.
        int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return fail(fmt::format("{}: {}", file.string(), os_error(errno)));
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return fail(fmt::format("{}: {}", file.string(), os_error(e)));
        }
        return Lock(fd);
    }
    // The source is left with -1, so the descriptor is closed, and the lock dropped, just once.
    Lock(Lock&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Lock& operator=(Lock&&) = delete;
    ~Lock() {
        if (fd_ >= 0) ::close(fd_);
    }

private:
    explicit Lock(int fd) : fd_(fd) {}
    int fd_;
};

Status write_whole(const fs::path& file, std::string_view text) {
    // Created beside the target because a rename cannot cross file systems; a bare file name has
    // an empty parent, hence ".".
    auto made = lib::leftovers::create_file(file.parent_path().empty() ? fs::path(".") : file.parent_path(),
                                            file.filename().string(), ".tmp", 0600);
    if (!made) return fail(fmt::format("{}: {}", file.string(), made.message()));
    const std::string pattern = made->path.string();
    const int fd = made->fd;
    // The usual mode of a file made by the user, not mkstemp's 0600.
    mode_t mask = ::umask(0);
    ::umask(mask);
    (void)::fchmod(fd, 0666 & ~mask);
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            ::close(fd);
            ::unlink(pattern.c_str());
            return fail(os_error(e));
        }
        done += static_cast<std::size_t>(n);
    }
    auto s = lib::durable::sync_and_rename(fd, pattern, file);
    if (!s) ::unlink(pattern.c_str());
    return s;
}

}  // namespace

namespace {

Result<Lock> lock_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(fmt::format("{}: {}", folder.string(), ec.message()));
    // A separate file is locked because tasks.json itself is replaced on each write, and a lock on
    // it would stay with the old file.
    return Lock::take(folder / "tasks.json.lock");
}

}  // namespace

// `change` runs with the lock held, so it must not call update_tasks or save_tasks on the same
// folder: their flock on a new descriptor would wait forever.
Status update_tasks(const fs::path& folder, const std::function<Status(TaskList&)>& change) {
    TAZLO_TRY(auto lock, lock_folder(folder));
    TAZLO_TRY(auto list, load_tasks(folder));
    TAZLO_CHECK(change(list));
    return write_whole(folder / kFileName, tasks_text(list));
}

// The whole list is replaced, so a file that does not parse is no obstacle.
Status save_tasks(const fs::path& folder, const TaskList& list) {
    for (const auto& t : list) TAZLO_CHECK(one_query(t));
    TAZLO_TRY(auto lock, lock_folder(folder));
    return write_whole(folder / kFileName, tasks_text(list));
}

// The first match in list order wins, whether by id or by name. The pointer is into `list` and
// lasts only while that is left unchanged.
const Task* find_task(const TaskList& list, std::string_view id_or_name) {
    for (const auto& t : list)
        if (t.id == id_or_name || t.name == id_or_name) return &t;
    return nullptr;
}

}  // namespace tazlo::tasks
