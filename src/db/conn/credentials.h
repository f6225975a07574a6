#pragma once
// Where a session's password comes from besides the profile: the password
// programs and cloud tools, and the password file.
#include <cstdint>
#include <optional>
#include <string>

#include "connection/model/model.h"
#include "lib/result.h"

namespace tazlo::db::conn::credentials {

struct Fetched {
    std::string password;
    std::optional<std::string> user;
};

// Blocking: may run an outside program.
Result<Fetched> password_of(const connection::model::Connection& profile,
                            const connection::model::PasswordSource& source, const std::string& host,
                            std::uint16_t port, const std::string& user);
// Drops the fetched passwords of a profile (after a refused login).
void forget(const std::string& connection_id);
// The password file's password for the login, if any.
std::optional<std::string> password_file(const std::string& host, std::uint16_t port, const std::string& database,
                                         const std::string& user);

}  // namespace tazlo::db::conn::credentials
