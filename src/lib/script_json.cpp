#include "lib/script_json.h"

namespace tazlo::lib {

void append_parsed_json(std::string& script, std::string_view json) {
    script.reserve(script.size() + json.size() + json.size() / 16 + 16);
    script += "JSON.parse('";
    std::size_t i = 0;
    for (;;) {
        const std::size_t j = json.find_first_of("\\'\xE2", i);
        script.append(json.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
        if (j == std::string_view::npos) break;
        const char c = json[j];
        i = j + 1;
        if (c != '\xE2') {
            script += '\\';
            script += c;
        } else if (j + 2 < json.size() && json[j + 1] == '\x80' && (json[j + 2] == '\xA8' || json[j + 2] == '\xA9')) {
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
