/*
 * Uses flock locks to tell temporary objects still in use from those left by a process that ended.
 * Creating a working file or folder first tries to write a locked note with its absolute path,
 * then makes the object; a job folder gets no note and is locked itself. The returned Hold owns
 * the locked descriptor, and releasing it gives the lock up. sweep tries the same locks without
 * waiting: where it gets one, the holder is gone and the leftover can be removed.
 */
#include "lib/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <utility>

#include "lib/paths.h"

namespace tazlo::lib::leftovers {

namespace fs = std::filesystem;

// Must stay outside the unnamed namespace: Hold befriends the Access of this namespace, and one
// declared inside would be another type without access to fd_ and note_.
struct Access {
    static Hold make(int fd, fs::path note) {
        Hold h;
        h.fd_ = fd;
        h.note_ = std::move(note);
        return h;
    }
};

namespace {

constexpr std::string_view kNoteSuffix = ".note";
constexpr std::string_view kStageSuffix = ".new";
constexpr int kTries = 100;

// As the other file commands word a system error.
std::string os_text(int e) { return fmt::format("{} (os error {})", std::strerror(e), e); }

// Six characters from an alphabet of 62; sizeof counts the closing NUL, hence the - 1. Byte 200
// gives 200 % 62 = 14, the letter 'o'. Names may collide, so callers create exclusively and try
// again.
std::string random_part() {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[6] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        std::random_device device;
        for (auto& b : bytes) b = static_cast<unsigned char>(device());
    }
    std::string out;
    for (unsigned char b : bytes) out += kChars[b % (sizeof kChars - 1)];
    return out;
}

// write may take only part of the text or be interrupted by a signal, so it goes on with the rest.
bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Notes `path` before it exists. Best effort: without a settings folder (or
// room in it) the work goes on unnoted.
Hold note(const fs::path& path) {
    const fs::path folder = notes_folder();
    if (folder.empty() || !paths::create_private_dir(folder)) return {};
    for (int i = 0; i < kTries; ++i) {
        const std::string id = random_part();
        const fs::path stage = folder / ("." + id + std::string(kStageSuffix));
        int fd = ::open(stage.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return {};
        }
        // Locked before it gets the name a start looks at.
        const fs::path final_name = folder / (id + std::string(kNoteSuffix));
        // Made absolute because a later start may run in another working directory.
        std::error_code ec;
        const fs::path absolute = fs::absolute(path, ec);
        // link fails when the final name exists, where rename would replace another holder's note.
        // Both names share one inode, so the lock taken on the stage file also covers the final
        // name.
        if (::flock(fd, LOCK_EX) != 0 || ec || !write_all(fd, absolute.string()) ||
            ::link(stage.c_str(), final_name.c_str()) != 0) {
            // Saved before unlink and close can change it; EEXIST leads to another random name.
            const int e = errno;
            ::unlink(stage.c_str());
            ::close(fd);
            if (e == EEXIST) continue;
            return {};
        }
        ::unlink(stage.c_str());
        return Access::make(fd, final_name);
    }
    return {};
}

// Tells whether the path still names the object behind fd. lstat keeps a link put in its place
// from passing as the object.
bool same_object(int fd, const fs::path& path) {
    struct stat a {}, b {};
    return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
           a.st_nlink > 0;
}

// The lock of a holder that has ended, or -1 while it lives (or when the
// object cannot be opened).
int take_if_abandoned(const fs::path& path, int flags) {
    // O_NONBLOCK keeps the open from waiting on a FIFO.
    int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    // The name is checked after locking, because the holder may have removed it, or another object
    // taken it, between open and flock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !same_object(fd, path)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The limit is tested before each append, so at most 65536 + 4096 = 69632 bytes are returned.
std::string read_small(int fd) {
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || text.size() > 65536) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
}

// Removes the working object a note names: only one of our marked names,
// and a link is never followed.
bool remove_working(const fs::path& path) {
    if (path.filename().string().find(kMark) == std::string::npos) return false;
    struct stat st {};
    // lstat describes a link itself, which is neither a regular file nor a directory and so ends
    // in the last return false.
    if (::lstat(path.c_str(), &st) != 0) return false;
    std::error_code ec;
    if (S_ISREG(st.st_mode)) return ::unlink(path.c_str()) == 0;
    if (S_ISDIR(st.st_mode)) return fs::remove_all(path, ec) != static_cast<std::uintmax_t>(-1) && !ec;
    return false;
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// The names are collected before the caller removes entries, so removal does not disturb a running
// readdir. A folder that cannot be opened gives an empty list.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) return out;
    while (dirent* e = ::readdir(dir.get())) {
        std::string n = e->d_name;
        if (n != "." && n != "..") out.push_back(std::move(n));
    }
    return out;
}

}  // namespace

// The source must end with -1 and an empty path: a moved-from path has no promised content, and
// its destructor would otherwise unlink the note now owned here.
Hold::Hold(Hold&& other) noexcept : fd_(std::exchange(other.fd_, -1)), note_(std::move(other.note_)) {
    other.note_.clear();
}

Hold& Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        // Lets go of the object held so far before its descriptor and note path are overwritten.
        release();
        fd_ = std::exchange(other.fd_, -1);
        note_ = std::move(other.note_);
        other.note_.clear();
    }
    return *this;
}

Hold::~Hold() { release(); }

// Both fields are reset, so a second call, or the destructor after an explicit call, does nothing.
void Hold::release() {
    // The note goes while still locked: a start never sees it unheld.
    if (!note_.empty()) ::unlink(note_.c_str());
    note_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

fs::path notes_folder() {
    auto settings = paths::settings_dir();
    return settings ? *settings / "working" : fs::path();
}

Result<WorkingFile> create_file(const fs::path& folder, std::string_view prefix, std::string_view suffix,
                                mode_t mode) {
    for (int i = 0; i < kTries; ++i) {
        const fs::path path = folder / (std::string(prefix) + std::string(kMark) + random_part() + std::string(suffix));
        // The note comes before the object: a kill in between leaves a note whose target is
        // missing, which sweep just drops. On a retry this hold is destroyed and takes its note
        // along.
        Hold hold = note(path);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) return WorkingFile{path, fd, std::move(hold)};
        if (errno != EEXIST) return fail(os_text(errno));
    }
    return fail(os_text(EEXIST));
}

Result<WorkingFolder> create_folder(const fs::path& folder, std::string_view prefix, std::string_view suffix) {
    for (int i = 0; i < kTries; ++i) {
        const fs::path path = folder / (std::string(prefix) + std::string(kMark) + random_part() + std::string(suffix));
        Hold hold = note(path);
        if (::mkdir(path.c_str(), 0700) == 0) return WorkingFolder{path, std::move(hold)};
        if (errno != EEXIST) return fail(os_text(errno));
    }
    return fail(os_text(EEXIST));
}

// The prefix lets sweep find these folders by listing the temporary folder, so no note is needed;
// the lock sits on the directory itself.
Result<WorkingFolder> create_job_folder(const fs::path& base) {
    for (int i = 0; i < kTries; ++i) {
        const fs::path path = base / (std::string(kJobPrefix) + random_part());
        if (::mkdir(path.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            return fail(os_text(errno));
        }
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            int e = errno;
            ::rmdir(path.c_str());
            return fail(os_text(e));
        }
        // A start sweeping meanwhile may have taken the empty folder away: then another.
        if (::flock(fd, LOCK_EX) != 0 || !same_object(fd, path)) {
            ::close(fd);
            continue;
        }
        ::chmod(path.c_str(), 0700);
        // The empty note path makes release only close the descriptor; removing the folder is left
        // to its user or a later sweep.
        return WorkingFolder{path, Access::make(fd, {})};
    }
    return fail(os_text(EEXIST));
}

std::vector<fs::path> sweep(const fs::path& temp) {
    std::vector<fs::path> removed;
    const fs::path notes = notes_folder();
    if (!notes.empty()) {
        for (const std::string& name : names_in(notes)) {
            const bool is_note = name.ends_with(kNoteSuffix) && name.front() != '.';
            // A stage file is a note that has not lost its first name yet. Its text may be
            // incomplete, so it is deleted without being read.
            const bool is_stage = name.front() == '.' && name.ends_with(kStageSuffix);
            if (!is_note && !is_stage) continue;
            const fs::path entry = notes / name;
            int fd = take_if_abandoned(entry, O_RDONLY);
            // Still held, or not to be opened: left for a later start.
            if (fd < 0) continue;
            if (is_note) {
                const fs::path target = read_small(fd);
                if (!target.empty() && remove_working(target)) removed.push_back(target);
            }
            ::unlink(entry.c_str());
            ::close(fd);
        }
    }
    for (const std::string& name : names_in(temp)) {
        if (!name.starts_with(kJobPrefix)) continue;
        const fs::path folder = temp / name;
        struct stat st {};
        // The temporary folder is shared between users, so only real directories owned by the
        // effective user go on.
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        int fd = take_if_abandoned(folder, O_RDONLY | O_DIRECTORY);
        if (fd < 0) continue;
        std::error_code ec;
        // Removed while locked: a create_job_folder waiting for this lock then finds its path gone
        // and picks another name.
        fs::remove_all(folder, ec);
        // A folder removed only in part is not reported.
        if (!ec) removed.push_back(folder);
        ::close(fd);
    }
    return removed;
}

}  // namespace tazlo::lib::leftovers
