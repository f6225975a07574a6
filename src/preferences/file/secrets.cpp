#include "preferences/file/file.h"

#include <array>

namespace tazlo::preferences::file {

bool is_secret_key(std::string_view key) {
    std::string lower(key);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    static constexpr std::array<std::string_view, 8> kWords = {
        "password", "passwd", "pwd", "secret", "token", "apikey", "api_key", "privatekey"};
    for (auto w : kWords)
        if (lower.find(w) != std::string::npos) return true;
    return false;
}

void strip_secrets(Json& value) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end();) {
            if (is_secret_key(it.key())) {
                it = value.erase(it);
            } else {
                strip_secrets(it.value());
                ++it;
            }
        }
    } else if (value.is_array()) {
        for (auto& element : value) strip_secrets(element);
    }
}

}  // namespace tazlo::preferences::file
