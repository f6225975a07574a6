// Fuzzes the text repair and the answer writer: whatever bytes come from a
// server or a file, the written answer is valid JSON of valid UTF-8 that
// reads back as the repaired text, and valid text passes unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/json_write.h"
#include "lib/utf8.h"

using tazlo::Json;
namespace lib = tazlo::lib;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string repaired = lib::utf8_lossy(text);
    check(lib::is_utf8(repaired));
    check(lib::utf8_lossy(repaired) == repaired);
    check(lib::is_utf8(text) == (repaired == text));
    std::string in_place = text;
    lib::make_utf8(in_place);
    check(in_place == repaired);

    // The first half names a key, the rest is a value inside an array.
    const std::string key = "k:" + lib::utf8_lossy(std::string_view(text).substr(0, size / 2));
    Json doc = Json::object();
    doc["k:" + text.substr(0, size / 2)] = Json::array({text, 1});
    doc["rows"] = Json::array({Json::array({text.substr(size / 2), nullptr})});
    for (int indent : {-1, 2}) {
        const std::string written = lib::json_text_of(doc, indent);
        check(lib::is_utf8(written));
        Json back = Json::parse(written);
        check(back.contains(key));
        check(back[key][0] == repaired);
        check(back["rows"][0][0] == lib::utf8_lossy(std::string_view(text).substr(size / 2)));
    }
    return 0;
}
