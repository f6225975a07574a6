#include "lib/script_json.h"

#include <array>

namespace tazlo::lib {

namespace {

// Bytes the literal must look at: the quote, the backslash and the lead byte
// of U+2028 and U+2029.
constexpr std::array<bool, 256> kSpecial = [] {
    std::array<bool, 256> t{};
    t[static_cast<unsigned char>('\\')] = t[static_cast<unsigned char>('\'')] = t[0xE2] = true;
    return t;
}();

}  // namespace

void append_parsed_json(std::string& script, std::string_view json) {
    script.reserve(script.size() + json.size() + json.size() / 16 + 16);
    script += "JSON.parse('";
    const std::size_t n = json.size();
    std::size_t i = 0;
    while (i < n) {
        std::size_t j = i;
        while (j < n && !kSpecial[static_cast<unsigned char>(json[j])]) ++j;
        script.append(json.data() + i, j - i);
        if (j == n) break;
        const char c = json[j];
        i = j + 1;
        if (c != '\xE2') {
            script += '\\';
            script += c;
        } else if (j + 2 < n && json[j + 1] == '\x80' && (json[j + 2] == '\xA8' || json[j + 2] == '\xA9')) {
            // U+2028 and U+2029 end a line in older script readers.
            script += json[j + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i = j + 3;
        } else {
            script += c;
        }
    }
    script += "')";
}

}  // namespace tazlo::lib
