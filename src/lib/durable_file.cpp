/*
 * Runs fsync, close and rename in that order and stops at the first failure, so a working file
 * that could not be synced is never renamed.
 */
#include "lib/durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace tazlo::lib::durable {

void sync_folder(const std::filesystem::path& folder) {
    // A bare file name has an empty parent path, and opening "" fails, so "." stands for the
    // current folder.
    int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    ::fsync(dfd);
    ::close(dfd);
}

Status sync_and_close(int fd) {
    if (::fsync(fd) != 0) {
        // The close below may overwrite errno, so the fsync error is saved first.
        int e = errno;
        ::close(fd);
        return fail(std::strerror(e));
    }
    if (::close(fd) != 0) return fail(std::strerror(errno));
    return {};
}

Status rename_synced(const std::filesystem::path& working, const std::filesystem::path& final_path) {
    if (::rename(working.c_str(), final_path.c_str()) != 0) return fail(std::strerror(errno));
    sync_folder(final_path.parent_path());
    return {};
}

Status sync_and_rename(int fd, const std::filesystem::path& working, const std::filesystem::path& final_path) {
    TAZLO_CHECK(sync_and_close(fd));
    return rename_synced(working, final_path);
}

}  // namespace tazlo::lib::durable
