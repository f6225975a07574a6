#include "db/conn/credentials.h"

namespace tazlo::db::conn::credentials {

Result<Fetched> password_of(const connection::model::Connection&, const connection::model::PasswordSource& source,
                            const std::string&, std::uint16_t, const std::string&) {
    return fail("The password source " + source.kind + " is not available in this build yet.");
}

void forget(const std::string&) {}

std::optional<std::string> password_file(const std::string&, std::uint16_t, const std::string&, const std::string&) {
    return std::nullopt;
}

}  // namespace tazlo::db::conn::credentials
