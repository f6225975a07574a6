// Running the tool, reading its answer, and the kept results.
#include <fmt/format.h>

#include <atomic>
#include <map>
#include <mutex>

#include "connection/child/child.h"
#include "connection/cloud_auth/cloud_auth.h"

namespace tazlo::connection::cloud_auth {

namespace {

// Byte limits handed to child::run for each run: 1 << 20 is 1,048,576 for the answer, 64 << 10 is
// 65,536 for the error text.
constexpr std::size_t kStdoutLimit = 1 << 20;
constexpr std::size_t kStderrLimit = 64 << 10;

// Both in milliseconds, and atomic because a setter below may run while worker threads read them.
std::atomic<long long> g_time_limit_ms{60000};
std::atomic<long long> g_cache_age_ms{600000};

struct Tool {
    const char* program;
    const char* label;
    const char* install;
};

// Each program name that invocation_of sets for a run without a shell needs a row here, since
// fetch words its not-found message from the matching row.
const Tool kTools[] = {
    {"az", "the Azure CLI", "https://learn.microsoft.com/cli/azure/install-azure-cli"},
    {"gcloud", "the Google Cloud CLI", "https://cloud.google.com/sdk/docs/install"},
    {"aws", "the AWS CLI", "https://aws.amazon.com/cli/"},
    {"vault", "HashiCorp Vault's command-line tool", "https://developer.hashicorp.com/vault/install"},
};

// fetch asks for a hint only after invocation_of has accepted the kind, so the last text is the
// one for "command".
const char* hint_of(const std::string& kind) {
    if (kind == "vault") return "Sign in to Vault first (vault login) and check the address (or VAULT_ADDR) and the path.";
    if (kind == "aws-secret" || kind == "aws-iam")
        return "Sign in to AWS first (aws configure, or aws sso login --profile …) and check the region and profile.";
    if (kind == "gcp-secret" || kind == "gcp-iam")
        return "Sign in to Google Cloud first (gcloud auth login) and check the project and configuration.";
    if (kind == "azure-entra" || kind == "azure-keyvault")
        return "Sign in to Azure first (az login) and check the tenant and the key vault.";
    return "Check that the command prints the password when you run it yourself.";
}

std::string trimmed(const std::string& s) {
    return text(std::optional<std::string>(s)).value_or("");
}

// The time comes from the steady clock, so a change of the system's date neither ages nor revives
// an entry.
struct Kept {
    Fetched value;
    std::chrono::steady_clock::time_point at;
};

// Guards kept(): hold it for each look-up, insert and erase, but not while a tool runs.
std::mutex& kept_mutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, Kept>& kept() {
    static std::map<std::string, Kept> k;
    return k;
}

// The id comes first and ends in a NUL, which is what forget matches. The NULs also keep
// neighbours apart: host "a1" with port 5 and host "a" with port 15 would otherwise both read
// "a15". The source goes in as to_compact writes it, so an edited setting there misses the old
// entry.
std::string key_of(const model::Connection& profile, const model::PasswordSource& source, std::string_view host,
                   std::uint16_t port, std::string_view user) {
    std::string key = profile.id;
    key += '\0';
    key += model::to_compact(source);
    key += '\0';
    key += host;
    key += '\0';
    key += std::to_string(port);
    key += '\0';
    key += user;
    return key;
}

}  // namespace

namespace testing {
void set_time_limit(std::chrono::milliseconds limit) { g_time_limit_ms = limit.count(); }
// password_of reads the age on each call, so a new value also governs entries already kept; 0
// makes each look-up miss.
void set_cache_age(std::chrono::milliseconds age) { g_cache_age_ms = age.count(); }
}  // namespace testing

// Only trailing line breaks come off, because other blanks may belong to a plain password: "pw
// \r\n" becomes "pw ".
Result<Fetched> read_answer(const model::PasswordSource& source, std::string out) {
    while (!out.empty() && (out.back() == '\r' || out.back() == '\n')) out.pop_back();
    // This copy only decides whether the answer looks like JSON; the password itself is taken from
    // `out`, blanks included.
    std::string t = trimmed(out);
    if (!t.empty() && t.front() == '{') {
        Json j;
        try {
            j = Json::parse(out);
        } catch (const nlohmann::json::exception&) {
            // A password may itself begin with "{": text that does not parse becomes a null value
            // here and goes on as a plain password.
            j = Json();
        }
        if (j.is_object()) {
            // For vault the field was already spent in the -field argument, so a JSON answer is
            // searched for "password" instead.
            std::string key = source.kind == "vault" ? "password" : text(source.field).value_or("password");
            auto it = j.find(key);
            if (it == j.end() || !it->is_string())
                return fail(fmt::format("The secret is JSON without a \"{}\" field: enter the field that holds the "
                                        "password (Authentication › Field).",
                                        key));
            Fetched f{it->get<std::string>(), std::nullopt};
            // "username" wins over "user"; one that is not a string is passed over, and with
            // neither the user stays absent.
            if (auto u = j.find("username"); u != j.end() && u->is_string()) f.user = u->get<std::string>();
            else if (auto u2 = j.find("user"); u2 != j.end() && u2->is_string()) f.user = u2->get<std::string>();
            return f;
        }
    }
    if (out.empty()) return fail("The password source gave an empty password.");
    return Fetched{out, std::nullopt};
}

Result<Fetched> fetch(const model::PasswordSource& source, std::string_view host, std::uint16_t port,
                      std::string_view user) {
    // A missing setting returns here with its own message, before anything runs and without the
    // text that wrap adds.
    TAZLO_TRY(Invocation inv, invocation_of(source, host, port, user));
    std::vector<std::string> argv;
    if (inv.shell_command) {
        // The user's own command text: the one place a shell runs.
        argv = {"/bin/sh", "-c", *inv.shell_command};
    } else {
        auto path = find_tool(inv.program);
        if (!path) {
            const Tool* tool = nullptr;
            for (const auto& t : kTools)
                if (inv.program == t.program) tool = &t;
            return fail(fmt::format("This connection gets its password through {} ({}), which Tazlo did not find on "
                                    "this computer. Install it ({}), sign in with it, and connect again.",
                                    tool->label, tool->program, tool->install));
        }
        argv.push_back(path->string());
        argv.insert(argv.end(), inv.args.begin(), inv.args.end());
    }
    child::RunOptions options;
    options.capture_stdout = true;
    options.stdout_limit = kStdoutLimit;
    options.capture_stderr = true;
    options.stderr_limit = kStderrLimit;
    options.time_limit = std::chrono::milliseconds(g_time_limit_ms.load());
    options.poll = std::chrono::milliseconds(50);

    // Failures of the run itself go through here; inv.text() shows the short program name, though
    // argv holds the full path.
    auto wrap = [&](const std::string& reason) {
        return fail(fmt::format("Tazlo could not get the password: {}\n\nIt ran: {}\n\n{}", reason, inv.text(),
                                hint_of(source.kind)));
    };
    child::RunFailure failure;
    auto done = child::run(argv, options, &failure);
    if (!done) {
        if (failure.start) return wrap(fmt::format("it could not start ({})", done.message()));
        return wrap(done.message());
    }
    // Tested before the exit status, so that a run ended by the limit is reported as such. 60000 /
    // 1000 gives 60; fractions of a second are cut.
    if (done->timed_out)
        return wrap(fmt::format("it did not end within {} seconds", options.time_limit.count() / 1000));
    // An empty optional also differs from 0, so a run without an exit code counts as failed and
    // reads "it was stopped".
    if (done->exit_code != 0) {
        std::string status = done->exit_code ? fmt::format("exit code {}", *done->exit_code) : "it was stopped";
        std::string err = trimmed(done->err);
        if (err.empty()) return wrap(fmt::format("it failed ({})", status));
        return wrap(fmt::format("it failed ({}): {}", status, err));
    }
    return read_answer(source, std::move(done->out));
}

Result<Fetched> password_of(const model::Connection& profile, const model::PasswordSource& source,
                            std::string_view host, std::uint16_t port, std::string_view user) {
    std::string key = key_of(profile, source, host, port, user);
    auto age = std::chrono::milliseconds(g_cache_age_ms.load());
    {
        std::lock_guard lock(kept_mutex());
        auto it = kept().find(key);
        // The entry is copied out under the lock. With the default age it still serves at 599,999
        // ms and is fetched anew from 600,000 ms on.
        if (it != kept().end() && std::chrono::steady_clock::now() - it->second.at < age) return it->second.value;
    }
    // No lock while the tool runs; two fetches for one key both run.
    TAZLO_TRY(Fetched f, fetch(source, host, port, user));
    std::lock_guard lock(kept_mutex());
    // Stamped after the tool has ended, so its running time does not shorten the entry's life. A
    // failed fetch returned earlier and stores nothing.
    kept()[key] = Kept{f, std::chrono::steady_clock::now()};
    return f;
}

void forget(std::string_view connection_id) {
    std::string prefix(connection_id);
    // Without the closing NUL, forgetting "db1" would also drop the entries of "db10".
    prefix += '\0';
    std::lock_guard lock(kept_mutex());
    for (auto it = kept().begin(); it != kept().end();) {
        if (it->first.compare(0, prefix.size(), prefix) == 0) it = kept().erase(it);
        else ++it;
    }
}

}  // namespace tazlo::connection::cloud_auth
