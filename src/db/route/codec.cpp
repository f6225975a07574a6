/*
 * Hashes bytes that may arrive in pieces: write packs them into 64-bit words for compress, and
 * finish adds the rest and the length. How the input is split between calls does not change the
 * result.
 */
#include "db/route/codec.h"

namespace tazlo::db::route {

namespace {
// b must lie between 1 and 63, as a shift by 64 is undefined.
inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
}  // namespace

SipHasher13::SipHasher13(std::uint64_t k0, std::uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

void SipHasher13::compress(std::uint64_t m) {
    v3_ ^= m;
    // one compression round
    v0_ += v1_; v1_ = rotl(v1_, 13); v1_ ^= v0_; v0_ = rotl(v0_, 32);
    v2_ += v3_; v3_ = rotl(v3_, 16); v3_ ^= v2_;
    v0_ += v3_; v3_ = rotl(v3_, 21); v3_ ^= v0_;
    v2_ += v1_; v1_ = rotl(v1_, 17); v1_ ^= v2_; v2_ = rotl(v2_, 32);
    v0_ ^= m;
}

void SipHasher13::write(std::string_view bytes) {
    for (char c : bytes) {
        // The first byte goes lowest: "ab" gives 0x6261.
        tail_ |= std::uint64_t(std::uint8_t(c)) << (8 * ntail_);
        ++length_;
        if (++ntail_ == 8) {
            compress(tail_);
            tail_ = 0;
            ntail_ = 0;
        }
    }
}

std::uint64_t SipHasher13::finish() const {
    // Works on a copy, so writing may continue afterwards.
    SipHasher13 s = *this;
    // At most seven bytes wait here, leaving the top one for the length: "ab" gives
    // 0x0200000000006261.
    std::uint64_t b = (s.length_ & 0xFF) << 56 | s.tail_;
    s.compress(b);
    s.v2_ ^= 0xFF;
    for (int i = 0; i < 3; ++i) {
        s.v0_ += s.v1_; s.v1_ = rotl(s.v1_, 13); s.v1_ ^= s.v0_; s.v0_ = rotl(s.v0_, 32);
        s.v2_ += s.v3_; s.v3_ = rotl(s.v3_, 16); s.v3_ ^= s.v2_;
        s.v0_ += s.v3_; s.v3_ = rotl(s.v3_, 21); s.v3_ ^= s.v0_;
        s.v2_ += s.v1_; s.v1_ = rotl(s.v1_, 17); s.v1_ ^= s.v2_; s.v2_ = rotl(s.v2_, 32);
    }
    return s.v0_ ^ s.v1_ ^ s.v2_ ^ s.v3_;
}

}  // namespace tazlo::db::route
