// tazlo-call COMMAND [JSON | -]: runs one command of the dispatcher ("-" reads
// the arguments from standard input, for texts too long for one argument), prints the
// answer (channel records first, one JSON line each) and exits 0, or prints
// the failure text and exits 1. Uses the application's settings and log folders.
// tazlo-call --lines: reads one JSON object {"command", "args"} per input line
// and answers one line each ({"ok", "answer"} or {"ok", "error"}; channel
// records as {"event"} lines before it), all in one process, so that worksheet
// sessions live across calls.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>

#include <signal.h>

#include "ai/engine/engine.h"
#include "app/app.h"
#include "lib/dispatcher.h"
#include "lib/json_write.h"
#include "lib/leftovers.h"
#include "lib/paths.h"

using tazlo::Json;

namespace {

std::mutex out;

void put_line(const Json& value) {
    std::lock_guard lock(out);
    std::fputs(tazlo::lib::json_text_of(value).c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int run_lines() {
    tazlo::lib::CallContext ctx;
    ctx.window_label = "";
    ctx.make_channel = [](const Json&) {
        return tazlo::lib::Channel([](const Json& record) {
            put_line(Json{{"event", record}});
            return true;
        });
    };
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        Json request;
        try {
            request = Json::parse(line);
        } catch (const std::exception& e) {
            put_line(Json{{"ok", false}, {"error", std::string("The line is not valid JSON: ") + e.what()}});
            continue;
        }
        if (!request.is_object() || !request.contains("command") || !request["command"].is_string()) {
            put_line(Json{{"ok", false}, {"error", "A line needs a \"command\" text."}});
            continue;
        }
        Json args = request.value("args", Json::object());
        auto answer = tazlo::app::dispatcher().call(request["command"].get<std::string>(), std::move(args), ctx);
        if (answer)
            put_line(Json{{"ok", true}, {"answer", *answer}});
        else
            put_line(Json{{"ok", false}, {"error", answer.message()}});
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // As the program does at its start: what a killed run left goes first.
    (void)tazlo::lib::leftovers::sweep(tazlo::lib::paths::temp_dir());
    if (argc == 2 && std::string(argv[1]) == "--lines") {
        if (auto dir = tazlo::lib::paths::settings_dir()) tazlo::lib::paths::set_settings_folder(*dir);
        ::signal(SIGTERM, [](int sig) {
            tazlo::ai::engine::kill_groups_now();
            ::signal(sig, SIG_DFL);
            ::raise(sig);
        });
        int status = run_lines();
        tazlo::ai::engine::stop_all();
        return status;
    }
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
    if (auto dir = tazlo::lib::paths::settings_dir()) tazlo::lib::paths::set_settings_folder(*dir);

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
    auto answer = tazlo::app::dispatcher().call(argv[1], std::move(args), ctx);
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
