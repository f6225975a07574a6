/*
 * Removes members with secret-looking keys from a JSON tree in place, leaving the choice of keys
 * to lib::is_secret_key.
 */
#include "preferences/file/file.h"

#include <array>

#include "lib/secret_keys.h"

namespace tazlo::preferences::file {

bool is_secret_key(std::string_view key) { return lib::is_secret_key(key); }

void strip_secrets(Json& value) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end();) {
            if (is_secret_key(it.key())) {
                // erase returns the following member, so only the other branch advances.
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
