// The file plugin: reading and writing files within the scopes of the
// window permissions. A path is resolved before it is matched, and the
// resolved path is the one touched; nothing happens outside the scope.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "lib/leftovers.h"
#include "lib/runtime.h"
#include "shell/plugins/args.h"
#include "shell/policy/admission.h"

namespace tazlo::shell::plugins {

namespace {

namespace fs = std::filesystem;

// Reads errno, so it must be called before another call can change it.
std::string os_error(const char* what, const fs::path& p) {
    return fmt::format("{} {}: {}", what, p.string(), std::strerror(errno));
}

Result<std::string> read_all(const fs::path& p) {
    // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link, instead of
    // reading the file it points to.
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return fail(os_error("Cannot open", p));
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            // The message is built before close, which may itself change errno.
            auto e = os_error("Cannot read", p);
            ::close(fd);
            return fail(e);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

// A write may take fewer bytes than offered, so the loop goes on from where it stopped: if 65536
// of 100000 bytes are taken, the next call offers the remaining 34464. Empty data succeeds without
// a write.
Status write_fd(int fd, const std::string& data, const fs::path& p) {
    std::size_t off = 0;
    while (off < data.size()) {
        ssize_t n = ::write(fd, data.data() + off, data.size() - off);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error("Cannot write", p));
        }
        off += static_cast<std::size_t>(n);
    }
    return {};
}

// Replaces the file through a temporary sibling, or appends to it.
Status write_all(const fs::path& p, const std::string& data, bool append) {
    if (append) {
        // Appending works on the file itself, without a working copy, and creates it when it is
        // missing.
        int fd = ::open(p.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) return fail(os_error("Cannot open", p));
        auto st = write_fd(fd, data, p);
        // close can report a write error that came late. It counts only if the writing succeeded,
        // so the first error is the one returned.
        if (::close(fd) != 0 && st) return fail(os_error("Cannot write", p));
        return st;
    }
    // A working name of this write alone, noted while it exists: a start
    // after a kill removes it instead of leaving it beside the user's file.
    auto made = lib::leftovers::create_file(p.parent_path().empty() ? fs::path(".") : p.parent_path(),
                                            p.filename().string(), ".tmp", 0644);
    if (!made) return fail(fmt::format("Cannot create a working file beside {}: {}", p.string(), made.message()));
    const fs::path tmp = made->path;
    auto st = write_fd(made->fd, data, p);
    // The data is forced to disk before the rename, so that the final name does not come to stand
    // for contents that a crash could still lose.
    if (st && ::fsync(made->fd) != 0) st = fail(os_error("Cannot write", p));
    // The descriptor is closed whatever happened before; the other steps run only while st is
    // good.
    if (::close(made->fd) != 0 && st) st = fail(os_error("Cannot write", p));
    // The working file lies in the same folder, so the rename swaps it in as one step: a reader
    // finds either the old contents or the new, not a half-written file.
    if (st && ::rename(tmp.c_str(), p.c_str()) != 0) st = fail(os_error("Cannot replace", p));
    // After a failure in any step the working file is removed, and the user's file keeps its old
    // contents.
    if (!st) ::unlink(tmp.c_str());
    return st;
}

// Only a boolean true under options.append asks for appending; anything else means replacing the
// file.
bool append_option(const PluginCall& call) {
    if (!call.args.contains("options") || !call.args["options"].is_object()) return false;
    const Json& o = call.args["options"];
    return o.contains("append") && o["append"].is_boolean() && o["append"].get<bool>();
}

// Bytes come as an array of numbers 0-255.
Result<std::string> bytes_arg(const PluginCall& call) {
    if (!call.args.contains("data")) return fail(fmt::format("{} needs the argument data", call.command));
    const Json& d = call.args["data"];
    // A string is also accepted, and its bytes are taken as they stand.
    if (d.is_string()) return d.get<std::string>();
    if (!d.is_array()) return fail(fmt::format("{}: data must be an array of bytes", call.command));
    std::string out;
    out.reserve(d.size());
    for (const auto& b : d) {
        // The type is tested before the conversion: -1 and 1.5 are not unsigned numbers, and 256
        // fails the comparison.
        if (!b.is_number_unsigned() || b.get<unsigned>() > 255)
            return fail(fmt::format("{}: data must be an array of bytes", call.command));
        out += static_cast<char>(b.get<unsigned>());
    }
    return out;
}

// Checks the scope at once, then does the file work off the GUI thread.
template <class Work>
void scoped(const PluginCall& call, Reply reply, Work work) {
    TAZLO_ARG(auto raw, arg<std::string>(call, "path"), reply);
    // A refusal is answered here, before any file work is queued. From here on only the admitted
    // path is used, not the raw text of the caller.
    auto path = policy::admit_path(*shell().context().grant, call.command, raw, policy::current_places());
    if (!path) return reply(std::move(path).error());
    // The task owns the work, the path and the reply, because it may run after this function has
    // returned and its call is gone.
    lib::runtime::spawn([work = std::move(work), p = std::move(*path), reply = std::move(reply)]() mutable {
        reply(lib::runtime::block_in_place([&] { return work(p); }));
    });
}

void exists(const PluginCall& call, Reply reply) {
    scoped(call, std::move(reply), [](const fs::path& p) -> Result<Json> {
        struct stat st;
        // lstat looks at the link itself, so a link to a missing target still exists. Any failure
        // of lstat answers false, not an error.
        return Json(::lstat(p.c_str(), &st) == 0);
    });
}

void mkdir(const PluginCall& call, Reply reply) {
    bool recursive = call.args.contains("options") && call.args["options"].is_object() &&
                     call.args["options"].value("recursive", false);
    scoped(call, std::move(reply), [recursive](const fs::path& p) -> Result<Json> {
        std::error_code ec;
        // The recursive form also creates missing parents and accepts a folder that is already
        // there; the plain form fails in both cases.
        if (recursive) {
            fs::create_directories(p, ec);
            if (ec) return fail(fmt::format("Cannot create the folder {}: {}", p.string(), ec.message()));
        } else if (::mkdir(p.c_str(), 0755) != 0) {
            return fail(os_error("Cannot create the folder", p));
        }
        return Json(nullptr);
    });
}

void read(const PluginCall& call, Reply reply) {
    scoped(call, std::move(reply), [](const fs::path& p) -> Result<Json> {
        TAZLO_TRY(auto data, read_all(p));
        Json out = Json::array();
        // The unsigned char keeps high bytes positive: 0xFF becomes 255 and not -1. The text "AB"
        // gives [65, 66].
        for (unsigned char c : data) out.push_back(c);
        return out;
    });
}

void read_text_file(const PluginCall& call, Reply reply) {
    scoped(call, std::move(reply), [](const fs::path& p) -> Result<Json> {
        TAZLO_TRY(auto data, read_all(p));
        return Json(std::move(data));
    });
}

void write(const PluginCall& call, Reply reply) {
    // The data is converted before the path is looked at, so malformed data is answered first, and
    // the task gets its own copy of the bytes.
    TAZLO_ARG(auto data, bytes_arg(call), reply);
    bool append = append_option(call);
    scoped(call, std::move(reply), [data = std::move(data), append](const fs::path& p) -> Result<Json> {
        TAZLO_CHECK(write_all(p, data, append));
        return Json(nullptr);
    });
}

void write_text_file(const PluginCall& call, Reply reply) {
    TAZLO_ARG(auto data, arg<std::string>(call, "data"), reply);
    bool append = append_option(call);
    scoped(call, std::move(reply), [data = std::move(data), append](const fs::path& p) -> Result<Json> {
        TAZLO_CHECK(write_all(p, data, append));
        return Json(nullptr);
    });
}

}  // namespace

void register_fs(Shell& s) {
    s.add_plugin("plugin:fs|exists", exists);
    s.add_plugin("plugin:fs|mkdir", mkdir);
    s.add_plugin("plugin:fs|read", read);
    s.add_plugin("plugin:fs|read_text_file", read_text_file);
    s.add_plugin("plugin:fs|write", write);
    s.add_plugin("plugin:fs|write_text_file", write_text_file);
}

}  // namespace tazlo::shell::plugins
