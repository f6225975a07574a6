#pragma once
// Checking the signature of a downloaded update against the configured
// public key (minisign format, Ed25519). Nothing is installed unless it holds.
#include <cstdint>
#include <span>
#include <string_view>

#include "lib/result.h"

namespace tazlo::shell::policy {

// `public_key` and `signature` are the Base64 texts of a minisign public-key
// file and of a signature file; `data` is the downloaded file.
Status verify_update_signature(std::string_view public_key, std::string_view signature,
                               std::span<const std::uint8_t> data);

}  // namespace tazlo::shell::policy
