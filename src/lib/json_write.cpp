#include "lib/json_write.h"

#include "lib/utf8.h"

namespace tazlo::lib {

Json json_repaired(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string: {
            std::string s = value.get<std::string>();
            make_utf8(s);
            return Json(std::move(s));
        }
        case Json::value_t::array: {
            Json out = Json::array();
            for (const auto& item : value) out.push_back(json_repaired(item));
            return out;
        }
        case Json::value_t::object: {
            Json out = Json::object();
            for (auto it = value.begin(); it != value.end(); ++it) {
                std::string key = it.key();
                make_utf8(key);
                // Two keys that repair to one keep the first value.
                if (!out.contains(key)) out[key] = json_repaired(it.value());
            }
            return out;
        }
        default: return value;
    }
}

std::string json_text_of(const Json& value, int indent) {
    try {
        return value.dump(indent);
    } catch (const Json::type_error&) {
        // Only an invalid UTF-8 text makes dump fail: repair the copy.
    }
    try {
        return json_repaired(value).dump(indent);
    } catch (const Json::type_error&) {
        return value.dump(indent, ' ', false, Json::error_handler_t::replace);
    }
}

}  // namespace tazlo::lib

namespace tazlo::lib {

void append_json_string(std::string& out, std::string_view text) {
    // Printable ASCII without a quote or backslash is written as it stands;
    // anything else goes through the JSON value, which escapes, checks and
    // repairs it as every other text.
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F || c == '"' || c == '\\') {
            out += json_text_of(Json(std::string(text)));
            return;
        }
    }
    out += '"';
    out.append(text);
    out += '"';
}

}  // namespace tazlo::lib
