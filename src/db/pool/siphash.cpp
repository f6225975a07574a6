// SipHash-1-3 with both key words 0: the pool's settings fingerprint.
#include <cstdint>
#include <string_view>

namespace tazlo::db::pool::detail {

namespace {
// b must lie between 1 and 63, as shifting a 64-bit value by 64 is undefined.
inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct State {
    std::uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL, v2 = 0x6c7967656e657261ULL,
                  v3 = 0x7465646279746573ULL;
    void round() {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    }
    void compress(std::uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};
}  // namespace

std::uint64_t siphash13(std::string_view data) {
    State s;  // keys k0 = k1 = 0 leave the initial constants as they are
    std::size_t n = data.size();
    std::size_t full = n & ~std::size_t{7};
    // Without the unsigned step, a byte such as 0xff could sign-extend and overwrite the higher
    // bytes of the word.
    auto byte = [&](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(data[i])); };
    for (std::size_t i = 0; i < full; i += 8) {
        std::uint64_t m = 0;
        for (int k = 0; k < 8; ++k) m |= byte(i + k) << (8 * k);
        s.compress(m);
    }
    // The last word carries the length modulo 256 in its top byte and up to seven leftover bytes
    // below: for 21 bytes, bytes 16 to 20 fill the low five. It is compressed even when nothing is
    // left over.
    std::uint64_t last = static_cast<std::uint64_t>(n & 0xff) << 56;
    for (std::size_t i = full; i < n; ++i) last |= byte(i) << (8 * (i - full));
    s.compress(last);
    s.v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace tazlo::db::pool::detail
