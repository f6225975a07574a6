#pragma once
// Text from files, servers and addresses that must become valid UTF-8.
#include <string>
#include <string_view>

namespace tazlo::lib {

// Keeps valid UTF-8 and puts U+FFFD for each byte of an invalid sequence
// (overlong forms, surrogates and values past U+10FFFF are invalid).
std::string utf8_lossy(std::string_view in);

// Whether the bytes are valid UTF-8 (NUL counts as a character).
bool is_utf8(std::string_view in);

// Repairs the text in place as utf8_lossy does; valid text is left as is.
void make_utf8(std::string& text);

}  // namespace tazlo::lib
