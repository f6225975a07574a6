/*
 * Keeps one process-wide set of the files being written, so that take refuses a file already
 * claimed and the destructor gives the claims back.
 */
#include "copy/claims.h"

#include <sys/stat.h>

#include <mutex>
#include <set>

#include <fmt/format.h>

namespace tazlo::copy {

namespace {

using Key = std::tuple<dev_t, ino_t, std::string>;

std::mutex& claims_mutex() {
    static std::mutex m;
    return m;
}
std::set<Key>& taken() {
    static std::set<Key> s;
    return s;
}

}  // namespace

Result<FileClaims> FileClaims::take(const std::vector<std::filesystem::path>& files) {
    // Declared before the lock, so an early return releases the mutex first and this object's
    // destructor can then take it to give back the keys claimed so far. The other order would
    // deadlock.
    FileClaims claims;
    std::lock_guard lock(claims_mutex());
    for (const auto& f : files) {
        struct stat st {};
        if (::stat(f.parent_path().c_str(), &st) != 0)
            return fail(fmt::format("The folder of {} is not there.", f.string()));
        // With the folder's identity in the key, two spellings of the same folder collide, and the
        // file itself need not exist yet.
        Key key{st.st_dev, st.st_ino, f.filename().string()};
        if (!taken().insert(key).second)
            return fail(fmt::format("{} is being written by another export: wait for it to end.", f.string()));
        claims.keys_.push_back(std::move(key));
    }
    return Result<FileClaims>(std::move(claims));
}

FileClaims::~FileClaims() {
    if (keys_.empty()) return;
    std::lock_guard lock(claims_mutex());
    for (const auto& k : keys_) taken().erase(k);
}

}  // namespace tazlo::copy
