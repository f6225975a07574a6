#pragma once
// The PostgreSQL password file ($PGPASSFILE, else ~/.pgpass) in its standard
// line format "host:port:database:user:password", for a profile that has no
// typed password and no password source.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tazlo::db::pgpass {

// The password of the first matching line, or absent (no file, unreadable,
// not UTF-8, no match); never fails. host: "" for a Unix socket or no host
// (a socket folder path also counts as local); database and user: "" when
// unknown. "*" matches anything; "localhost" also matches a local
// connection; a backslash makes the next character literal; the password is
// the fifth and every later field joined with ":".
std::optional<std::string> lookup(std::string_view host, std::uint16_t port, std::string_view database,
                                  std::string_view user);

// The same over given file text (for tests and callers that hold the text).
std::optional<std::string> lookup_in(std::string_view text, std::string_view host, std::uint16_t port,
                                     std::string_view database, std::string_view user);

}  // namespace tazlo::db::pgpass
