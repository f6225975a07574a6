/*
 * Covers the path from the SSL mode a user typed to the settings handed to the client library. The
 * text is parsed into a mode, the mode is reduced to what the client can be told, and connector
 * checks the certificate files and yields either a ready configuration or a message for the user.
 * The certificate tests take their files from environment variables and are skipped when the CA
 * variable is empty. Failure texts are compared because the user reads them.
 */
#include "db/tls/tls.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/fixtures.h"

namespace tazlo::db::tls {
namespace {

using test::env;

TEST(SslMode, Parse) {
    struct Case {
        std::optional<std::string> text;
        std::string want;  // mode name, or the failure text
    };
    // No text, empty text and blanks all mean prefer. Other text is trimmed and lowered before it
    // is matched, and the failure quotes that lowered form: " Verify_Full " is reported as
    // "verify_full".
    const Case cases[] = {
        {std::nullopt, "prefer"},
        {"", "prefer"},
        {"   ", "prefer"},
        {" Verify-Full ", "verify-full"},
        {"DISABLE", "disable"},
        {"allow", "allow"},
        {"require\t", "require"},
        {"verify-ca", "verify-ca"},
        {" Verify_Full ",
         "Unknown SSL mode \"verify_full\": use disable, allow, prefer, require, verify-ca or verify-full."},
        {"on", "Unknown SSL mode \"on\": use disable, allow, prefer, require, verify-ca or verify-full."},
    };
    for (const auto& c : cases) {
        auto r = parse_ssl_mode(c.text);
        // Success and failure are folded into one string, so a single column of the table can hold
        // either the mode name or the message.
        std::string got = r ? std::string(name_of(*r)) : r.message();
        EXPECT_EQ(got, c.want) << (c.text ? *c.text : "(none)");
    }
}

TEST(SslMode, ClientModes) {
    EXPECT_EQ(client_mode_of(SslMode::Disable), ClientMode::Disable);
    // Six modes become three. Allow is treated as Prefer, and both verify modes become Require, so
    // the client mode alone no longer tells whether a certificate must be verified.
    EXPECT_EQ(client_mode_of(SslMode::Allow), ClientMode::Prefer);
    EXPECT_EQ(client_mode_of(SslMode::Prefer), ClientMode::Prefer);
    EXPECT_EQ(client_mode_of(SslMode::Require), ClientMode::Require);
    EXPECT_EQ(client_mode_of(SslMode::VerifyCa), ClientMode::Require);
    EXPECT_EQ(client_mode_of(SslMode::VerifyFull), ClientMode::Require);
}

// The PEM checks, on certificates the fixtures made with openssl.
TEST(Connector, CertificateInputs) {
    if (env("TAZLO_TEST_TLS_CA").empty()) GTEST_SKIP() << "no TLS fixture";
    test::TempDir dir;
    const std::string ca = env("TAZLO_TEST_TLS_CA"), ca_key = env("TAZLO_TEST_TLS_CA_KEY");
    const std::string cert = env("TAZLO_TEST_TLS_CLIENT_CERT"), key = env("TAZLO_TEST_TLS_CLIENT_KEY");
    const std::string other_key = env("TAZLO_TEST_TLS_OTHER_KEY");
    const std::string missing = (dir.path() / "missing.crt").string();
    const std::string garbage = (dir.path() / "garbage.crt").string();
    // The PEM markers are right but the body is not base64, so this file opens and then fails to
    // decode. That is a different failure from a missing file or from a valid PEM file that holds
    // no certificate.
    std::ofstream(garbage) << "-----BEGIN CERTIFICATE-----\nnot base64 at all!\n-----END CERTIFICATE-----\n";
    const std::string empty_bundle = (dir.path() / "empty-bundle.crt").string();
    // Writing nothing still creates the file, which stands for a computer whose root bundle exists
    // but is empty.
    std::ofstream(empty_bundle) << "";
    using O = std::optional<std::string>;
    const O none;
    struct Case {
        const char* name;
        SslMode mode;
        O root, cert, key;
        std::string bundle;
        std::string want;  // "" = accepted; else the failure text (prefix before "{error}" parts)
    };
    const std::string sys = kSystemRootBundle;
    // The rows also fix which check wins. Only the verify modes look at the root file, so require
    // and prefer accept a missing or broken one. The root is checked before the client pair, as
    // "bad root before bad client" shows with both wrong. A path of blanks counts as not given:
    // with verify-full it falls back to the bundle, and for the client pair two blank paths are
    // accepted, while one real path beside a blank one is refused in every mode listed.
    const Case cases[] = {
        {"verify-ca with its root", SslMode::VerifyCa, ca, none, none, sys, ""},
        {"verify-full, no root: system bundle", SslMode::VerifyFull, none, none, none, sys, ""},
        {"no system roots", SslMode::VerifyFull, O("  "), none, none, empty_bundle,
         "No trusted certificate authority was found on this computer: choose the server's root certificate file."},
        {"root holds only a key", SslMode::VerifyCa, ca_key, none, none, sys,
         "The root certificate file " + ca_key + " holds no certificate."},
        {"root missing", SslMode::VerifyFull, missing, none, none, sys,
         "The root certificate file " + missing + " could not be read: No such file or directory"},
        {"root not PEM", SslMode::VerifyCa, garbage, none, none, sys,
         "The root certificate file " + garbage + " could not be read: "},
        {"require ignores the root", SslMode::Require, missing, none, none, sys, ""},
        {"prefer ignores the root", SslMode::Prefer, garbage, none, none, sys, ""},
        {"client pair", SslMode::Require, none, cert, key, sys, ""},
        {"two blank client paths", SslMode::Allow, none, O(" "), O("\t"), sys, ""},
        {"certificate without key (allow)", SslMode::Allow, none, cert, O("  "), sys,
         "A client certificate needs its key, and a key its certificate: give both, or neither."},
        {"certificate without key (prefer)", SslMode::Prefer, none, cert, none, sys,
         "A client certificate needs its key, and a key its certificate: give both, or neither."},
        {"key without certificate (require)", SslMode::Require, none, none, key, sys,
         "A client certificate needs its key, and a key its certificate: give both, or neither."},
        {"key without certificate (verify-full)", SslMode::VerifyFull, ca, none, key, sys,
         "A client certificate needs its key, and a key its certificate: give both, or neither."},
        {"bad root before bad client", SslMode::VerifyCa, missing, cert, none, sys,
         "The root certificate file " + missing + " could not be read: "},
        {"client certificate missing", SslMode::Require, none, missing, key, sys,
         "The client certificate " + missing + " could not be read: No such file or directory"},
        {"client key missing", SslMode::Require, none, cert, missing, sys,
         "The client key " + missing + " could not be read: No such file or directory"},
        {"client key is a certificate", SslMode::Require, none, cert, cert, sys,
         "The client key " + cert + " could not be read: "},
        {"key of another certificate", SslMode::Require, none, cert, other_key, sys,
         "The client certificate and key do not go together: "},
    };
    for (const auto& c : cases) {
        // The bundle path is passed in, so the case without system roots can be produced without
        // touching the computer's own certificates.
        auto r = connector_with_system_roots(c.mode, c.root, c.cert, c.key, c.bundle);
        if (c.want.empty()) {
            EXPECT_TRUE(r.ok()) << c.name << ": " << (r ? "" : r.message());
        } else {
            ASSERT_FALSE(r.ok()) << c.name;
            // Only the start of the message is compared. Rows ending in ": " stop where a reason
            // follows whose wording the test does not fix, while rows with a full sentence still
            // pin all of it.
            EXPECT_EQ(r.message().substr(0, c.want.size()), c.want) << c.name << ": " << r.message();
        }
    }
}

TEST(Connector, WhatTheLibraryIsGiven) {
    if (env("TAZLO_TEST_TLS_CA").empty()) GTEST_SKIP() << "no TLS fixture";
    const std::string ca = env("TAZLO_TEST_TLS_CA");
    // Below verify-ca the root is never handed on: the library would verify with it.
    auto req = connector(SslMode::Require, ca, std::nullopt, std::nullopt);
    ASSERT_TRUE(req.ok());
    EXPECT_FALSE((*req)->root_file);
    EXPECT_EQ((*req)->library_mode, "require");
    auto allow = connector(SslMode::Allow, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(allow.ok());
    // Unlike the client mode enum above, this is the name the library itself receives, so allow
    // has to arrive as "prefer" here too.
    EXPECT_EQ((*allow)->library_mode, "prefer");
    auto full = connector(SslMode::VerifyFull, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(full.ok()) << full.message();
    EXPECT_EQ((*full)->root_file, std::optional<std::string>(kSystemRootBundle));
    // More than ten roots shows that the bundle was really read and counted, not just named. The
    // computer running the test therefore needs a filled system bundle at that path.
    EXPECT_GT((*full)->root_count, 10u);
    auto ca_only = connector(SslMode::VerifyCa, " " + ca, std::nullopt, std::nullopt);
    // A given path is used as written (the blank makes it another file).
    EXPECT_FALSE(ca_only.ok());
}

}  // namespace
}  // namespace tazlo::db::tls
