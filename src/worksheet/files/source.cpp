/*
 * Reads a text file into plain line feeds plus a note of its encoding and line ending, and turns
 * such text back into bytes for a save. A read loads the bytes under a size limit, picks a
 * decoding and then counts and folds the line endings. A save runs in a fixed order: arguments are
 * checked, the bytes are built, the backups rotate, and only then is the file replaced by a
 * renamed sibling. A failure in any of these steps therefore leaves the old contents in place.
 */
#include "worksheet/files/source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <dirent.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <cerrno>
#include <cstring>

#include "connection/child/child.h"
#include "connection/commands/query.h"
#include "lib/leftovers.h"
#include "lib/paths.h"
#include "lib/utf8.h"

namespace tazlo::worksheet::files {

namespace fs = std::filesystem;
using connection::child::os_error;

namespace {

std::uint64_t ms_of(const struct stat& st) {
    // A time before 1970 would wrap to a huge number in the unsigned cast. Otherwise 1 s and
    // 500000000 ns give 1500.
    if (st.st_mtim.tv_sec < 0) return 0;
    return std::uint64_t(st.st_mtim.tv_sec) * 1000 + std::uint64_t(st.st_mtim.tv_nsec) / 1000000;
}

}  // namespace

Result<std::string> read_bytes(const std::string& path, std::uint64_t limit) {
    if (lib::paths::has_nul(path)) return fail(lib::paths::kNulInPath);
    // Not blocking on open: a FIFO would otherwise wait for a writer for ever.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return fail(os_error(errno));
    // Closes the descriptor on every return below. The error text is built from errno before this
    // destructor runs, so close cannot change it.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(os_error(errno));
    // A device or a FIFO has no end to read to.
    if (!S_ISREG(st.st_mode)) return fail("it is not a regular file");
    auto too_large = [&] { return fail(fmt::format("it is larger than {} MiB, the most that is read", limit >> 20)); };
    if (std::uint64_t(st.st_size) > limit) return too_large();
    // Only the open had to be non-blocking; the flag is cleared for the reads, and a failure to do
    // so is ignored.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::string data;
    // Room for one byte more than the size: a file that grows meanwhile is seen.
    data.resize(std::size_t(st.st_size) + 1);
    std::size_t got = 0;
    for (;;) {
        // A full buffer does not mean the end of the file, only a read of 0 does. A file that
        // reports size 0 but has content, as under /proc, starts with 1 byte of room and goes on
        // with 65536. The buffer stops growing at limit + 1 bytes, and filling that proves the
        // file too large.
        if (got == data.size()) {
            if (data.size() > limit) return too_large();
            data.resize(std::min<std::uint64_t>(limit + 1, std::max<std::uint64_t>(data.size() * 2, 1 << 16)));
        }
        ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error(errno));
        }
        if (n == 0) break;
        got += std::size_t(n);
    }
    if (got > limit) return too_large();
    data.resize(got);
    return data;
}

namespace {

// Valid UTF-8 stays where it is; anything else is replaced.
std::string utf8_of(std::string bytes) {
    if (lib::is_utf8(bytes)) return bytes;
    return lib::utf8_lossy(bytes);
}

// Every CR LF becomes LF, in place; answers how many pairs there were and
// how many LF.
std::string plain_line_feeds(std::string text, std::size_t& pairs, std::size_t& feeds) {
    feeds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    pairs = 0;
    char* data = text.data();
    const std::size_t n = text.size();
    const void* first = std::memchr(data, '\r', n);
    if (!first) return text;
    // r reads and w writes in the same buffer; w never passes r, so no unread byte is overwritten.
    // "a\r\nb\rc" becomes "a\nb\rc" with one pair and one feed: the first CR is skipped, the
    // second is written back because no LF follows it.
    std::size_t r = static_cast<std::size_t>(static_cast<const char*>(first) - data), w = r;
    while (r < n) {
        const void* cr = std::memchr(data + r, '\r', n - r);
        const std::size_t at = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - data) : n;
        if (w != r) std::memmove(data + w, data + r, at - r);
        w += at - r;
        r = at;
        if (r >= n) break;
        if (r + 1 < n && data[r + 1] == '\n') ++pairs;  // the CR goes, its LF stays
        else data[w++] = '\r';
        ++r;
    }
    text.resize(w);
    return text;
}

// Each LF becomes the line ending; a CR right before an LF is the first
// half of a pair already there and is dropped (never CR CR LF).
std::string with_line_ending(std::string_view text, bool crlf) {
    std::string out;
    out.reserve(text.size() + (crlf ? text.size() / 16 + 16 : 0));
    const std::string_view end = crlf ? std::string_view("\r\n") : std::string_view("\n");
    std::size_t pos = 0;
    while (pos < text.size()) {
        const void* lf = std::memchr(text.data() + pos, '\n', text.size() - pos);
        if (!lf) {
            out.append(text.substr(pos));
            break;
        }
        std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - text.data());
        // The test at > pos keeps the look-back inside the current piece, and at the start of the
        // text from reading before it. With crlf, "a\r\nb\n" gives "a\r\nb\r\n"; with lf it gives
        // "a\nb\n". A CR elsewhere stays, and no line end is added after the last line.
        std::size_t stop = at > pos && text[at - 1] == '\r' ? at - 1 : at;
        out.append(text.substr(pos, stop - pos));
        out.append(end);
        pos = at + 1;
    }
    return out;
}

// The file at the end of a chain of symbolic links (the path itself when it
// is none, or missing).
fs::path final_target(const fs::path& path) {
    fs::path p = path;
    // The bound ends a cycle of links. A dangling link yields its missing target, so a save
    // creates that target and keeps the link.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::error_code ec;
        fs::path link = fs::read_symlink(p, ec);
        if (ec) return p;
        // A relative link counts from the folder that holds it: /a/x pointing to ../b/f becomes
        // /a/../b/f.
        p = link.is_absolute() ? link : p.parent_path() / link;
    }
    return p;
}

// Makes the rename itself last through a crash. Errors are ignored, since the new contents are
// already in place by then.
void sync_folder(const fs::path& folder) {
    int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

// Needs a count of at least 1, because n - 1 would wrap at 0; the caller checks this. Slot 0 is
// "name.bak" and slot k is "name.k.bak", so a higher number is an older copy. `result` is set only
// on failure.
void make_backups(const std::string& path, const BackupOptions& b, Status& result) {
    fs::path target(path);
    const std::string name = target.filename().string();
    std::string folder_text = db::query::trim(b.directory);
    fs::path folder = folder_text.empty() ? target.parent_path() : fs::path(folder_text);
    std::error_code ec;
    if (!folder.empty()) fs::create_directories(folder, ec);
    if (ec) {
        result = fail(fmt::format("Could not create the backup folder {}: {}", folder.string(),
                                  os_error(ec.value())));
        return;
    }
    auto slot = [&](std::uint32_t k) {
        return folder / (k == 0 ? name + ".bak" : fmt::format("{}.{}.bak", name, k));
    };
    const std::uint32_t n = b.count;
    // Only the slots that exist move: the highest one bounds the work,
    // whatever the count.
    std::uint32_t top = 0;
    const std::string prefix = name + ".";
    if (std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(folder.empty() ? "." : folder.c_str()), ::closedir); d) {
        while (dirent* e = ::readdir(d.get())) {
            std::string_view entry(e->d_name);
            if (!entry.starts_with(prefix) || !entry.ends_with(".bak")) continue;
            // For "name.bak" itself the length wraps round to npos and the digits read "bak",
            // which from_chars rejects. That slot needs no entry in `top`, as the loop below
            // always starts at 1 or more when the count allows it.
            std::string_view digits = entry.substr(prefix.size(), entry.size() - prefix.size() - 4);
            std::uint32_t k = 0;
            auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), k);
            if (err == std::errc() && end == digits.data() + digits.size() && !digits.empty() && k < n)
                top = std::max(top, k);
        }
    }
    fs::remove(slot(n - 1), ec);
    // Runs from the oldest slot down, so each rename finds its destination already vacated. With a
    // count of 5 and a top of 1, ".1.bak" moves to ".2.bak", then ".bak" to ".1.bak", and slot 0
    // is free for the new copy.
    for (std::uint32_t k = std::min(n - 1, top + 1); k >= 1; --k) {
        if (fs::exists(fs::symlink_status(slot(k - 1), ec))) fs::rename(slot(k - 1), slot(k), ec);
    }
    fs::copy_file(target, slot(0), fs::copy_options::overwrite_existing, ec);
    if (ec) result = fail(fmt::format("Could not write the backup copy of {}: {}", path, os_error(ec.value())));
}

}  // namespace

std::uint64_t modified_ms(const fs::path& path) { return modified_ms_if_present(path).value_or(0); }

std::optional<std::uint64_t> modified_ms_if_present(const fs::path& path) {
    // As a C string the path would end at the NUL and name a different file.
    if (lib::paths::has_nul(path.native())) return std::nullopt;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return ms_of(st);
}

Result<SourceFile> read_source_as(const std::string& path, const std::optional<std::string>& encoding) {
    auto read = read_bytes(path, kSourceFileLimit);
    if (!read) return fail(fmt::format("Could not open {}: {}", path, read.message()));
    std::string bytes = std::move(read).value();
    const bool mark = bytes.size() >= 3 && std::string_view(bytes).substr(0, 3) == "\xEF\xBB\xBF";
    SourceFile f;
    std::string text;
    const std::string want = encoding.value_or("");
    // A forced "ansi" comes before the mark test, so a byte-order mark is then decoded as ordinary
    // characters. In the next branch the reported encoding follows the mark, not the request:
    // "utf8" on a file with a mark answers "utf8bom", and a save puts the mark back.
    if (want == "ansi") {
        text = decode_windows1252(bytes);
        f.encoding = "ansi";
    } else if (want == "utf8" || want == "utf8bom" || mark) {
        if (mark) bytes.erase(0, 3);
        text = utf8_of(std::move(bytes));
        f.encoding = mark ? "utf8bom" : "utf8";
    } else if (lib::is_utf8(bytes)) {
        text = std::move(bytes);
        f.encoding = "utf8";
    } else {
        text = decode_windows1252(bytes);
        f.encoding = "ansi";
    }
    bytes = std::string();  // the raw bytes are no longer needed
    std::size_t pairs = 0, feeds = 0;
    f.content = plain_line_feeds(std::move(text), pairs, feeds);
    // CR LF must outnumber the bare line feeds: 2 pairs among 3 feeds give "crlf", while 1 among
    // 2, or no line end at all, gives "lf". Saving with this answer makes a mixed file uniform.
    f.line_ending = pairs > feeds - pairs ? "crlf" : "lf";
    // The contents are already read, so a failure here is no error and leaves the defaults:
    // writable, time 0.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        f.read_only = (st.st_mode & 0222) == 0;
        f.modified_ms = ms_of(st);
    }
    return f;
}

Result<std::uint64_t> write_source_with_backup(const std::string& path, std::string_view content,
                                               std::string_view encoding, std::string_view line_ending,
                                               const std::optional<BackupOptions>& backup) {
    if (lib::paths::has_nul(path)) return fail(fmt::format("Could not save {}: {}", path, lib::paths::kNulInPath));
    if (encoding != "utf8" && encoding != "utf8bom" && encoding != "ansi")
        return fail(fmt::format("Could not save {}: unknown encoding \"{}\" (utf8, utf8bom or ansi).", path,
                                lib::utf8_lossy(encoding)));
    if (line_ending != "lf" && line_ending != "crlf")
        return fail(fmt::format("Could not save {}: unknown line ending \"{}\" (lf or crlf).", path,
                                lib::utf8_lossy(line_ending)));
    // The bytes are complete before any backup moves, so a character that Windows-1252 lacks fails
    // the save without costing an old copy.
    std::string text = with_line_ending(content, line_ending == "crlf");
    std::string bytes;
    if (encoding == "ansi") {
        TAZLO_TRY(bytes, encode_windows1252(text));
    } else if (encoding == "utf8bom") {
        bytes.reserve(text.size() + 3);
        bytes = "\xEF\xBB\xBF";
        bytes += text;
    } else {
        bytes = std::move(text);
    }
    struct stat st {};
    // A file that does not exist yet has nothing to back up.
    if (backup && backup->count > 0 && ::stat(path.c_str(), &st) == 0) {
        Status made;
        make_backups(path, *backup, made);
        TAZLO_CHECK(made);
    }
    auto saved = replace_contents(path, bytes);
    if (!saved) return fail(fmt::format("Could not save {}: {}", path, saved.message()));
    return modified_ms(path);
}

Status replace_contents(const fs::path& path, std::string_view bytes) {
    // The sibling is made in the folder of the link's target, because rename works only within one
    // file system and would otherwise replace the link.
    const fs::path real = final_target(path);
    const fs::path folder = real.parent_path();
    const std::string stem = split_name(real.filename().string()).stem;
    // Noted while it exists: a start after a kill removes it.
    auto made = lib::leftovers::create_file(folder.empty() ? fs::path(".") : folder, stem, ".tmp", 0600);
    if (!made) return fail(made.message());
    int fd = made->fd;
    const std::string tmp = made->path.string();
    // The error number is passed by value, so close and unlink cannot change it. An fd of -1 means
    // the descriptor is already closed.
    auto give_up = [&](int err) -> Status {
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
        return fail(os_error(err));
    };
    struct stat st {};
    if (::stat(real.c_str(), &st) == 0) {
        // The replacement keeps what the old file had.
        if (::fchmod(fd, st.st_mode & 07777) != 0) return give_up(errno);
        // The owner too, where the system lets us (a change of owner
        // clears set-id bits, so the mode goes on again).
        if (::fchown(fd, st.st_uid, st.st_gid) == 0) (void)::fchmod(fd, st.st_mode & 07777);
    } else {
        // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives
        // a new file the mode 0644.
        mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, 0666 & ~mask) != 0) return give_up(errno);
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the bytes; the next one goes on from there.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return give_up(errno);
        }
        done += std::size_t(n);
    }
    // Flushed before the rename, so that a crash cannot leave the file's name on contents that
    // never reached the disk.
    if (::fsync(fd) != 0) return give_up(errno);
    // Some file systems report a failed write only at close. The descriptor counts as gone even
    // then, so give_up must not close it again.
    int closing = ::close(fd);
    fd = -1;
    if (closing != 0) return give_up(errno);
    if (::rename(tmp.c_str(), real.c_str()) != 0) return give_up(errno);
    sync_folder(folder);
    return {};
}

}  // namespace tazlo::worksheet::files
