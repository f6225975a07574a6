#include "connection/cloud_auth/cloud_auth.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "support/fixtures.h"

namespace tazlo::connection::cloud_auth {
namespace {

namespace fs = std::filesystem;
using model::PasswordSource;

// Built from the source directory given at compile time, so the tests find the tools from whatever
// folder they are started in.
const fs::path kTools = fs::path(TAZLO_SOURCE_DIR) / "tests" / "connection" / "tools";

// PATH with the stand-ins first, a log of their calls, and the answer they give.
class StandIns {
public:
    StandIns() {
        // Saved before PATH is replaced, for the destructor to put back. An unset PATH is kept as
        // empty text, because a std::string cannot be made from a null pointer.
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (kTools.string() + ":/usr/bin:/bin").c_str(), 1);
        log_ = dir_.path() / "calls";
        ::setenv("TAZLO_STANDIN_LOG", log_.c_str(), 1);
        // Sets all four answer variables, so a test that never calls answer() itself still has
        // defined values: no output and status 0.
        answer("");
        testing::set_time_limit(std::chrono::seconds(60));
        testing::set_cache_age(std::chrono::seconds(600));
    }
    // Runs also when a failed ASSERT returns early from a test, so shortened limits and the
    // changed environment do not reach the next test in the same process.
    ~StandIns() {
        ::setenv("PATH", old_path_.c_str(), 1);
        for (const char* v : {"TAZLO_STANDIN_LOG", "TAZLO_STANDIN_MODE", "TAZLO_STANDIN_OUT", "TAZLO_STANDIN_ERR",
                              "TAZLO_STANDIN_STATUS"})
            ::unsetenv(v);
        testing::set_time_limit(std::chrono::seconds(60));
        testing::set_cache_age(std::chrono::seconds(600));
    }
    // The values travel through the environment, which a child receives when it starts, so a call
    // here affects only tools started afterwards. The modes used below are answer, signal for a
    // run that ends by a signal, and silent for one that does not end.
    void answer(const std::string& out, const std::string& err = "", int status = 0, const char* mode = "answer") {
        ::setenv("TAZLO_STANDIN_MODE", mode, 1);
        ::setenv("TAZLO_STANDIN_OUT", out.c_str(), 1);
        ::setenv("TAZLO_STANDIN_ERR", err.c_str(), 1);
        ::setenv("TAZLO_STANDIN_STATUS", std::to_string(status).c_str(), 1);
    }
    // Every call so far: the program name and its arguments.
    std::vector<std::vector<std::string>> calls() const {
        std::vector<std::vector<std::string>> out;
        // Before the first call there is no log file; the stream then fails to open, the loop does
        // not run, and the result is an empty list.
        std::ifstream in(log_);
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> argv;
            std::string cur;
            for (char c : line) {
                // Arguments are divided by the unit separator 0x1F rather than a space, so an
                // argument such as "a b;$(touch /tmp/x)" comes back as one piece.
                if (c == '\x1f') {
                    argv.push_back(cur);
                    cur.clear();
                } else {
                    cur += c;
                }
            }
            // No separator follows the last argument, so it is added after the loop; this also
            // keeps a last argument that is empty.
            argv.push_back(cur);
            out.push_back(argv);
        }
        return out;
    }
    // Removing a file that does not exist is not an error for fs::remove, so this may be called
    // before a tool has run.
    void clear() { fs::remove(log_); }
    const fs::path& log() const { return log_; }
    const fs::path& dir() const { return dir_.path(); }

private:
    test::TempDir dir_;
    fs::path log_;
    std::string old_path_;
};

// The result is dereferenced without a check, so the JSON must be one the reader accepts. An
// unknown kind such as Vault passes here and is refused later by fetch.
PasswordSource source(const std::string& json) { return *model::read_password_source(Json::parse(json)); }

// The id matters most: it is what forget() takes to find a connection's kept results.
model::Connection profile(const std::string& id) {
    model::Connection c;
    c.id = id;
    c.name = id;
    c.type = "Basic";
    return c;
}

// The stand-ins receive exactly the argument vectors of the invocation table.
TEST(CloudAuth, ToolsReceiveTheirArgumentVectors) {
    StandIns tools;
    tools.answer("tok");
    using V = std::vector<std::string>;
    struct Case {
        const char* source;
        const char* user;
        // The complete vector with the program name first, so an extra, missing or reordered
        // argument fails. Settings are trimmed, as " secret/db/sales " shows, and one that holds
        // only spaces counts as absent: the profile "  " adds no --profile.
        V argv;
    };
    const Case cases[] = {
        {R"({"kind":"vault","secret":" secret/db/sales "})", "", V{"vault", "kv", "get", "-field=password", "secret/db/sales"}},
        {R"({"kind":"vault","secret":"kv/x","field":"pw","vault":"https://v:8200"})", "",
         V{"vault", "kv", "get", "-field=pw", "-address=https://v:8200", "kv/x"}},
        {R"({"kind":"aws-secret","secret":"arn:aws:sm:db"})", "",
         V{"aws", "secretsmanager", "get-secret-value", "--secret-id", "arn:aws:sm:db", "--query", "SecretString",
           "--output", "text"}},
        {R"({"kind":"aws-secret","secret":"s","region":"eu-west-1","profile":"prod"})", "",
         V{"aws", "secretsmanager", "get-secret-value", "--secret-id", "s", "--query", "SecretString", "--output",
           "text", "--region", "eu-west-1", "--profile", "prod"}},
        {R"({"kind":"aws-iam","region":"eu-west-1","profile":"  "})", "app",
         V{"aws", "rds", "generate-db-auth-token", "--hostname", "db.host", "--port", "6543", "--username", "app",
           "--region", "eu-west-1"}},
        {R"({"kind":"aws-iam","region":"us-east-2","profile":"dev"})", "app",
         V{"aws", "rds", "generate-db-auth-token", "--hostname", "db.host", "--port", "6543", "--username", "app",
           "--region", "us-east-2", "--profile", "dev"}},
        {R"({"kind":"gcp-secret","secret":"db-pass"})", "",
         V{"gcloud", "secrets", "versions", "access", "latest", "--secret=db-pass"}},
        {R"({"kind":"gcp-secret","secret":"db-pass","version":"7","project":"p1","profile":"cfg"})", "",
         V{"gcloud", "secrets", "versions", "access", "7", "--secret=db-pass", "--project=p1", "--configuration=cfg"}},
        {R"({"kind":"gcp-iam"})", "", V{"gcloud", "auth", "print-access-token"}},
        {R"({"kind":"gcp-iam","profile":"work"})", "", V{"gcloud", "auth", "print-access-token", "--configuration=work"}},
        {R"({"kind":"azure-entra"})", "",
         V{"az", "account", "get-access-token", "--resource-type", "oss-rdbms", "--query", "accessToken", "--output", "tsv"}},
        {R"({"kind":"azure-entra","tenant":"t-1"})", "",
         V{"az", "account", "get-access-token", "--resource-type", "oss-rdbms", "--query", "accessToken", "--output",
           "tsv", "--tenant", "t-1"}},
        {R"({"kind":"azure-keyvault","vault":"kv1","secret":"pg"})", "",
         V{"az", "keyvault", "secret", "show", "--vault-name", "kv1", "--name", "pg", "--query", "value", "--output", "tsv"}},
        // a value with shell syntax is one plain argument
        {R"j({"kind":"vault","secret":"a b;$(touch /tmp/x)"})j", "", V{"vault", "kv", "get", "-field=password", "a b;$(touch /tmp/x)"}},
    };
    for (const auto& c : cases) {
        // The log grows with each run, so it is emptied here to make the count of one below refer
        // to this case alone.
        tools.clear();
        // Each case gets the host and port, but only the aws-iam vectors contain them; 6543
        // differs from PostgreSQL's usual 5432, so a fixed default would show.
        auto r = fetch(source(c.source), "db.host", 6543, c.user);
        ASSERT_TRUE(r) << c.source << ": " << r.message();
        EXPECT_EQ(r->password, "tok");
        auto calls = tools.calls();
        ASSERT_EQ(calls.size(), 1u) << c.source;
        EXPECT_EQ(calls[0], c.argv) << c.source;
    }
}

// Settings that stop a fetch before any tool runs.
TEST(CloudAuth, MissingSettingsAndBadValues) {
    StandIns tools;
    struct Case {
        const char* source;
        const char* user;
        // One message is expected even where several settings are missing, which fixes the order
        // of the checks: aws-iam with neither user nor region asks for the user, and asks for the
        // region once a user is given. Kinds are compared with their case, so Vault is unknown
        // although vault is not.
        const char* error;
    };
    const Case cases[] = {
        {R"({"kind":"command","command":"  "})", "", "Enter the command whose output is the password (Connection Manager › Authentication)."},
        {R"({"kind":"vault"})", "", "Enter the secret's path, for example secret/databases/sales (Connection Manager › Authentication)."},
        {R"({"kind":"aws-secret","secret":""})", "", "Enter the secret's name or ARN (Connection Manager › Authentication)."},
        {R"({"kind":"aws-iam"})", "", "Enter the user name: the database user the IAM token is for."},
        {R"({"kind":"aws-iam"})", "app", "Enter the AWS region of the database, for example eu-west-1 (Connection Manager › Authentication)."},
        {R"({"kind":"gcp-secret"})", "", "Enter the secret's name (Connection Manager › Authentication)."},
        {R"({"kind":"azure-keyvault","secret":"s"})", "", "Enter the key vault's name (Connection Manager › Authentication)."},
        {R"({"kind":"azure-keyvault","vault":"v"})", "", "Enter the secret's name (Connection Manager › Authentication)."},
        {R"({"kind":"Vault","secret":"x"})", "", "Tazlo does not know the password source Vault: edit the connection (Authentication › Password from)."},
        {R"({"kind":"saved"})", "", "Tazlo does not know the password source saved: edit the connection (Authentication › Password from)."},
        // values that would read as options
        {R"({"kind":"vault","secret":"-address=https://evil"})", "",
         "The secret's path \"-address=https://evil\" begins with \"-\", so vault would take it for an option: correct it (Connection Manager › Authentication)."},
        {R"({"kind":"gcp-secret","secret":"s","version":"--impersonate-service-account=x"})", "",
         "The version \"--impersonate-service-account=x\" begins with \"-\", so gcloud would take it for an option: correct it (Connection Manager › Authentication)."},
        {R"({"kind":"aws-secret","secret":"--endpoint-url=http://x"})", "",
         "The secret's name \"--endpoint-url=http://x\" begins with \"-\", so aws would take it for an option: correct it (Connection Manager › Authentication)."},
        {R"({"kind":"aws-iam","region":"eu-west-1"})", "-u",
         "The user name \"-u\" begins with \"-\", so aws would take it for an option: correct it (Connection Manager › Authentication)."},
        {R"({"kind":"azure-keyvault","vault":"-v","secret":"s"})", "",
         "The key vault's name \"-v\" begins with \"-\", so az would take it for an option: correct it (Connection Manager › Authentication)."},
    };
    for (const auto& c : cases) {
        auto r = fetch(source(c.source), "h", 5432, c.user);
        ASSERT_FALSE(r) << c.source;
        EXPECT_EQ(r.message(), c.error);
    }
    // Checked once after the loop, since the log keeps every call: a single tool started by one of
    // the cases would show here.
    EXPECT_TRUE(tools.calls().empty()) << "no tool may run";
}

// What a tool prints becomes the password (and maybe the user).
TEST(CloudAuth, ReadingTheAnswer) {
    StandIns tools;
    struct Case {
        const char* source;
        std::string out;
        std::string password;  // or the failure
        // Set only when the secret is a JSON object that also names a user, under either username
        // or user.
        std::optional<std::string> user;
        bool fails;
    };
    // Line ends are cut from the end but spaces stay: "secret\r\n\r\n" gives "secret", while "
    // secret  " is kept whole. A JSON object is searched for the field, password if none is set,
    // and a value that is not text, like 5, counts as missing. Output that is not a JSON object,
    // such as {not json or [1], is itself the password.
    const Case cases[] = {
        {R"({"kind":"command","command":"printf 'secret\\r\\n\\r\\n'"})", "", "secret", std::nullopt, false},
        {R"({"kind":"command","command":"printf '  secret  '"})", "", "  secret  ", std::nullopt, false},
        {R"({"kind":"command","command":"echo '{\"password\":\"p\",\"username\":\"u\"}'"})", "", "p", "u", false},
        {R"({"kind":"command","command":"echo '{\"password\":\"p\",\"user\":\"u2\"}'"})", "", "p", "u2", false},
        {R"({"kind":"command","command":"echo '{\"password\":\"p\"}'","field":"pwd"})", "",
         "The secret is JSON without a \"pwd\" field: enter the field that holds the password (Authentication › Field).",
         std::nullopt, true},
        {R"({"kind":"command","command":"echo '{\"pwd\":5}'","field":"pwd"})", "",
         "The secret is JSON without a \"pwd\" field: enter the field that holds the password (Authentication › Field).",
         std::nullopt, true},
        {R"({"kind":"command","command":"echo '{not json'"})", "", "{not json", std::nullopt, false},
        {R"({"kind":"command","command":"echo '[1]'"})", "", "[1]", std::nullopt, false},
        {R"({"kind":"command","command":"printf '\\n\\n'"})", "", "The password source gave an empty password.", std::nullopt, true},
        {R"({"kind":"command","command":"printf '\\377\\376'"})", "", "The password source gave an empty password.", std::nullopt, true},
        // the stand-in tools: JSON secret with a field; vault always reads "password"
        {R"({"kind":"aws-secret","secret":"s","field":"pw"})", R"({"pw":"from-json","username":"dbu"})", "from-json", "dbu", false},
        {R"({"kind":"vault","secret":"s","field":"other"})", R"({"password":"vp","other":"no"})", "vp", std::nullopt, false},
        {R"({"kind":"gcp-iam"})", "ya29.token\n", "ya29.token", std::nullopt, false},
        {R"({"kind":"azure-entra"})", "", "The password source gave an empty password.", std::nullopt, true},
    };
    for (const auto& c : cases) {
        tools.answer(c.out);
        auto r = fetch(source(c.source), "h", 5432, "");
        // For a failing case the password column holds the expected message, so the two outcomes
        // are compared with different parts of the result.
        if (c.fails) {
            ASSERT_FALSE(r) << c.source;
            EXPECT_EQ(r.message(), c.password) << c.source;
        } else {
            ASSERT_TRUE(r) << c.source << ": " << r.message();
            EXPECT_EQ(r->password, c.password) << c.source;
            EXPECT_EQ(r->user, c.user) << c.source;
        }
    }
}

// Running (not gone, not a zombie left to an init that does not reap).
bool running(pid_t pid) {
    // Linux keeps one such file per process, with the state letter right after the name in
    // parentheses, so ") Z " marks a zombie. Once the process is gone the file cannot be opened,
    // the line stays empty, and the answer is false.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string s;
    std::getline(stat, s);
    return !s.empty() && s.find(") Z ") == std::string::npos;
}

// Failures of the run itself, wrapped with what ran and a hint.
TEST(CloudAuth, FailedRuns) {
    StandIns tools;
    const char* aws_hint = "Sign in to AWS first (aws configure, or aws sso login --profile …) and check the region and profile.";
    struct Case {
        const char* source;
        const char* mode;
        std::string err;
        int status;
        // The whole message: how the run ended, the error output if there is some, the command
        // line as it ran, and a hint for that kind of source. Error output of only blanks, as in
        // the aws-secret case, leaves out the colon and the text after it, and a run ended by a
        // signal says "it was stopped" in place of an exit code.
        std::string want;
    };
    const Case cases[] = {
        {R"({"kind":"command","command":"echo denied >&2; exit 3"})", "answer", "", 0,
         "Tazlo could not get the password: it failed (exit code 3): denied\n\nIt ran: echo denied >&2; exit 3\n\n"
         "Check that the command prints the password when you run it yourself."},
        {R"({"kind":"aws-secret","secret":"s"})", "answer", "  \n", 255,
         std::string("Tazlo could not get the password: it failed (exit code 255)\n\nIt ran: aws secretsmanager "
                     "get-secret-value --secret-id s --query SecretString --output text\n\n") + aws_hint},
        {R"({"kind":"vault","secret":"s"})", "signal", "", 0,
         "Tazlo could not get the password: it failed (it was stopped)\n\nIt ran: vault kv get -field=password s\n\n"
         "Sign in to Vault first (vault login) and check the address (or VAULT_ADDR) and the path."},
        {R"({"kind":"azure-entra","tenant":"t"})", "answer", "AADSTS: please run az login\n", 1,
         "Tazlo could not get the password: it failed (exit code 1): AADSTS: please run az login\n\nIt ran: az account "
         "get-access-token --resource-type oss-rdbms --query accessToken --output tsv --tenant t\n\n"
         "Sign in to Azure first (az login) and check the tenant and the key vault."},
    };
    for (const auto& c : cases) {
        tools.answer("", c.err, c.status, c.mode);
        auto r = fetch(source(c.source), "h", 5432, "");
        ASSERT_FALSE(r) << c.source;
        EXPECT_EQ(r.message(), c.want);
    }

    // A tool that never ends is killed with its whole group at the limit.
    testing::set_time_limit(std::chrono::seconds(1));
    tools.answer("", "", 0, "silent");
    auto r = fetch(source(R"({"kind":"gcp-iam"})"), "h", 5432, "");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message(),
              "Tazlo could not get the password: it did not end within 1 seconds\n\nIt ran: gcloud auth "
              "print-access-token\n\nSign in to Google Cloud first (gcloud auth login) and check the project and "
              "configuration.");
    std::ifstream in(tools.log().string() + ".child");
    pid_t grandchild = 0;
    in >> grandchild;
    // The id stays 0 if the file is missing or holds no number. Stopping here keeps the check
    // below from passing merely because no such process exists.
    ASSERT_GT(grandchild, 0);
    // A killed process does not vanish at the same moment, so this waits for up to 100 times 20
    // ms, two seconds in all, and leaves as soon as the child has ended.
    for (int i = 0; i < 100 && running(grandchild); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(running(grandchild)) << "the tool's own child must end with it";

    // A command shell the same way; the message names the command.
    auto cmd = fetch(source(R"({"kind":"command","command":"sleep 30"})"), "h", 5432, "");
    // The limit of one second still applies, well under the 30 seconds the command would take.
    ASSERT_FALSE(cmd);
    EXPECT_EQ(cmd.message(), "Tazlo could not get the password: it did not end within 1 seconds\n\nIt ran: sleep 30\n\n"
                             "Check that the command prints the password when you run it yourself.");
}

// Finding the tools: absolute PATH folders, executable regular files.
TEST(CloudAuth, FindingTheTool) {
    StandIns tools;
    test::ScopedHome home;
    // Holds an az that can be executed, so the only ground for passing it over is that its folder
    // is given as a relative path.
    fs::path rel = home.home() / "rel";
    fs::create_directories(rel);
    fs::path plain = home.home() / "plain";
    fs::create_directories(plain / "vault");  // a folder named like the tool
    fs::create_directories(home.home() / "bin");
    std::ofstream(plain / "az") << "#!/bin/sh\necho x\n";  // not executable
    std::ofstream(rel / "az") << "#!/bin/sh\necho x\n";
    fs::permissions(rel / "az", fs::perms::owner_all);
    fs::copy_file(kTools / "standin", home.home() / "bin" / "az");

    std::string cwd = fs::current_path();
    // From here the entry rel really leads to the executable az inside it; from another folder it
    // would lead nowhere and the test would prove nothing.
    fs::current_path(home.home());
    ::setenv("PATH", ("rel::" + plain.string()).c_str(), 1);
    // PATH now holds a relative folder, an empty entry and a folder whose az is not executable.
    // The expected match is in the bin folder under home, which PATH does not name, so the search
    // goes beyond PATH.
    auto found = find_tool("az");
    // Put back before the skip and the assertions, which can leave the test early and would
    // otherwise strand later tests in the temporary folder.
    fs::current_path(cwd);
    // An installed az would make the answer depend on the computer. The skip returns from the
    // test, so the vault checks below do not run there either.
    if (fs::exists("/usr/local/bin/az") || fs::exists("/usr/bin/az")) GTEST_SKIP() << "a real az is installed";
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, home.home() / "bin" / "az") << "relative, empty and non-executable entries are passed over";

    ::setenv("PATH", plain.string().c_str(), 1);
    // The same caution for vault, but as a condition, so that only these checks are left out where
    // a real one is installed.
    if (!fs::exists("/usr/local/bin/vault") && !fs::exists("/usr/bin/vault") && !fs::exists("/snap/bin/vault")) {
        EXPECT_FALSE(find_tool("vault").has_value()) << "a folder is not a tool";
        auto r = fetch(source(R"({"kind":"vault","secret":"s"})"), "h", 5432, "");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.message(),
                  "This connection gets its password through HashiCorp Vault's command-line tool (vault), which "
                  "Tazlo did not find on this computer. Install it (https://developer.hashicorp.com/vault/install), "
                  "sign in with it, and connect again.");
    }
}

// Kept results: one run per key within the age; host, port, user or the
// source make another key; forget drops the connection's results.
TEST(CloudAuth, KeptPasswords) {
    StandIns tools;
    tools.answer("first");
    // This source's command line contains neither host, port nor user, so the steps below differ
    // only in the key under which a result is kept, not in what is run.
    PasswordSource s = source(R"({"kind":"gcp-iam"})");
    auto a = profile("keep-a"), b = profile("keep-b");
    struct Step {
        const model::Connection* profile;
        PasswordSource source;
        const char* host;
        std::uint16_t port;
        const char* user;
        // The total number of runs since the start, not the runs of this step: an unchanged number
        // means the kept result was used. The second step stays at 1, then the changed host, port,
        // user, source and connection each add one up to 6, and the last step returns to the first
        // key and stays at 6, so the keys in between have not displaced it.
        std::size_t runs_after;
    };
    PasswordSource other = source(R"({"kind":"gcp-iam","profile":"x"})");
    const Step steps[] = {
        {&a, s, "h", 5432, "u", 1}, {&a, s, "h", 5432, "u", 1},  {&a, s, "h2", 5432, "u", 2},
        {&a, s, "h", 5433, "u", 3}, {&a, s, "h", 5432, "u2", 4}, {&a, other, "h", 5432, "u", 5},
        {&b, s, "h", 5432, "u", 6}, {&a, s, "h", 5432, "u", 6},
    };
    for (const auto& st : steps) {
        auto r = password_of(*st.profile, st.source, st.host, st.port, st.user);
        ASSERT_TRUE(r) << r.message();
        EXPECT_EQ(r->password, "first");
        EXPECT_EQ(tools.calls().size(), st.runs_after) << st.host << st.port << st.user;
    }
    // a failure is not kept
    tools.answer("", "no", 1);
    ASSERT_FALSE(password_of(a, s, "new-host", 5432, "u"));
    ASSERT_FALSE(password_of(a, s, "new-host", 5432, "u"));
    // Six runs from the steps plus one for each of the two failed attempts; had the first failure
    // been kept, this would be 7.
    EXPECT_EQ(tools.calls().size(), 8u);

    // Changing the answer before forget() lets the returned text tell a kept password from a new
    // run.
    tools.answer("second");
    forget("keep-a");
    EXPECT_EQ(password_of(b, s, "h", 5432, "u")->password, "first") << "other connections keep theirs";
    EXPECT_EQ(password_of(a, s, "h", 5432, "u")->password, "second");
    // Only the forgotten connection ran its tool again, which takes the count from 8 to 9.
    EXPECT_EQ(tools.calls().size(), 9u);
    // With an age of zero, even the entry stored a moment ago is too old to use.
    testing::set_cache_age(std::chrono::milliseconds(0));
    tools.answer("third");
    EXPECT_EQ(password_of(a, s, "h", 5432, "u")->password, "third") << "an old entry is fetched again";
}

}  // namespace
}  // namespace tazlo::connection::cloud_auth
