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
    // Invalid UTF-8 goes through the JSON value, which repairs it as every
    // other text; valid text is escaped here in runs, as the value's writer
    // escapes it (short forms where JSON has them, else \u00xx).
    if (!is_utf8(text)) {
        out += json_text_of(Json(std::string(text)));
        return;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto u = static_cast<unsigned char>(text[i]);
        if (u >= 0x20 && u != '"' && u != '\\') continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (u) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                const char esc[] = {'\\', 'u', '0', '0', kHex[u >> 4], kHex[u & 0xF]};
                out.append(esc, sizeof esc);
            }
        }
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

}  // namespace tazlo::lib
