#pragma once
// Which keys name secrets, and taking their values out of free text (logs,
// crash texts and problem reports) before anyone else reads it.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tazlo::lib {

// Lower-cased (ASCII) key contains password, passwd, pwd, secret, token,
// apikey, api_key or privatekey.
bool is_secret_key(std::string_view key);

// Replaces with "[redacted]" the values of secret keys in JSON members
// ("key": "v"), key=value and key: value pairs (conninfo password=),
// PASSWORD '…' / E'…' / $$…$$ literals and the password of a URI's
// userinfo (scheme://user:pw@host). The one rule for every text of SQL or
// connections that is kept or shown: logs, reports, history, recovery.
std::string redact_secrets(std::string_view text);

// Every string inside the JSON value passed through redact_secrets (keys
// stay); true when any changed.
bool redact_json_strings(nlohmann::ordered_json& value);

}  // namespace tazlo::lib
