#include "db/conn/credentials.h"

#include "connection/cloud_auth/cloud_auth.h"

namespace tazlo::db::conn::credentials {

Result<Fetched> password_of(const connection::model::Connection& profile,
                            const connection::model::PasswordSource& source, const std::string& host,
                            std::uint16_t port, const std::string& user) {
    TAZLO_TRY(auto got, connection::cloud_auth::password_of(profile, source, host, port, user));
    return Fetched{std::move(got.password), std::move(got.user)};
}

void forget(const std::string& connection_id) { connection::cloud_auth::forget(connection_id); }

// Until the program's own reader is in, libpq reads the same file (PGPASSFILE,
// else ~/.pgpass) when the configuration has no password.
std::optional<std::string> password_file(const std::string&, std::uint16_t, const std::string&, const std::string&) {
    return std::nullopt;
}

}  // namespace tazlo::db::conn::credentials
