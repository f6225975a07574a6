#include "connection/programs/programs.h"

#include <fmt/format.h>

#include <atomic>
#include <map>
#include <mutex>

#include "connection/child/child.h"

namespace tazlo::connection::programs {

namespace {

std::atomic<long long> g_limit_ms{60000};

std::string trim(std::string_view s) {
    const char* ws = " \t\n\r\f\v";
    auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return "";
    auto e = s.find_last_not_of(ws);
    return std::string(s.substr(b, e - b + 1));
}

std::mutex& after_mutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, std::string, std::less<>>& after_programs() {
    static std::map<std::string, std::string, std::less<>> m;
    return m;
}

Error failed(const std::string& reason, const std::string& program) {
    return fail(fmt::format("The program this connection runs before connecting {}:\n{}\n\n(Connection Manager › On connect.)",
                            reason, program));
}

}  // namespace

namespace testing {
void set_time_limit(std::chrono::milliseconds limit) { g_limit_ms = limit.count(); }
}  // namespace testing

Status before_connect(const model::Connection& profile) {
    {
        std::string after = trim(profile.after_disconnect.value_or(""));
        std::lock_guard lock(after_mutex());
        if (after.empty()) after_programs().erase(profile.id);
        else after_programs()[profile.id] = after;
    }
    std::string program = trim(profile.before_connect.value_or(""));
    if (program.empty()) return {};
    std::vector<std::string> argv = {"/bin/sh", "-c", program};

    if (!profile.before_connect_wait.value_or(false)) {
        auto st = child::start_detached(argv);
        if (!st) return failed(fmt::format("could not start ({})", st.message()), program);
        return {};
    }
    child::RunOptions o;
    o.capture_stderr = true;
    o.stderr_limit = 64 << 10;
    o.time_limit = std::chrono::milliseconds(g_limit_ms.load());
    o.poll = std::chrono::milliseconds(100);
    child::RunFailure why;
    auto done = child::run(argv, o, &why);
    if (!done) {
        if (why.start) return failed(fmt::format("could not start ({})", done.message()), program);
        return failed(done.message(), program);
    }
    if (done->timed_out)
        return failed(fmt::format("did not end within {} seconds (untick \"Wait for it to end\" for a program that "
                                  "keeps running)",
                                  o.time_limit.count() / 1000),
                      program);
    if (done->exit_code == 0) return {};
    std::string status = done->exit_code ? fmt::format("exit code {}", *done->exit_code) : "it was stopped";
    std::string err = trim(done->err);
    if (err.empty()) return failed(fmt::format("failed ({})", status), program);
    return failed(fmt::format("failed ({}): {}", status, err), program);
}

void after_disconnect(std::string_view connection_id) {
    std::string program;
    {
        std::lock_guard lock(after_mutex());
        auto it = after_programs().find(connection_id);
        if (it == after_programs().end()) return;
        program = std::move(it->second);
        after_programs().erase(it);
    }
    (void)child::start_detached({"/bin/sh", "-c", program});
}

}  // namespace tazlo::connection::programs
