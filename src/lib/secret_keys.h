#pragma once
// Which keys name secrets, and taking their values out of free text (logs,
// crash texts and problem reports) before anyone else reads it.
#include <string>
#include <string_view>

namespace tazlo::lib {

// Lower-cased (ASCII) key contains password, passwd, pwd, secret, token,
// apikey, api_key or privatekey.
bool is_secret_key(std::string_view key);

// Replaces with "[redacted]" the values of secret keys in JSON members
// ("key": "v"), key=value and key: value pairs, and PASSWORD '…' literals.
std::string redact_secrets(std::string_view text);

}  // namespace tazlo::lib
