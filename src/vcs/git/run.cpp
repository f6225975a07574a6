// Starting git and reading what it said.
#include <signal.h>
#include <string.h>

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "connection/child/child.h"
#include "connection/commands/query.h"
#include "lib/paths.h"
#include "vcs/git/git.h"

namespace tazlo::vcs::git {

namespace {

// Two minutes, used while no positive limit has been set.
constexpr std::chrono::milliseconds kDefaultLimit{120000};
// Zero stands for no limit set. It is atomic because the limit may be set on one thread while
// another starts git.
std::atomic<long long> g_limit_ms{0};

// The commands that only read: no program named in the repository's own
// config runs for them (file-system monitor, pager, hooks, signature checks).
bool reads_only(const std::vector<std::string>& args) {
    // The first argument alone is compared, so a command qualifies when its subcommand comes
    // first. A list that opens with a global option, as in commit(), does not match and runs with
    // the repository's hooks in force.
    if (args.empty()) return false;
    const std::string& op = args.front();
    return op == "rev-parse" || op == "status" || op == "log" || op == "show";
}

// Those that read file contents: a clean filter, a text conversion or an
// external diff could run for them.
bool reads_contents(const std::vector<std::string>& args) {
    return !args.empty() && (args.front() == "status" || args.front() == "log" || args.front() == "show");
}

// Every filter and diff driver the folder's config defines, each command
// set empty (git then runs none) and no filter required. Passed through
// the environment: a driver's name may hold "=", which "-c" cannot carry.
Result<std::vector<std::pair<std::string, std::string>>> drivers_disabled(const std::optional<std::string>& executable,
                                                                        const std::string& folder) {
    // This call goes through git() again. "config" is not among the commands reads_contents names,
    // so the inner call does not come back here and the recursion ends after one step.
    TAZLO_TRY(Ran listed, git(executable, folder, {"config", "--null", "--name-only", "--get-regexp",
                                                   "^(filter|diff)\\..*\\.(clean|smudge|process|required|textconv|command)$"}));
    std::vector<std::pair<std::string, std::string>> keys;
    // Git config exits with 1 when no key matches. That run, like another unsuccessful one, leaves
    // the list empty.
    std::string_view names = listed.ok() ? std::string_view(listed.out) : std::string_view();
    while (!names.empty()) {
        auto nul = names.find('\0');
        std::string_view name = names.substr(0, nul);
        names = nul == std::string_view::npos ? std::string_view() : names.substr(nul + 1);
        if (name.empty()) continue;
        const bool required = name.ends_with(".required");
        // "required" is a boolean and gets "false"; the other keys hold commands and get an empty
        // value.
        keys.emplace_back(std::string(name), required ? "false" : "");
    }
    std::vector<std::pair<std::string, std::string>> env;
    // Git reads this count and then the numbered pairs from 0. With filter.x.clean and
    // filter.x.required the count is 2, KEY_0 has an empty value and KEY_1 has "false". The count
    // must equal the number of pairs, as git reports an error for a missing one.
    env.emplace_back("GIT_CONFIG_COUNT", std::to_string(keys.size()));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        env.emplace_back(fmt::format("GIT_CONFIG_KEY_{}", i), keys[i].first);
        env.emplace_back(fmt::format("GIT_CONFIG_VALUE_{}", i), keys[i].second);
    }
    return env;
}

// A variable that is set but empty counts as not set.
bool set_in_environment(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// Words the end of a run for checked(). An exit code of 128 gives "exit status: 128", and signal 9
// gives "signal: 9 (SIGKILL)". sigabbrev_np returns null for a number it does not know, and then
// the number stands alone.
std::string status_text(const Ran& r) {
    if (r.exit_code) return fmt::format("exit status: {}", *r.exit_code);
    if (r.signal) {
        const char* abbrev = ::sigabbrev_np(*r.signal);
        return abbrev ? fmt::format("signal: {} (SIG{})", *r.signal, abbrev) : fmt::format("signal: {}", *r.signal);
    }
    return "unknown status";
}

}  // namespace

// Zero and negative limits both mean the default.
std::chrono::milliseconds time_limit() {
    long long v = g_limit_ms.load();
    return v > 0 ? std::chrono::milliseconds(v) : kDefaultLimit;
}

// git() reads the limit once as it prepares a run, so a new value applies to later runs and not to
// one under way.
void set_time_limit(std::chrono::milliseconds limit) { g_limit_ms = limit.count(); }

// Runs git in the folder and hands back its output and how it ended. A non-zero exit is not an
// error at this level: callers look at ok() or pass the result to checked(). Errors here are a git
// that cannot start or run, a timeout, a NUL in an argument, or a failure while listing the
// drivers.
Result<Ran> git(const std::optional<std::string>& executable, const std::string& folder,
                const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env) {
    // A setting of blanks counts as no setting, and "git" is then looked up by name.
    const bool configured = executable && !db::query::trim(*executable).empty();
    const std::string program = configured ? *executable : "git";
    auto cannot_start = [&](const std::string& why) {
        return fail(fmt::format(
            "Git could not be started ({}): {}. Install Git or set its path in Preferences › Version Control.",
            program, why));
    };
    std::vector<std::string> argv;
    // A name with a slash is taken as a path and used as given. If it does not exist, that shows
    // when the run fails to start.
    if (program.find('/') != std::string::npos) {
        argv.push_back(program);
    } else {
        auto found = connection::child::find_program(program);
        if (!found) return cannot_start(connection::child::os_error(ENOENT));
        argv.push_back(found->string());
    }
    // -C, -c and --no-pager are global options and must come before the subcommand, so the
    // caller's arguments are added last. For a log the order is program, -C folder, the -c
    // settings, --no-pager, log and its options.
    argv.insert(argv.end(), {"-C", folder});
    if (reads_only(args))
        argv.insert(argv.end(), {"-c", "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null", "-c",
                                 "log.showSignature=false", "--no-pager"});
    argv.insert(argv.end(), args.begin(), args.end());
    // Program arguments are C strings, so a NUL would silently cut one short and git would act on
    // another path or message.
    for (const auto& a : argv)
        if (lib::paths::has_nul(a)) return fail("Git cannot be given a path or text that holds a NUL character.");

    connection::child::RunOptions o;
    o.capture_stdout = o.capture_stderr = true;
    o.stdout_limit = o.stderr_limit = std::numeric_limits<std::size_t>::max();
    o.time_limit = time_limit();
    o.new_session = true;
    o.lossy_text = true;
    // Git fails rather than ask for a user name or password on a terminal, and its messages, which
    // callers pass on as errors, come untranslated.
    o.env = {{"GIT_TERMINAL_PROMPT", "0"}, {"LC_ALL", "C"}};
    if (reads_contents(args)) {
        // This starts a second git process before the real one, each with its own time limit. If
        // it returns an error, the command itself is not run.
        TAZLO_TRY(auto disabled, drivers_disabled(executable, folder));
        o.env.insert(o.env.end(), disabled.begin(), disabled.end());
    }
    o.env.insert(o.env.end(), env.begin(), env.end());
    connection::child::RunFailure failure;
    auto done = connection::child::run(argv, o, &failure);
    if (!done) {
        // A failure to start gets the hint about installing git or setting its path; other
        // failures keep their own message.
        if (failure.start) return cannot_start(done.message());
        return fail(fmt::format("Git could not be run ({}): {}", program, done.message()));
    }
    if (done->timed_out)
        return fail(fmt::format("Git did not finish within {} seconds and was stopped ({} {}).",
                                o.time_limit.count() / 1000.0, program, args.empty() ? "" : args.front()));
    return Ran{done->exit_code, done->signal, std::move(done->out), std::move(done->err)};
}

// Reduces a run to its output or an error. Output is returned untrimmed, because the parsers
// depend on its separators. On failure git's own error text is used, and the exit status or signal
// stands in when that text is blank.
Result<std::string> checked(Result<Ran> ran) {
    if (!ran) return std::move(ran).error();
    if (ran->ok()) return std::move(ran->out);
    std::string err = db::query::trim(ran->err);
    if (!err.empty()) return fail(err);
    return fail("git exited with " + status_text(*ran));
}

// Pull and push may reach a remote over ssh: it must never wait for a
// passphrase or a host-key answer, unless the user chose an ssh command.
Result<std::string> sync(const std::string& root, const std::string& action,
                         const std::optional<std::string>& executable) {
    std::vector<std::string> args;
    // With --ff-only a pull stops when the local and remote branches have diverged, instead of
    // starting a merge.
    if (action == "pull") args = {"pull", "--ff-only"};
    else if (action == "push") args = {"push"};
    else return fail("Unknown action: " + action);
    std::vector<std::pair<std::string, std::string>> env;
    // GIT_SSH_COMMAND overrides core.sshCommand and GIT_SSH, so setting it unasked would displace
    // the user's choice. All three are looked at first, the config last because that takes a git
    // run.
    if (!set_in_environment("GIT_SSH_COMMAND") && !set_in_environment("GIT_SSH")) {
        TAZLO_TRY(Ran configured, git(executable, root, {"config", "--get", "core.sshCommand"}));
        // Git config exits with 1 when the key is missing, which here means that no command was
        // chosen.
        if (!configured.ok() || db::query::trim(configured.out).empty())
            env.emplace_back("GIT_SSH_COMMAND", "ssh -o BatchMode=yes");
    }
    TAZLO_TRY(Ran ran, git(executable, root, args, env));
    // Git push writes its report to the error stream even when it succeeds, so both streams make
    // up the answer.
    std::string text = db::query::trim(ran.out + ran.err);
    if (!ran.ok()) return fail(text);
    return text;
}

}  // namespace tazlo::vcs::git
