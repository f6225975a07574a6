#pragma once
// Base64 of the standard alphabet (RFC 4648).
#include <optional>
#include <string>
#include <string_view>

namespace tazlo::lib {

// `pad` adds the trailing "=".
std::string base64_encode(std::string_view bytes, bool pad = true);
// Accepts padded and unpadded text; nothing on any other character.
std::optional<std::string> base64_decode(std::string_view text);
// Skips CR, LF and "=" wherever they stand and drops the bits left over at
// the end; nothing on any other character (a space included).
std::optional<std::string> base64_decode_lenient(std::string_view text);

}  // namespace tazlo::lib
