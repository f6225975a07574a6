// tazlo-community: the command-line modes, else the desktop application.
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <signal.h>

#include "ai/engine/engine.h"
#include "app/app.h"
#include "app_context/context.h"
#include "debugger/debugger.h"
#include "lib/leftovers.h"
#include "lib/paths.h"
#include "lib/startup.h"
#include "shell/shell.h"

namespace {

using tazlo::app_context::AppContext;

struct ContextJob {
    tazlo::app_context::AssetTable assets;
    std::optional<AppContext> context;
};

[[noreturn]] void context_failed() {
    std::fputs("The application context failed while being created.\n", stderr);
    std::fflush(stderr);
    std::_Exit(101);
}

void* build_context(void* data) {
    auto* job = static_cast<ContextJob*>(data);
    try {
        job->context.emplace(tazlo::app_context::run_inner(std::move(job->assets)));
    } catch (const std::exception& e) {
        tazlo::lib::startup::record_fatal(e.what());
        context_failed();
    } catch (...) {
        tazlo::lib::startup::record_fatal("unknown exception");
        context_failed();
    }
    return nullptr;
}

// The context is built on a thread of its own with an 8 MiB stack.
AppContext context_on_own_thread() {
    ContextJob job{tazlo::app_context::embedded_assets(), std::nullopt};
    pthread_attr_t attr;
    pthread_t thread;
    if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, 8u << 20) != 0 ||
        pthread_create(&thread, &attr, build_context, &job) != 0)
        tazlo::lib::startup::fatal("unable to create thread with 8MiB stack");
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
    if (!job.context) context_failed();
    return std::move(*job.context);
}

// No engine outlives the program.
void stop_ai_engines() {
    tazlo::ai::engine::stop(tazlo::ai::engine::Role::Suggestions);
    tazlo::ai::engine::stop(tazlo::ai::engine::Role::Optimizer);
}

// A SIGTERM ends the engines' groups too, then the program as it would have ended.
void on_terminate(int sig) {
    tazlo::ai::engine::kill_groups_now();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// At exit: no debugged program is left waiting, and no engine outlives the program.
void before_exit() {
    tazlo::debugger::stop_all();
    stop_ai_engines();
}

}  // namespace

int main(int argc, char** argv) {
    long long entered = tazlo::shell::unix_ns();
    namespace startup = tazlo::lib::startup;
    startup::prepare_display();
    startup::install_fatal_hook();
    startup::on_fatal(tazlo::ai::engine::kill_groups_now);
    ::signal(SIGTERM, on_terminate);
    // What a killed run left (job folders with password files, working
    // files beside the user's) goes before anything new is made.
    (void)tazlo::lib::leftovers::sweep(tazlo::lib::paths::temp_dir());
    std::vector<std::string> args(argv, argv + argc);
    if (auto status = tazlo::app::run_modes(args)) return *status;

    tazlo::shell::Options options;
    options.arguments = args;
    options.dispatcher = &tazlo::app::dispatcher();
    for (const auto& a : args) {
        if (a == "--automation") options.automation = true;
        if (a == "--bench-first-frame") options.report_first_frame = true;
    }
    options.on_exit = before_exit;
    options.early_marks.emplace_back("main-entered", entered);
    auto context = context_on_own_thread();
    options.early_marks.emplace_back("context-built", tazlo::shell::unix_ns());

    auto status = tazlo::shell::run(std::move(context), std::move(options));
    if (!status) startup::start_failed(status.message());
    std::fflush(nullptr);
    // Worker threads may still hold tasks; nothing of theirs needs finishing.
    std::_Exit(*status);
}
