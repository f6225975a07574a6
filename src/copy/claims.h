#pragma once
// The final files of the running exports: one export at a time writes a
// file, or a second would publish over the first's and one of them would
// report what is no longer there.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "lib/result.h"

namespace tazlo::copy {

class FileClaims {
public:
    // All the files, or none when one is claimed already (by folder identity and name).
    static Result<FileClaims> take(const std::vector<std::filesystem::path>& files);
    FileClaims() = default;
    FileClaims(FileClaims&& o) noexcept : keys_(std::move(o.keys_)) { o.keys_.clear(); }
    FileClaims& operator=(FileClaims&&) = delete;
    FileClaims(const FileClaims&) = delete;
    ~FileClaims();

private:
    using Key = std::tuple<dev_t, ino_t, std::string>;
    std::vector<Key> keys_;
};

}  // namespace tazlo::copy
