// Which tool runs for a password source, with which arguments.
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "connection/child/child.h"
#include "connection/cloud_auth/cloud_auth.h"
#include "lib/paths.h"

namespace tazlo::connection::cloud_auth {

namespace fs = std::filesystem;

// Blank and missing settings look the same to callers, which lets them apply value_or or report
// the setting as missing.
std::optional<std::string> text(const std::optional<std::string>& field) {
    if (!field) return std::nullopt;
    const std::string& s = *field;
    const char* ws = " \t\n\r\f\v";
    auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) return std::nullopt;
    auto e = s.find_last_not_of(ws);
    // Both ends are inclusive, hence the + 1: for "  ab " b is 2 and e is 3, which gives 2
    // characters.
    return s.substr(b, e - b + 1);
}

// Meant for messages, not for running: arguments are joined without quotes, so one that holds a
// blank can't be told from two.
std::string Invocation::text() const {
    if (shell_command) return *shell_command;
    std::string out = program;
    for (const auto& a : args) out += " " + a;
    return out;
}

namespace {

Error missing(const char* what) { return fail(fmt::format("Enter {} (Connection Manager › Authentication).", what)); }

// A value that stands alone as an argument must not read as an option.
Status not_an_option(const std::string& program, const char* what, const std::string& value) {
    // Needed only where the value is an argument of its own. In the "--flag=value" form it sits
    // behind the "=" and can't be read as an option.
    if (!value.empty() && value[0] == '-')
        return fail(fmt::format("The {} \"{}\" begins with \"-\", so {} would take it for an option: correct it "
                                "(Connection Manager › Authentication).",
                                what, value, program));
    return {};
}

}  // namespace

// Maps each kind to one command line and runs nothing itself. Required settings are tested first,
// and inv.program must be set before add_pair or add_optional_pair is called, because their error
// message names it.
Result<Invocation> invocation_of(const model::PasswordSource& s, std::string_view host, std::uint16_t port,
                                 std::string_view user) {
    Invocation inv;
    const std::string& kind = s.kind;
    // A blank or missing field adds nothing, which leaves the choice to the tool's own
    // configuration; " p1 " for --project becomes "--project=p1".
    auto add_joined = [&](const char* flag, const std::optional<std::string>& field) {
        if (auto v = text(field)) inv.args.push_back(fmt::format("{}={}", flag, *v));
    };
    // "--flag value" pairs: the value is its own argument.
    auto add_pair = [&](const char* flag, const char* what, const std::string& value) -> Status {
        // On a refused value this returns from the lambda before either argument is added; the
        // caller must pass the status on with TAZLO_CHECK.
        TAZLO_CHECK(not_an_option(inv.program, what, value));
        inv.args.push_back(flag);
        inv.args.push_back(value);
        return {};
    };
    auto add_optional_pair = [&](const char* flag, const char* what, const std::optional<std::string>& field) -> Status {
        if (auto v = text(field)) return add_pair(flag, what, *v);
        return {};
    };

    if (kind == "command") {
        auto command = text(s.command);
        if (!command) return missing("the command whose output is the password");
        // fetch and text() go by shell_command when it is set; program and args only describe the
        // same run in the other form.
        inv.shell_command = *command;
        inv.program = "sh";
        inv.args = {"-c", *command};
        return inv;
    }
    if (kind == "vault") {
        auto secret = text(s.secret);
        if (!secret) return missing("the secret's path, for example secret/databases/sales");
        inv.program = "vault";
        // With -field the tool prints just that field's value, so read_answer usually gets the
        // plain password and no JSON.
        inv.args = {"kv", "get", fmt::format("-field={}", text(s.field).value_or("password"))};
        add_joined("-address", s.vault);
        TAZLO_CHECK(not_an_option(inv.program, "secret's path", *secret));
        // The path comes last because Vault's tool expects its options before the positional
        // argument: vault kv get -field=password secret/databases/sales.
        inv.args.push_back(*secret);
        return inv;
    }
    if (kind == "aws-secret") {
        auto secret = text(s.secret);
        if (!secret) return missing("the secret's name or ARN");
        inv.program = "aws";
        inv.args = {"secretsmanager", "get-secret-value"};
        TAZLO_CHECK(add_pair("--secret-id", "secret's name", *secret));
        // The query and the text format strip the JSON envelope around the secret. The secret may
        // be JSON itself, and read_answer then picks the field out.
        for (const char* a : {"--query", "SecretString", "--output", "text"}) inv.args.push_back(a);
        TAZLO_CHECK(add_optional_pair("--region", "region", s.region));
        TAZLO_CHECK(add_optional_pair("--profile", "profile", s.profile));
        return inv;
    }
    if (kind == "aws-iam") {
        // The token is issued for one database user, so a blank login name can't work and is
        // refused before the tool is looked for.
        auto login = text(std::optional<std::string>(std::string(user)));
        if (!login) return fail("Enter the user name: the database user the IAM token is for.");
        auto region = text(s.region);
        // Required here but optional for "aws-secret": the token is signed for a region, and it
        // has to be the database's.
        if (!region) return missing("the AWS region of the database, for example eu-west-1");
        inv.program = "aws";
        inv.args = {"rds", "generate-db-auth-token"};
        TAZLO_CHECK(add_pair("--hostname", "host name", std::string(host)));
        inv.args.push_back("--port");
        // Host, port and user all go into the signed token, so a token for one server or login
        // does not serve another; the cache key holds the same three.
        inv.args.push_back(std::to_string(port));
        TAZLO_CHECK(add_pair("--username", "user name", *login));
        TAZLO_CHECK(add_pair("--region", "region", *region));
        TAZLO_CHECK(add_optional_pair("--profile", "profile", s.profile));
        return inv;
    }
    if (kind == "gcp-secret") {
        auto secret = text(s.secret);
        if (!secret) return missing("the secret's name");
        inv.program = "gcloud";
        std::string version = text(s.version).value_or("latest");
        // The version stands alone as an argument and needs the test; the secret is joined to its
        // flag and does not. Without a version the run is: gcloud secrets versions access latest
        // --secret=name.
        TAZLO_CHECK(not_an_option(inv.program, "version", version));
        inv.args = {"secrets", "versions", "access", version, fmt::format("--secret={}", *secret)};
        add_joined("--project", s.project);
        // The profile field holds a gcloud configuration name for the Google kinds and an AWS
        // profile for the Amazon ones.
        add_joined("--configuration", s.profile);
        return inv;
    }
    if (kind == "gcp-iam") {
        inv.program = "gcloud";
        // The access token itself serves as the password. No setting is required: without a
        // configuration name gcloud uses its active one.
        inv.args = {"auth", "print-access-token"};
        add_joined("--configuration", s.profile);
        return inv;
    }
    if (kind == "azure-entra") {
        inv.program = "az";
        // The resource type asks for a token for Azure's open-source database services, and tsv
        // prints it without the quotes that JSON output would add.
        inv.args = {"account", "get-access-token", "--resource-type", "oss-rdbms", "--query", "accessToken",
                    "--output", "tsv"};
        TAZLO_CHECK(add_optional_pair("--tenant", "tenant", s.tenant));
        return inv;
    }
    if (kind == "azure-keyvault") {
        // Here the field is the key vault's name, whereas for "vault" it is the server's address.
        auto vault = text(s.vault);
        if (!vault) return missing("the key vault's name");
        auto secret = text(s.secret);
        if (!secret) return missing("the secret's name");
        inv.program = "az";
        inv.args = {"keyvault", "secret", "show"};
        TAZLO_CHECK(add_pair("--vault-name", "key vault's name", *vault));
        TAZLO_CHECK(add_pair("--name", "secret's name", *secret));
        // Prints the bare secret value instead of the JSON object that describes it.
        for (const char* a : {"--query", "value", "--output", "tsv"}) inv.args.push_back(a);
        return inv;
    }
    return fail(fmt::format(
        "Tazlo does not know the password source {}: edit the connection (Authentication › Password from).", kind));
}

std::optional<fs::path> find_tool(std::string_view program) {
    std::vector<fs::path> extra;
    // The order of `extra` matters: it is handed on as the list of further folders, system ones
    // first. The home folders are added only when a home folder is known.
    for (const char* f : {"/usr/local/bin", "/usr/bin", "/snap/bin", "/opt/homebrew/bin"}) extra.emplace_back(f);
    if (auto home = lib::paths::home_dir()) {
        extra.push_back(*home / ".local" / "bin");
        extra.push_back(*home / "google-cloud-sdk" / "bin");
        extra.push_back(*home / "bin");
    }
    return child::find_program(program, extra);
}

}  // namespace tazlo::connection::cloud_auth
