/*
 * Forwards credential requests to the cloud_auth and pgpass modules, repacking only the fetched
 * password and user into this namespace's own result type.
 */
#include "db/conn/credentials.h"

#include "connection/cloud_auth/cloud_auth.h"
#include "db/pgpass/pgpass.h"

namespace tazlo::db::conn::credentials {

Result<Fetched> password_of(const connection::model::Connection& profile,
                            const connection::model::PasswordSource& source, const std::string& host,
                            std::uint16_t port, const std::string& user) {
    TAZLO_TRY(auto got, connection::cloud_auth::password_of(profile, source, host, port, user));
    return Fetched{std::move(got.password), std::move(got.user)};
}

// Takes the connection id alone, so host, port and user cannot narrow what is forgotten.
void forget(const std::string& connection_id) { connection::cloud_auth::forget(connection_id); }

std::optional<std::string> password_file(const std::string& host, std::uint16_t port, const std::string& database,
                                         const std::string& user) {
    // An empty result goes back as it is, with no fallback to `password_of`.
    return pgpass::lookup(host, port, database, user);
}

}  // namespace tazlo::db::conn::credentials
