#pragma once
// Small file and shell helpers the unit tests share.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace tazlo::test {

// The whole file, bytes as they are ("" when it cannot be read).
inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every entry under the folder: a file with its bytes, a link with its
// target ("-> target"), a folder as "name/"; nothing is followed.
inline std::map<std::string, std::string> tree_of(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), root).string();
        if (it->is_symlink()) out[rel] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory()) out[rel + "/"] = "";
        else out[rel] = slurp(it->path());
    }
    return out;
}

// Writes the bytes to the file, replacing what was there.
inline void put(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// Runs a shell command; what it wrote to stdout.
inline std::string sh(const std::string& cmd) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(cmd.c_str(), "r"), ::pclose);
    std::string out;
    char buf[4096];
    std::size_t n;
    while (pipe && (n = std::fread(buf, 1, sizeof buf, pipe.get())) > 0) out.append(buf, n);
    return out;
}

// A FIFO that never blocks a test for ever: should a reader still wait on it
// after half a minute (the fault under test), a writer comes and goes so the
// reader sees its end.
class UnblockedFifo {
public:
    explicit UnblockedFifo(std::filesystem::path p) : path_(std::move(p)) {
        ::mkfifo(path_.c_str(), 0600);
        watch_ = std::thread([this] {
            std::unique_lock lock(m_);
            while (!done_) {
                if (cv_.wait_for(lock, std::chrono::seconds(30)) == std::cv_status::timeout && !done_) {
                    int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0) ::close(fd);
                }
            }
        });
    }
    ~UnblockedFifo() {
        {
            std::lock_guard lock(m_);
            done_ = true;
        }
        cv_.notify_all();
        watch_.join();
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread watch_;
};

// A file of `size` bytes that takes no room (a hole throughout).
inline bool make_sparse(const std::filesystem::path& p, std::uint64_t size) {
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    ::close(fd);
    return ok;
}

}  // namespace tazlo::test
