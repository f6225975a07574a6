/*
 * Opens a ready session from a profile. The steps depend on each other: the target comes from the
 * profile, a route may replace its address, TLS is prepared only when the mode asks for it, and
 * only then does the client connect. The connected client becomes a session, gets its setup and
 * last runs the profile's own SQL. Any failing step ends the opening with an error, and the caller
 * never gets a half-prepared session.
 */
#include <fmt/format.h>

#include "db/conn/conn.h"
#include "db/conn/credentials.h"
#include "db/conn/setup.h"

namespace tazlo::db::conn {

namespace {

// Null means that no special advice exists for this kind, and the caller then shows the plain
// error.
const char* token_hint(std::string_view kind) {
    if (kind == "aws-iam")
        return "The server refused the IAM token: the database user needs GRANT rds_iam TO user, the instance needs "
               "IAM database authentication on, and your AWS identity the rds-db:connect permission for this user. "
               "Use SSL (require or verify-full).";
    if (kind == "gcp-iam")
        return "The server refused the Google Cloud token: the instance needs the flag cloudsql.iam_authentication "
               "on, and the user must be the IAM user added to it (for a service account, its e-mail without "
               ".gserviceaccount.com).";
    if (kind == "azure-entra")
        return "The server refused the Microsoft Entra token: the user must be an Entra administrator or a role "
               "created for the Entra user or group (with the same name), and the server must allow Microsoft Entra "
               "authentication.";
    return nullptr;
}

}  // namespace

Result<DbConn::Ptr> DbConn::open(const connection::model::Connection& profile) {
    TAZLO_TRY(Target target, target_of(profile));

    TAZLO_TRY(auto port, route_port(profile, target));
    // From here on the target names the local end of the route, so the connect step needs no
    // knowledge of tunnels or proxies.
    if (port) target.config = routed_config(target.config, *port);

    // Stays null when SSL is disabled.
    std::shared_ptr<const tls::Connector> tls;
    if (target.ssl_mode != tls::SslMode::Disable) {
        TAZLO_TRY(tls, tls::connector(target.ssl_mode, target.root_cert, target.client_cert, target.client_key));
    }

    auto client = lib::runtime::block_in_place([&] { return connect_within_deadline(target, tls); });
    if (!client) {
        std::string e = client.message();
        std::string kind = profile.password_source ? profile.password_source->kind : std::string();
        // Any failed connect drops the fetched password, a timeout included. A saved password has
        // no such copy to drop.
        if (!kind.empty() && kind != "saved") {
            // The next attempt fetches a fresh password.
            credentials::forget(profile.id);
            if (e.find("password") != std::string::npos)
                if (const char* hint = token_hint(kind)) return fail(fmt::format("{}\n\n{}", e, hint));
        }
        // Also reached for a token source whose error does not mention a password, such as an
        // unreachable host, where advice on tokens would mislead.
        return fail(e);
    }

    Ptr session = adopt(std::move(client).value(), std::move(tls));
    TAZLO_TRY(session, apply_session_setup(std::move(session), profile.id));

    if (auto init = text(profile.init_sql)) {
        auto r = run_init_sql(*session, profile, *init);
        if (!r)
            return fail(fmt::format(
                "{}\n\nThe SQL this connection runs in each new session (Connection Manager › On connect) failed.",
                r.message()));
    }
    return session;
}

}  // namespace tazlo::db::conn
