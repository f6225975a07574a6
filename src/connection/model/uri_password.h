#pragma once
// A password written into a connection URI (`postgresql://user:secret@host/db`,
// `?password=secret`) or a keyword/value text (`password=secret`), taken out
// of the text: the rest (user, hosts, ports, database, options) stays as
// written, so the secret can go where every other password goes.
#include <optional>
#include <string>
#include <string_view>

namespace tazlo::connection::model {

struct UriWithoutPassword {
    std::string uri;
    std::optional<std::string> password;  // decoded as the server gets it
};

UriWithoutPassword take_uri_password(std::string_view uri);

}  // namespace tazlo::connection::model
