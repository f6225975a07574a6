#pragma once
// Transport security of database sessions: the SSL mode of a profile, and the
// checked certificate inputs handed to the client library for one connect.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace tazlo::db::tls {

// In this order; the default is Prefer.
enum class SslMode { Disable, Allow, Prefer, Require, VerifyCa, VerifyFull };

// No text, blanks only: prefer. Names are trimmed and ASCII-lower-cased.
Result<SslMode> parse_ssl_mode(const std::optional<std::string>& text);

// "disable", "allow", "prefer", "require", "verify-ca", "verify-full".
std::string_view name_of(SslMode mode);

// What the client library negotiates: Disable, Prefer (TLS when offered) or Require.
enum class ClientMode { Disable, Prefer, Require };
ClientMode client_mode_of(SslMode mode);

// The system's bundle of trusted certificate authorities.
inline constexpr const char* kSystemRootBundle = "/etc/ssl/certs/ca-certificates.crt";

// A checked TLS set-up for one session (kept for its cancel requests).
struct Connector {
    SslMode mode = SslMode::Prefer;
    // The library's sslmode keyword value for this mode.
    std::string library_mode;
    // The roots that verify the server; only for the verify modes.
    std::optional<std::string> root_file;
    // Client authentication: both or neither.
    std::optional<std::string> cert_file;
    std::optional<std::string> key_file;
    // How many roots were read (for diagnostics).
    std::size_t root_count = 0;
};

// Builds and checks the set-up for every mode but disable: reads the root
// file (verify modes only) and the client certificate and key, and answers
// the texts a user can act on.
Result<std::shared_ptr<const Connector>> connector(SslMode mode, const std::optional<std::string>& root_cert,
                                                   const std::optional<std::string>& client_cert,
                                                   const std::optional<std::string>& client_key);

// Same, with the system bundle's path given explicitly (tests).
Result<std::shared_ptr<const Connector>> connector_with_system_roots(
    SslMode mode, const std::optional<std::string>& root_cert, const std::optional<std::string>& client_cert,
    const std::optional<std::string>& client_key, const std::string& system_bundle);

}  // namespace tazlo::db::tls
