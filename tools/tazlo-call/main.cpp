// tazlo-call COMMAND [JSON | -]: runs one command of the dispatcher ("-" reads
// the arguments from standard input, for texts too long for one argument), prints the
// answer (channel records first, one JSON line each) and exits 0, or prints
// the failure text and exits 1. Uses the application's settings and log folders.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>

#include <signal.h>

#include "ai/engine/engine.h"
#include "db/route/config_dir.h"
#include "lib/dispatcher.h"
#include "lib/json_write.h"
#include "lib/paths.h"

using tazlo::Json;

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "Usage: tazlo-call <command> ['<json object of arguments>']\n");
        return 2;
    }
    Json args = Json::object();
    if (argc == 3) {
        try {
            if (std::string(argv[2]) == "-") {
                std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
                args = Json::parse(text);
            } else {
                args = Json::parse(argv[2]);
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "The arguments are not valid JSON: %s\n", e.what());
            return 2;
        }
    }
    if (auto dir = tazlo::lib::paths::settings_dir()) tazlo::db::route::set_config_dir(*dir);

    static std::mutex out;
    tazlo::lib::CallContext ctx;
    ctx.window_label = "";
    ctx.make_channel = [](const Json&) {
        return tazlo::lib::Channel([](const Json& record) {
            std::lock_guard lock(out);
            std::fputs(tazlo::lib::json_text_of(record).c_str(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
            return true;
        });
    };
    // No engine a command started outlives the tool.
    ::signal(SIGTERM, [](int sig) {
        tazlo::ai::engine::kill_groups_now();
        ::signal(sig, SIG_DFL);
        ::raise(sig);
    });
    auto answer = tazlo::lib::Dispatcher::app().call(argv[1], std::move(args), ctx);
    tazlo::ai::engine::stop_all();
    std::lock_guard lock(out);
    if (!answer) {
        std::fputs(answer.message().c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        return 1;
    }
    std::fputs(tazlo::lib::json_text_of(*answer, 2).c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return 0;
}
