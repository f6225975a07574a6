#pragma once
// Model download: one GGUF file from a model hub into the model folder,
// resumed from its ".part" file, hashed while it streams, and given its
// final name only once its SHA-256 digest matches.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/channel.h"
#include "lib/json_shape.h"
#include "lib/result.h"

namespace tazlo::ai::download {

struct ModelDownload {
    std::string file;
    std::vector<std::string> urls;
    std::string sha256;
    std::uint64_t size = 0;
};
constexpr auto json_shape(lib::Of<ModelDownload>) {
    using T = ModelDownload;
    using lib::field, lib::required;
    return lib::shape<T>("ModelDownload", lib::Rules{.strict = true, .full_array = true},
                         field("file", &T::file, required), field("urls", &T::urls, required),
                         field("sha256", &T::sha256, required), field("size", &T::size, required));
}

inline std::atomic<bool> RUNNING{false};
inline std::atomic<bool> CANCEL{false};

bool valid_name(std::string_view name);
std::string hex(std::span<const unsigned char> bytes);

// A SHA-256 state with the number of bytes fed.
class Digest {
public:
    Digest();
    ~Digest();
    Digest(Digest&&) noexcept;
    Digest& operator=(Digest&&) noexcept;
    void feed(const void* data, std::size_t n);
    std::string finish_hex();
    std::uint64_t bytes() const { return bytes_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::uint64_t bytes_ = 0;
};
Result<Digest> sha256_of(const std::filesystem::path& path);

// Fetches the file; answers its path, or the failure text ("cancelled").
Result<std::string> download(const ModelDownload& model, const lib::Channel& events);
Result<std::string> fetch(const std::filesystem::path& folder, const ModelDownload& model, std::string_view label,
                          const lib::Channel& events);

namespace client {
// Tests: a CA file trusted besides the system store, and a shorter wait for data.
struct TestHooks {
    std::string ca_file;
    std::chrono::seconds stall{60};
};
void set_test_hooks(const TestHooks& hooks);
}  // namespace client

}  // namespace tazlo::ai::download
