// Moving secrets between the profiles and the keyring around the file.
#include <fmt/format.h>

#include "connection/model/uri_password.h"
#include "connection/password/password.h"
#include "connection/storage/storage.h"

namespace tazlo::connection::storage {

namespace fs = std::filesystem;
using model::Connection;

namespace {

bool blank(std::string_view s) {
    return s.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

// Leaves the URI alone; the saves take its password out beforehand with without_uri_passwords.
void clear_secrets(Connection& c) {
    c.password.reset();
    if (c.ssh) c.ssh->secret.reset();
    if (c.proxy) c.proxy->secret.reset();
}

// The secrets are cleared whatever savePassword says, so none of these three fields reaches the
// file. The list is taken by value, which leaves the caller's profiles as they were.
Status write_list(const fs::path& file, std::vector<Connection> list) {
    for (auto& c : list) clear_secrets(c);
    return replace_file(file, model::to_pretty(list));
}

Status delete_items(std::string_view id, password::Unreachable unreachable) {
    const std::string ids[] = {std::string(id), std::string(id) + ".ssh", std::string(id) + ".proxy"};
    for (const auto& item : ids) TAZLO_CHECK(password::delete_password(item, unreachable));
    return {};
}

// Stores a part's secret when it has one, else deletes the item.
Status store_or_delete(const std::string& item, const std::optional<std::string>* secret) {
    // A null pointer (no such part), an absent secret and an empty one all lead to the delete
    // below. Only empty text counts as none, so a secret of spaces is stored.
    if (secret && *secret && !(*secret)->empty()) return password::save_password(item, **secret);
    // Saving without a keyring must work: an unreachable keyring holds
    // nothing this save could remove.
    return password::delete_password(item, password::Unreachable::Ignore);
}

}  // namespace

Result<std::vector<Connection>> load_connections_without_passwords_from(const fs::path& file) {
    auto text = read_file(file);
    if (!text) {
        // Passed on unchanged, so that a caller can still compare the text with kNotUtf8; other
        // failures get the file's path in front.
        if (text.message() == kNotUtf8) return std::move(text).error();
        return fail(fmt::format("Could not read {}: {}", file.string(), text.message()));
    }
    if (!*text) return std::vector<Connection>{};
    return model::read_connections(std::string_view(**text));
}

Result<std::vector<Connection>> load_connections_from(const fs::path& file) {
    TAZLO_TRY(auto list, load_connections_without_passwords_from(file));
    for (auto& c : list) {
        // An absent flag counts as off. Clearing also drops a secret that stands in the file
        // itself.
        if (!c.save_password.value_or(false)) {
            clear_secrets(c);
            continue;
        }
        // The keyring's answer replaces what the file held. An error here ends the whole load, so
        // no partly filled list is returned.
        TAZLO_TRY(c.password, password::load_password(c.id));
        if (c.ssh) {
            TAZLO_TRY(c.ssh->secret, password::load_password(c.id + ".ssh"));
        }
        if (c.proxy) {
            TAZLO_TRY(c.proxy->secret, password::load_password(c.id + ".proxy"));
        }
    }
    return list;
}

Result<std::vector<Connection>> load_connections() {
    TAZLO_TRY(auto file, get_connection_file());
    return load_connections_from(file);
}

Result<std::vector<Connection>> load_connections_without_passwords() {
    TAZLO_TRY(auto file, get_connection_file());
    return load_connections_without_passwords_from(file);
}

namespace {

// Keyring first, in list order, so a failure leaves the file untouched.
Status store_secrets(const std::vector<Connection>& profiles) {
    for (const auto& c : profiles) {
        if (c.save_password.value_or(false)) {
            // A blank password keeps the stored one.
            if (c.password && !blank(*c.password)) TAZLO_CHECK(password::save_password(c.id, *c.password));
            // Unlike the password, a part without a secret loses its stored item, and so does a
            // part that was taken out of the profile.
            TAZLO_CHECK(store_or_delete(c.id + ".ssh", c.ssh ? &c.ssh->secret : nullptr));
            TAZLO_CHECK(store_or_delete(c.id + ".proxy", c.proxy ? &c.proxy->secret : nullptr));
        } else {
            // Saving with savePassword off thus removes what an earlier save stored for this id.
            TAZLO_CHECK(delete_items(c.id, password::Unreachable::Ignore));
        }
    }
    return {};
}

// A password written into a URI goes where the profile's password goes (the
// keyring, or nowhere without savePassword); a typed password wins.
std::vector<Connection> without_uri_passwords(std::vector<Connection> profiles) {
    for (auto& c : profiles) {
        if (!c.uri) continue;
        auto split = model::take_uri_password(*c.uri);
        if (!split.password) continue;
        // The URI is replaced even when a typed password wins, so its own does not reach the file:
        // typed "a" with "b" in the URI keeps "a" and drops "b".
        c.uri = std::move(split.uri);
        if (!c.password || blank(*c.password)) c.password = std::move(split.password);
    }
    return profiles;
}

}  // namespace

Status save_connections_to(const fs::path& file, const std::vector<Connection>& given) {
    // Must come first: store_secrets then sees the URI's password, and write_list, which clears
    // only the secret fields, gets URIs without it.
    auto profiles = without_uri_passwords(given);
    TAZLO_CHECK(store_secrets(profiles));
    return write_list(file, std::move(profiles));
}

Status save_connections(const std::vector<Connection>& given) {
    auto profiles = without_uri_passwords(given);
    TAZLO_CHECK(store_secrets(profiles));
    TAZLO_TRY(auto file, get_connection_file());
    return write_list(file, std::move(profiles));
}

Status delete_secrets(std::string_view id) { return delete_items(id, password::Unreachable::Fail); }

Status forget_password_in(const fs::path& file, std::string_view id) {
    // The secrets go first: when a delete fails, the flag in the file stays on and the call can be
    // repeated.
    TAZLO_CHECK(delete_secrets(id));
    TAZLO_TRY(auto list, load_connections_without_passwords_from(file));
    bool changed = false;
    for (auto& c : list) {
        // An absent flag already means off, so it causes no rewrite.
        if (c.id == id && c.save_password.value_or(false)) {
            c.save_password = false;
            changed = true;
        }
    }
    if (!changed) return {};
    return write_list(file, std::move(list));
}

Status forget_password(std::string_view id) {
    TAZLO_TRY(auto file, get_connection_file());
    return forget_password_in(file, id);
}

}  // namespace tazlo::connection::storage
