/*
 * Keeps Brotli-compressed assets in memory and finds them by path. The constructor takes over the
 * entries and indexes them; find answers the stored entry, while lookup unpacks a fresh copy at
 * each call. script_hash writes a SHA-256 digest in the quoted form that a Content-Security-Policy
 * expects.
 */
#include "app_context/asset_table.h"

#include <brotli/decode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace tazlo::app_context {

AssetTable::AssetTable(std::vector<AssetEntry> entries, std::vector<std::string> script_hashes)
    : entries_(std::move(entries)), script_hashes_(std::move(script_hashes)) {
    index_.reserve(entries_.size());
    // emplace keeps the first entry when a path occurs twice.
    for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].path, i);
}

// The pointer leads into entries_, so it must not outlive the table.
const AssetEntry* AssetTable::find(std::string_view path) const {
    auto it = index_.find(path);
    return it == index_.end() ? nullptr : &entries_[it->second];
}

std::optional<std::vector<std::uint8_t>> AssetTable::lookup(std::string_view path) const {
    const AssetEntry* e = find(path);
    if (!e) return std::nullopt;
    return brotli_decompress(e->stored);
}

// The page's path is ignored: each page gets the same list.
std::vector<std::string> AssetTable::page_script_hashes(std::string_view) const { return script_hashes_; }

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream) {
    BrotliDecoderState* s = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!s) return std::nullopt;
    std::vector<std::uint8_t> out;
    // Only a first guess, 4064 bytes for 1000 stored; out grows beyond it when needed.
    out.reserve(stream.size() * 4 + 64);
    const std::uint8_t* next_in = stream.data();
    std::size_t avail_in = stream.size();
    BrotliDecoderResult r;
    do {
        std::uint8_t chunk[65536];
        std::uint8_t* next_out = chunk;
        std::size_t avail_out = sizeof chunk;
        // The decoder moves next_in itself, so input carries on across rounds while the chunk
        // starts afresh. All input is offered at once, so a request for more means a truncated
        // stream and ends the loop as a failure.
        r = BrotliDecoderDecompressStream(s, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.insert(out.end(), chunk, next_out);
    } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    BrotliDecoderDestroyInstance(s);
    // Anything but a finished stream with no trailing bytes is not an asset.
    if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
    return out;
}

std::string script_hash(std::span<const std::uint8_t> contents) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(contents.data(), contents.size(), digest);
    unsigned char b64[64];
    // 32 digest bytes become 44 characters and a closing zero, which n leaves out.
    int n = EVP_EncodeBlock(b64, digest, sizeof digest);
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

}  // namespace tazlo::app_context
