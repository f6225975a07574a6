#pragma once
// SipHash-1-3, the keyed hash of the routes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tazlo::db::route {

// SipHash-1-3 with a 128-bit key, fed in pieces.
class SipHasher13 {
public:
    explicit SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0);
    void write(std::string_view bytes);
    std::uint64_t finish() const;

private:
    void compress(std::uint64_t m);
    std::uint64_t v0_, v1_, v2_, v3_;
    std::uint64_t tail_ = 0;
    unsigned ntail_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace tazlo::db::route
