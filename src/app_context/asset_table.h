#pragma once
// The interface files carried inside the executable: each one a path and a
// complete brotli stream, decompressed anew for every request.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tazlo::app_context {

struct AssetEntry {
    std::string_view path;                 // starts with "/"
    std::span<const std::uint8_t> stored;  // brotli stream
};

class AssetTable {
public:
    AssetTable() = default;
    // `script_hashes` as written at build time (sorted CSP source texts).
    AssetTable(std::vector<AssetEntry> entries, std::vector<std::string> script_hashes);

    // The entry whose path equals `path` exactly (case included).
    const AssetEntry* find(std::string_view path) const;
    // Its decompressed bytes in a buffer of the caller's own; nothing when
    // there is no such entry or its stream cannot be decompressed.
    std::optional<std::vector<std::uint8_t>> lookup(std::string_view path) const;

    std::span<const AssetEntry> entries() const { return entries_; }
    const std::vector<std::string>& script_hashes() const { return script_hashes_; }
    // The script hash list followed by the page's own inline-script hashes
    // (no page has any).
    std::vector<std::string> page_script_hashes(std::string_view page) const;

private:
    std::vector<AssetEntry> entries_;
    std::unordered_map<std::string_view, std::size_t> index_;
    std::vector<std::string> script_hashes_;
};

// Decompresses one complete brotli stream; nothing when it is not one.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream);

// "'sha256-" + Base64 of the SHA-256 digest + "'".
std::string script_hash(std::span<const std::uint8_t> contents);

// The table compiled into the executable (generated at build time).
AssetTable embedded_assets();

}  // namespace tazlo::app_context
