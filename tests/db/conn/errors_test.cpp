/*
 * Pins the exact wording that users see when a connection fails, and the quoting of names and
 * values put into SQL. No server is needed: the two helpers build error values by hand, either
 * with a server report and its SQLSTATE or with bare client text. Most tests walk a table of
 * inputs and expected results. The hint test also calls describe_error for its expected text, so a
 * change to that function's format reaches two tests here.
 */
#include <gtest/gtest.h>

#include "db/conn/conn.h"

namespace tazlo::db::conn {
namespace {

// The message goes both into the error's own text and into the server report. Severity is FATAL
// unless the test overwrites it, and the four optional parts start out absent, so describe_error
// prints no line for them.
ClientError server_error(std::string state, std::string message) {
    ClientError e;
    e.kind = ClientError::Kind::Server;
    e.text = message;
    e.server = ServerError{"FATAL", message, state, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    return e;
}

// Leaves kind at its default and carries no server report, so the functions under test have only
// the wording to go by.
ClientError text_error(std::string text) {
    ClientError e;
    e.text = std::move(text);
    return e;
}

TEST(DescribeError, ServerAndClientErrors) {
    ClientError full = server_error("42P01", "relation \"x\" does not exist");
    full.server->severity = "ERROR";
    full.server->detail = "d";
    full.server->hint = "h";
    full.server->context = "c";
    // The position is set but does not appear in the expected text: describe_error leaves it out.
    full.server->position = 15;
    EXPECT_EQ(describe_error(full),
              "ERROR: relation \"x\" does not exist\nDETAIL: d\nHINT: h\nCONTEXT: c\nSQLSTATE: 42P01");
    EXPECT_EQ(describe_error(server_error("57014", "canceling statement due to user request")),
              "FATAL: canceling statement due to user request\nSQLSTATE: 57014");
    ClientError chain = text_error("error connecting");
    // The second cause repeats the head text and is dropped, so three causes add only two parts to
    // the line.
    chain.causes = {"tls handshake", "error connecting", "certificate expired"};
    EXPECT_EQ(describe_error(chain), "error connecting: tls handshake: certificate expired");
}

// SQLSTATE class 57 cannot be matched as a whole: 57P01 to 57P03 mean the session is gone, while
// 57014 cancels one statement and leaves the session usable. The Closed case has no SQLSTATE and
// is recognised by its kind.
TEST(DescribeError, LostSessions) {
    ClientError closed = text_error("server closed the connection unexpectedly");
    closed.kind = ClientError::Kind::Closed;
    struct Case {
        ClientError e;
        bool lost;
    };
    const Case cases[] = {
        {closed, true},
        {server_error("08006", "x"), true},
        {server_error("08P01", "x"), true},
        {server_error("57P01", "terminating connection due to administrator command"), true},
        {server_error("57P02", "x"), true},
        {server_error("57P03", "x"), true},
        {server_error("57014", "x"), false},
        {server_error("42601", "x"), false},
        {text_error("timeout expired"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_connection_lost(c.e), c.lost) << describe_error(c.e);
}

TEST(ExplainConnectError, HintsForTheClientsWording) {
    Target plain;
    Target verify;
    // Only the SSL mode differs between the two targets. The same text, "certificate verify
    // failed", gives the certificate hint with VerifyFull and the general secure-connection hint
    // with the plain target.
    verify.ssl_mode = tls::SslMode::VerifyFull;
    const std::string wrong = "The user name or password is wrong.";
    const std::string cert_verify =
        "The server's certificate could not be verified: choose the root certificate file of its certificate "
        "authority, or use the SSL mode require (encrypted, not verified).";
    struct Case {
        ClientError e;
        const Target* target;
        std::string hint;  // "" = none
    };
    // Some rows are recognised by SQLSTATE, with a message that says nothing ("3D000", "x"),
    // others by wording alone. The missing role stays without a hint although its text is built
    // like that of the missing database, so matching on "does not exist" alone would break it.
    const Case cases[] = {
        {server_error("28P01", "auth"), &plain, wrong},
        {server_error("28000", "password authentication failed for user \"a\""), &plain, wrong},
        {text_error("connection to server at \"127.0.0.1\", port 5 failed: FATAL:  password authentication failed "
                    "for user \"postgres\""),
         &plain, wrong},
        {text_error("fe_sendauth: no password supplied"), &plain,
         "The server asks for a password: enter it (or add the login to your .pgpass file)."},
        {server_error("3D000", "x"), &plain, "That database does not exist on the server: check its name (Database)."},
        {text_error("connection to server at \"h\", port 5 failed: FATAL:  database \"nosuch\" does not exist"),
         &plain, "That database does not exist on the server: check its name (Database)."},
        {text_error("FATAL:  role \"nosuch\" does not exist"), &plain, ""},
        {text_error("FATAL:  no pg_hba.conf entry for host \"127.0.0.1\""), &plain,
         "The server does not accept this login from this computer: its administrator adds a line for it to "
         "pg_hba.conf (or choose an SSL mode the line accepts)."},
        {text_error("connection to server at \"127.0.0.1\", port 1 failed: Connection refused\n\tIs the server "
                    "running on that host and accepting TCP/IP connections?"),
         &plain,
         "Nothing answers on that host and port: check them, that the server runs and listens there "
         "(listen_addresses), and that no firewall is in the way."},
        {text_error("timeout expired"), &plain,
         "The server did not answer in time: check the host name, the port and the network (VPN, firewall)."},
        {text_error("SSL error: certificate verify failed"), &verify, cert_verify},
        {text_error("server certificate for \"localhost\" does not match host name \"wrong\""), &verify,
         cert_verify},
        {text_error("SSL error: certificate verify failed"), &plain,
         "The secure connection failed: check the SSL mode the server expects."},
        {text_error("could not translate host name \"nohost.invalid\" to address: Name or service not known"),
         &plain, "The host name is unknown: check it (and your DNS or VPN)."},
        {text_error("something else entirely"), &plain, ""},
    };
    for (const auto& c : cases) {
        std::string got = explain_connect_error(c.e, *c.target);
        std::string details = describe_error(c.e);
        // Without a hint the description comes back unchanged, with no "Details:" heading.
        if (c.hint.empty()) EXPECT_EQ(got, details);
        else EXPECT_EQ(got, c.hint + "\n\nDetails: " + details);
    }
}

// Outer blanks are trimmed first. A name stays bare if it has only lower-case ASCII letters,
// digits, underscores and dollar signs and does not start with a digit. Input that is already
// properly quoted is kept, so quoting twice does no harm. Anything else is wrapped and its inner
// quotes doubled: a"b becomes "a""b".
TEST(Identifiers, QuotedWhenNeeded) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"orders", "orders"},
        {"  _tmp$1  ", "_tmp$1"},
        {"Orders", "\"Orders\""},
        {"order lines", "\"order lines\""},
        {"1st", "\"1st\""},
        {"a\"b", "\"a\"\"b\""},
        {"\"Mixed Case\"", "\"Mixed Case\""},
        {"\"with \"\"inner\"\" quotes\"", "\"with \"\"inner\"\" quotes\""},
        // Quoted, but with a lone inner quote: quoted again so nothing can follow it.
        {"\"a\" or 1=1 --\"", "\"\"\"a\"\" or 1=1 --\"\"\""},
        {"\"x\"y\"", "\"\"\"x\"\"y\"\"\""},
        {"\"\"", "\"\"\"\"\"\""},
        {"", "\"\""},
        {"é", "\"é\""},
    };
    for (const auto& c : cases) EXPECT_EQ(identifier_of(c.in), c.out) << c.in;
}

// A backslash means different things depending on standard_conforming_strings, so a value holding
// one is written in the E'' form with the backslash doubled, which reads the same either way. The
// space before the E keeps it from joining a word in front of it. Values without a backslash need
// only their single quotes doubled.
TEST(Literals, ReadTheSameUnderEitherStringSetting) {
    EXPECT_EQ(literal_of("plain"), "'plain'");
    EXPECT_EQ(literal_of("it's"), "'it''s'");
    EXPECT_EQ(literal_of("a\\b'c"), " E'a\\\\b''c'");
    EXPECT_EQ(literal_of(""), "''");
}

}  // namespace
}  // namespace tazlo::db::conn
