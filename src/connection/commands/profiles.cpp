/*
 * Answers the profile commands by calling the storage module and turning what it gives into JSON.
 * The reading commands load the profile list, with or without passwords, and convert it; the
 * changing commands hand over a list or an id and answer null on success. A storage failure ends
 * the command and becomes its answer.
 */
#include "connection/commands/profiles.h"

#include <charconv>

#include "connection/storage/storage.h"
#include "db/pgpass/pgpass.h"

namespace tazlo::connection::commands {

Result<Json> load_connections(const lib::Args&) {
    TAZLO_TRY(auto list, storage::load_connections());
    return model::to_json(list);
}

Result<Json> save_connections(const lib::Args& args) {
    TAZLO_TRY(auto list, args.required<std::vector<model::Connection>>("connections"));
    TAZLO_CHECK(storage::save_connections(list));
    return Json(nullptr);
}

namespace {

// Whether PostgreSQL's password file has a line for the profile's login.
bool in_password_file(const model::Connection& c) {
    // The default port stands when the profile's text gives no usable one: "abc" does not parse,
    // "70000" overflows 16 bits and "0" is refused by the check on v.
    std::uint16_t port = 5432;
    if (c.port) {
        const std::string& p = *c.port;
        std::uint16_t v = 0;
        if (auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), v); ec == std::errc() && v != 0) port = v;
    }
    return db::pgpass::lookup(c.hostname.value_or(""), port, c.database.value_or(""), c.username.value_or(""))
        .has_value();
}

}  // namespace

Result<Json> list_connection_summaries(const lib::Args&) {
    TAZLO_TRY(auto list, storage::load_connections_without_passwords());
    Json out = Json::array();
    for (const auto& c : list) out.push_back(model::to_json(model::summary_of(c)));
    return out;
}

std::string password_from(const model::Connection& c) {
    // An empty kind or "saved" falls through to the save flag. "keyring" therefore repeats what
    // the profile says; no keyring is read to confirm it.
    if (c.password_source && !c.password_source->kind.empty() && c.password_source->kind != "saved") return "source";
    return c.save_password.value_or(false) ? "keyring" : "none";
}

Result<Json> list_unattended_logins(const lib::Args&) {
    TAZLO_TRY(auto list, storage::load_connections_without_passwords());
    Json out = Json::array();
    for (const auto& c : list) {
        UnattendedLogin login{c.id, password_from(c)};
        // The file is asked only after the profile itself gave "none", so a saved password or a
        // source takes precedence over it.
        if (login.password_from == "none" && in_password_file(c)) login.password_from = "file";
        out.push_back(lib::to_json(login));
    }
    return out;
}

Result<Json> delete_connection_password(const lib::Args& args) {
    TAZLO_TRY(auto id, args.required<std::string>("connectionId"));
    TAZLO_CHECK(storage::delete_secrets(id));
    return Json(nullptr);
}

Result<Json> forget_connection_password(const lib::Args& args) {
    TAZLO_TRY(auto id, args.required<std::string>("connectionId"));
    TAZLO_CHECK(storage::forget_password(id));
    return Json(nullptr);
}

}  // namespace tazlo::connection::commands
