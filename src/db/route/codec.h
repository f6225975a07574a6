#pragma once
// Small byte codecs the routes need: standard Base64 and SipHash-1-3.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tazlo::db::route {

// Standard alphabet; `pad` adds the trailing "=".
std::string base64_encode(std::string_view bytes, bool pad = true);
// Accepts padded and unpadded text; nothing on any other character.
std::optional<std::string> base64_decode(std::string_view text);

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
