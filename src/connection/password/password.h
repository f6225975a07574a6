#pragma once
// Secrets of connection profiles in the desktop keyring (the freedesktop
// Secret Service over D-Bus), one secret per item.
//
// Item ids: the profile id (database password), "{id}.ssh" (SSH secret),
// "{id}.proxy" (proxy secret). Every call opens and drops its own Secret
// Service session; opening waits at most 5 seconds on a short-lived thread,
// and after one such timeout the keyring counts as unavailable for the rest
// of the process, so a desktop without a keyring costs one wait.
//
// All calls block; call them from the GUI thread only for the short profile
// commands, otherwise from a worker inside block_in_place.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace tazlo::connection::password {

namespace platform {

// An open Secret Service session (encrypted transfer), closed on destruction.
class Session {
public:
    struct Impl;
    explicit Session(std::unique_ptr<Impl> impl);
    ~Session();
    Session(Session&&) noexcept;
    Session& operator=(Session&&) noexcept;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// Opens a session on the process's session bus (GLib keeps one connection per
// process: the address in DBUS_SESSION_BUS_ADDRESS at the first call). Fails with "the Secret Service did not answer within 5
// seconds" (and sets the unavailable flag), "the Secret Service did not
// answer earlier in this session" (flag set), or "Failed to connect to
// Secret Service: {error}".
Result<Session> connect();

// The process-wide unavailable flag.
bool unavailable();
// Tests only: clears the flag and sets the connect limit (default 5000 ms).
void reset_for_tests(int connect_limit_ms = 5000);

}  // namespace platform

// The secret of an item; absent when there is none or when the keyring cannot
// be reached. Fails with "Failed to search password: …", "Failed to unlock
// password: …", "Failed to read password: …" or "Failed to decode password: …".
Result<std::optional<std::string>> load_password(std::string_view item_id);

// Stores (replacing) the secret in the default collection. When the keyring
// cannot be reached the message starts with the reason that names the way
// out (untick Save password).
Status save_password(std::string_view item_id, std::string_view secret);

// Whether a keyring that cannot be reached counts as success for a delete.
enum class Unreachable { Fail, Ignore };

// Deletes every item of the id, locked ones after unlocking them. Fails when
// an item may still be stored: search, unlock or delete failed, or (with
// Unreachable::Fail) the keyring could not be reached.
Status delete_password(std::string_view item_id, Unreachable unreachable = Unreachable::Fail);

}  // namespace tazlo::connection::password
