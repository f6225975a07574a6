/*
 * Lets tests send real engine commands through the app's dispatcher while a Python script plays
 * the engine program. `SetUp` points the commands at a copy of that script and passes two file
 * paths through the environment, which child processes inherit. A test writes answers with
 * `script`, sends commands with `call`, and reads back what the engine noted with `records` and
 * its filters. `Recorder` collects the channel messages of streaming calls.
 */
#pragma once
// A stand-in engine in a folder of its own, a scripted answer file, the
// record of what it received, and a home for the logs and the model folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ai/commands/commands.h"
#include "app/app.h"
#include "ai/engine/engine.h"
#include "lib/dispatcher.h"
#include "support/fixtures.h"

namespace tazlo::test {

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        engine_dir = tmp.path() / "ai-engine";
        fs::create_directories(engine_dir);
        fs::copy_file(fs::path(TAZLO_SOURCE_DIR) / "tests/ai/engine_standin.py", engine_dir / "llama-server");
        fs::permissions(engine_dir / "llama-server", fs::perms(0755));
        ai::commands::set_engine_dir_for_tests(engine_dir);
        script_path = tmp.path() / "script.json";
        record_path = tmp.path() / "record.jsonl";
        // An empty script makes sure the file exists before an engine can start; a test replaces
        // it when it needs special answers.
        script(Json::object());
        ::setenv("TAZLO_STANDIN_SCRIPT", script_path.c_str(), 1);
        ::setenv("TAZLO_STANDIN_RECORD", record_path.c_str(), 1);
        model = tmp.path() / "coder.gguf";
        std::ofstream(model) << "GGUF synthetic";
    }
    void TearDown() override {
        // Engines stop first, while their folder and model are still there: the members are
        // destroyed only after this method.
        ai::engine::stop_all();
        ai::commands::set_engine_dir_for_tests({});
        ::unsetenv("TAZLO_STANDIN_SCRIPT");
        ::unsetenv("TAZLO_STANDIN_RECORD");
    }

    // Replaces the whole script, so earlier answers are gone. The temporary stream closes at the
    // end of the statement, so the text is written before the next command.
    void script(const Json& answers) { std::ofstream(script_path) << answers.dump(); }

    // Reads the file again at each call and keeps its order, so `back()` is the newest entry. With
    // no file yet the list is empty.
    std::vector<Json> records() const {
        std::vector<Json> out;
        std::ifstream in(record_path);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) out.push_back(Json::parse(line));
        return out;
    }
    std::vector<Json> records_with(const std::string& key) const {
        std::vector<Json> out;
        for (auto& r : records())
            if (r.contains(key)) out.push_back(r);
        return out;
    }
    std::vector<Json> requests_to(const std::string& path) const {
        std::vector<Json> out;
        for (auto& r : records())
            if (r.value("path", "") == path) out.push_back(r);
        return out;
    }

    Json config(std::uint32_t threads = 0, bool gpu = false, std::uint32_t context = 2048,
                std::uint32_t idle = 0) const {
        return Json{{"modelPath", model.string()}, {"threads", threads}, {"gpu", gpu}, {"context", context},
                    {"idleMinutes", idle}};
    }

    static Result<Json> call(const std::string& name, Json args, lib::CallContext ctx = {}) {
        return tazlo::app::dispatcher().call(name, std::move(args), std::move(ctx));
    }
    std::string state(const std::string& role = "suggestions", const std::string& path = "") const {
        // A failed call returns its error text as the state, so a failing comparison shows the
        // reason.
        auto r = call("ai_status", {{"modelPath", path.empty() ? model.string() : path}, {"role", role}});
        return r ? r->value("state", "") : r.message();
    }
    // Waits until the role's status is `want` (or a few seconds passed).
    bool wait_state(const std::string& want, const std::string& role = "suggestions") const {
        // 150 tries 40 ms apart give about 6 seconds, plus the time the calls take.
        for (int i = 0; i < 150; ++i) {
            if (state(role) == want) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        return false;
    }

    ScopedHome home;
    TempDir tmp;
    std::filesystem::path engine_dir, script_path, record_path, model;
};

// Signal 0 only checks that the process exists, so an unreaped zombie still counts as alive. The
// guard is needed because `kill` takes 0 and negative numbers as process groups.
inline bool pid_alive(int pid) { return pid > 0 && ::kill(pid, 0) == 0; }

// A channel that keeps what was sent.
struct Recorder {
    // Shared ownership keeps the list and its lock valid for a channel that outlives this object.
    std::shared_ptr<std::vector<Json>> got = std::make_shared<std::vector<Json>>();
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    lib::CallContext context() const {
        lib::CallContext ctx;
        auto g = got;
        auto m = mutex;
        ctx.make_channel = [g, m](const Json&) {
            return lib::Channel([g, m](const Json& r) {
                std::lock_guard lock(*m);
                g->push_back(r);
                return true;
            });
        };
        return ctx;
    }
    std::vector<Json> records() const {
        std::lock_guard lock(*mutex);
        return *got;
    }
};

}  // namespace tazlo::test
