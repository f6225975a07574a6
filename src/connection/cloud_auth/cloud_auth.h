#pragma once
// Login passwords from a profile's password source at connect time: a shell
// command of the user's, HashiCorp Vault, AWS (Secrets Manager, RDS IAM
// token), Google Cloud (Secret Manager, access token) or Azure (Entra token,
// Key Vault). The tool runs with an argument vector (only the "command" kind
// goes through `sh -c`), at most 60 seconds, and a result is kept for 600
// seconds per connection, source, host, port and user.
//
// password_of blocks while a tool runs: call it from a worker inside
// lib::runtime::block_in_place.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connection/model/model.h"
#include "lib/result.h"

namespace tazlo::connection::cloud_auth {

struct Fetched {
    std::string password;
    std::optional<std::string> user;  // only from a JSON answer with "username" or "user"
    bool operator==(const Fetched&) const = default;
};

// Either a shell command text, or a program with its arguments.
struct Invocation {
    std::optional<std::string> shell_command;
    std::string program;  // "vault", "aws", "gcloud", "az"
    std::vector<std::string> args;
    // The command, or the program name and the arguments joined by blanks.
    std::string text() const;
};

// The cached password for (profile id, source, host, port, user), or one
// fetch. host: the profile's first host ("" when none); port: its first port
// (5432 when none); user: the login user ("" when unknown).
Result<Fetched> password_of(const model::Connection& profile, const model::PasswordSource& source,
                            std::string_view host, std::uint16_t port, std::string_view user);

// Drops every kept password of the connection (after a failed connect).
void forget(std::string_view connection_id);

// One uncached attempt.
Result<Fetched> fetch(const model::PasswordSource& source, std::string_view host, std::uint16_t port,
                      std::string_view user);

// What fetch would run for the source; fails with the message for a missing
// setting or an unknown kind.
Result<Invocation> invocation_of(const model::PasswordSource& source, std::string_view host, std::uint16_t port,
                                 std::string_view user);

// The field trimmed of white space; absent when missing or blank.
std::optional<std::string> text(const std::optional<std::string>& field);

// The first regular, executable file of that name in the absolute folders
// of PATH, then /usr/local/bin, /usr/bin, /snap/bin, /opt/homebrew/bin and,
// with a home folder, ~/.local/bin, ~/google-cloud-sdk/bin, ~/bin.
std::optional<std::filesystem::path> find_tool(std::string_view program);

// Reads a tool's standard output (exit status 0) into a password.
Result<Fetched> read_answer(const model::PasswordSource& source, std::string out);

namespace testing {
// Tests only: the time limit of a tool run (default 60 s) and the cache age.
void set_time_limit(std::chrono::milliseconds limit);
void set_cache_age(std::chrono::milliseconds age);
}  // namespace testing

}  // namespace tazlo::connection::cloud_auth
