// The engine processes against the stand-in engine: states, settings,
// restarts, the command line and environment, stops and the idle watch.
#include <sys/stat.h>

#include <set>

#include "ai/engine/engine.h"
#include "app/app.h"
#include "engine_fixture.h"
#include "lib/json_shape.h"
#include "lib/startup.h"

namespace tazlo::test {
namespace {

namespace fs = std::filesystem;
using ai::engine::Role;

// Each case breaks the input in one way: a missing field, a wrong type, an array too short or too
// long, and a value that is neither object nor array. The exact texts are part of what is tested.
TEST(AiEngineConfig, ReaderTexts) {
    struct Case {
        Json value;
        std::string message;
    } cases[] = {
        {Json{{"threads", 0}, {"gpu", false}, {"context", 1}, {"idleMinutes", 0}}, "missing field `modelPath`"},
        {Json{{"modelPath", 1}, {"threads", 0}, {"gpu", false}, {"context", 1}, {"idleMinutes", 0}},
         "invalid type: integer `1`, expected a string"},
        {Json::array({"m", 0, false}), "invalid length 3, expected struct EngineConfig with 5 elements"},
        {Json::array({"m", 0, false, 1, 0, 9}), "invalid length 6, expected fewer elements in array"},
        {Json("text"), "invalid type: string \"text\", expected struct EngineConfig"},
    };
    for (const auto& c : cases) {
        auto r = lib::from_json<ai::engine::EngineConfig>(c.value);
        ASSERT_FALSE(r.ok()) << c.value.dump();
        EXPECT_EQ(r.message(), c.message) << c.value.dump();
    }
    // A config may also come as an array, read by position: model path, threads, gpu, context,
    // idle minutes. The reader keeps the blanks around the path; trimming happens later, when the
    // engine is started.
    auto ok = lib::from_json<ai::engine::EngineConfig>(Json::array({" m ", 4, true, 4096, 15}));
    ASSERT_TRUE(ok.ok()) << ok.message();
    EXPECT_EQ(ok->model_path, " m ");
    EXPECT_EQ(ok->idle_minutes, 15u);
    auto extra = lib::from_json<ai::engine::InfillRequest>(Json::array({"a", "b"}));
    ASSERT_FALSE(extra.ok());
    EXPECT_EQ(extra.message(), "invalid length 2, expected struct InfillRequest with 6 elements");
    auto role = tazlo::app::dispatcher().call("ai_stop", {{"role", "coder"}});
    ASSERT_FALSE(role.ok());
    // Only a part of the text is searched for, so the dispatcher may put words of its own around
    // it.
    EXPECT_NE(role.message().find("unknown variant `coder`, expected `suggestions` or `optimizer`"), std::string::npos)
        << role.message();
}

TEST(AiEngineModels, ChoiceFromTheModelFolder) {
    TempDir dir;
    auto make = [&](const char* name) { std::ofstream(dir.path() / name) << "x"; };
    EXPECT_EQ(ai::engine::resolve_model_in(dir.path(), Role::Suggestions), "");
    // The upper-case extension checks that the ending is matched without regard to case.
    make("b-Instruct.GGUF");
    make("c-instruct.gguf");
    make("notes.txt");
    // Its name sorts before the other files, so it would be chosen if folders counted.
    fs::create_directory(dir.path() / "a.gguf");  // a folder does not count
    // Only instruct files: both roles take the first of them.
    EXPECT_EQ(ai::engine::resolve_model_in(dir.path(), Role::Suggestions), (dir.path() / "b-Instruct.GGUF").string());
    EXPECT_EQ(ai::engine::resolve_model_in(dir.path(), Role::Optimizer), (dir.path() / "b-Instruct.GGUF").string());
    // This name sorts last, yet the suggestions role now takes it: a model without "instruct" in
    // its name goes before the instruct files for that role.
    make("d-coder.gguf");
    EXPECT_EQ(ai::engine::resolve_model_in(dir.path(), Role::Suggestions), (dir.path() / "d-coder.gguf").string());
    TempDir plain;
    std::ofstream(plain.path() / "coder.gguf") << "x";
    // The optimizer does not fall back to a model that is not an instruct one; it gets an empty
    // path.
    EXPECT_EQ(ai::engine::resolve_model_in(plain.path(), Role::Optimizer), "");
    // A path given in the settings is only trimmed here. It wins over the model folder and comes
    // back without a check that the file exists.
    EXPECT_EQ(ai::engine::resolve_model("  /x/y.gguf \n", Role::Optimizer), "/x/y.gguf");
}

using AiEngine = EngineFixture;

TEST_F(AiEngine, StatusThroughItsStates) {
    // Not installed: no engine program, and never a bare name from the working folder.
    ai::commands::set_engine_dir_for_tests(tmp.path() / "nowhere");
    auto st = call("ai_status", {{"modelPath", model.string()}});
    ASSERT_TRUE(st.ok());
    EXPECT_EQ((*st)["state"], "notInstalled");
    EXPECT_EQ((*st)["message"], "The AI engine is not installed (" + (tmp.path() / "nowhere/llama-server").string() +
                                    " is missing).");
    ai::commands::set_engine_dir_for_tests(engine_dir);

    // No model: the text names the role's setting and the model folder.
    auto none = call("ai_status", {{"modelPath", "  "}, {"role", "optimizer"}});
    ASSERT_TRUE(none.ok());
    EXPECT_EQ((*none)["state"], "noModel");
    std::string text = (*none)["message"];
    EXPECT_NE(text.find("Preferences › Code Completion › AI Tools › Optimizer model file"), std::string::npos) << text;
    EXPECT_NE(text.find((home.data() / "tazlo/models").string()), std::string::npos) << text;
    auto missing = call("ai_status", {{"modelPath", "/no/such.gguf"}});
    EXPECT_EQ((*missing)["message"], "The model file /no/such.gguf does not exist.");
    // The file exists, so this reaches the check of the extension and not the one for a missing
    // file.
    std::ofstream(tmp.path() / "m.bin") << "x";
    auto wrong = call("ai_status", {{"modelPath", (tmp.path() / "m.bin").string()}});
    EXPECT_EQ((*wrong)["message"], (tmp.path() / "m.bin").string() + " is not a GGUF model file (*.gguf).");

    EXPECT_EQ(state(), "stopped");
    // The slow load of 0.8 s keeps the engine in `starting` long enough for the checks below to
    // see it.
    script({{"load_delay", 0.8}});
    auto asked = std::chrono::steady_clock::now();
    // The request is given by position and has six fields. It starts the engine but returns an
    // empty text at once, so typing never has to wait for a model to load.
    auto first = call("ai_complete", {{"config", config()}, {"request", Json::array({"", "sel", "", Json::array(), 8, 500})},
                                      {"id", 1}});
    ASSERT_TRUE(first.ok()) << first.message();
    EXPECT_EQ(*first, (Json{{"state", "starting"}, {"text", ""}}));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(400)) << "no wait for the load";
    EXPECT_EQ(state(), "starting");
    // The test waits for the load and reports how long it took.
    auto test = call("ai_test", {{"config", config()}});
    ASSERT_TRUE(test.ok()) << test.message();
    // The completion call may have used up to 0.4 s of the 0.8 s load, so about 0.4 s is left to
    // wait for; 0.3 leaves some room.
    EXPECT_GT((*test)["loadSeconds"].get<double>(), 0.3);
    EXPECT_EQ((*test)["status"]["state"], "ready");
    EXPECT_EQ(state(), "ready");
    auto again = call("ai_test", {{"config", config()}});
    ASSERT_TRUE(again.ok()) << again.message();
    // The engine is already loaded, so almost no load time may be reported. A larger value would
    // point to a second start.
    EXPECT_LT((*again)["loadSeconds"].get<double>(), 0.2);
    EXPECT_EQ((*again)["sample"], "x = 1");

    // Dies while idle: failed, with the log's last lines.
    ::kill(ai::engine::engine_pid_for_tests(Role::Suggestions), SIGKILL);
    // Gives the killed process a moment to end before its status is asked for.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto dead = call("ai_status", {{"modelPath", model.string()}});
    EXPECT_EQ((*dead)["state"], "failed");
    std::string why = (*dead)["message"];
    EXPECT_TRUE(why.starts_with("The AI engine stopped unexpectedly.\n\n")) << why;
    EXPECT_NE(why.find("loading model"), std::string::npos) << why;
    // The next request starts a new one.
    auto next = call("ai_complete", {{"config", config()}, {"request", Json::array({"", "", "", Json::array(), 8, 500})},
                                     {"id", 2}});
    ASSERT_TRUE(next.ok()) << next.message();
    // The script still holds the 0.8 s delay, so the replacement is seen while it loads.
    EXPECT_EQ(state(), "starting");
}

// Checks the failure text in full: the exit status, an empty line, then the end of the log.
TEST_F(AiEngine, CrashWhileLoadingShowsTheLastTwelveLines) {
    Json lines = Json::array();
    for (int i = 1; i <= 20; ++i) lines.push_back("line " + std::to_string(i));
    lines.push_back("   ");
    script({{"crash_loading", 3}, {"log_lines", lines}});
    auto r = call("ai_test", {{"config", config()}});
    ASSERT_FALSE(r.ok());
    std::string expect = "The AI engine ended while loading the model (exit status 3).\n\n";
    for (int i = 10; i <= 20; ++i) expect += "line " + std::to_string(i) + "\n";
    EXPECT_TRUE(r.message().starts_with(expect)) << r.message();
    // Two line breaks follow the heading and eleven follow the numbered lines, which makes 13. The
    // twelfth line ends the message without a break.
    EXPECT_EQ(std::count(r.message().begin(), r.message().end(), '\n'), 13) << r.message();
    EXPECT_EQ(state(), "failed");
}

TEST_F(AiEngine, CommandLineEnvironmentAndLog) {
    ::setenv("LD_LIBRARY_PATH", "/opt/inherited", 1);
    // A context of 100 is below the lower limit and must reach the engine as 512.
    ASSERT_TRUE(call("ai_test", {{"config", config(0, false, 100)}}).ok());
    ::unsetenv("LD_LIBRARY_PATH");
    auto starts = records_with("argv");
    ASSERT_EQ(starts.size(), 1u);
    auto argv = starts[0]["argv"].get<std::vector<std::string>>();
    std::vector<std::string> head = {"--model", model.string(), "--host", "127.0.0.1", "--port"};
    // Six arguments up to and including the port, then the twelve compared below, make 18. The
    // check also keeps the iterators below in range.
    ASSERT_GE(argv.size(), 18u);
    EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.begin() + 5), head);
    // Index 5 is the port, which differs from start to start, so the comparison skips it.
    std::vector<std::string> rest(argv.begin() + 6, argv.end());
    // Zero threads means that no `--threads` option is passed. With the graphics card off, both
    // the layer count and the device option say so.
    EXPECT_EQ(rest, (std::vector<std::string>{"--no-webui", "--offline", "--parallel", "1", "--ctx-size", "512",
                                              "--cache-reuse", "256", "--gpu-layers", "0", "--device", "none"}));
    // The key reaches the engine, but never through its command line.
    std::string key = starts[0]["key"];
    EXPECT_EQ(key.size(), 64u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
    for (const auto& a : argv) EXPECT_EQ(a.find(key), std::string::npos);
    // Also looks at the command line as the kernel shows it to other processes, not just at what
    // the engine reported about itself.
    std::ifstream cmdline("/proc/" + std::to_string(ai::engine::engine_pid_for_tests(Role::Suggestions)) + "/cmdline");
    std::string cl((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    EXPECT_EQ(cl.find(key), std::string::npos);
    // The engine's own folder comes first, so its libraries are found before those on the
    // inherited path, which is kept behind it.
    EXPECT_EQ(starts[0]["LD_LIBRARY_PATH"], engine_dir.string() + ":/opt/inherited");
    // Both sides are made canonical because the temporary folder may be reached through a symbolic
    // link.
    EXPECT_EQ(fs::canonical(starts[0]["cwd"].get<std::string>()), fs::canonical(engine_dir));
    EXPECT_EQ(starts[0]["pgid"], starts[0]["pid"]) << "a process group of its own";
    struct stat st {};
    ASSERT_EQ(::stat(ai::engine::log_path(Role::Suggestions).c_str(), &st), 0);
    // The log may be read and written by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Every health probe carried the key.
    for (const auto& h : requests_to("/health")) EXPECT_TRUE(h["auth_ok"].get<bool>());

    // Threads and the graphics card.
    ASSERT_TRUE(call("ai_test", {{"config", config(6, true, 40000)}}).ok());
    // The changed settings started a second engine, so the last start record is the one to look
    // at.
    auto second = records_with("argv").back()["argv"].get<std::vector<std::string>>();
    std::vector<std::string> tail(second.end() - 8, second.end());
    // A context of 40000 is cut to the upper limit of 32768. With the card on there is no
    // `--device` option, and the thread count comes last.
    EXPECT_EQ(tail, (std::vector<std::string>{"--ctx-size", "32768", "--cache-reuse", "256", "--gpu-layers", "999",
                                              "--threads", "6"}));
}

TEST_F(AiEngine, EachSettingRestartsWithNewPortKeyAndLog) {
    Json base = config(0, false, 2048, 0);
    // A failed `ASSERT_TRUE` leaves only this lambda, not the test; the counts below then show the
    // missing start.
    auto start = [&](Json c) {
        auto r = call("ai_test", {{"config", c}});
        ASSERT_TRUE(r.ok()) << r.message();
    };
    start(base);
    // Written by the test itself, so that its absence at the end proves the log was emptied and
    // not appended to.
    std::ofstream(ai::engine::log_path(Role::Suggestions), std::ios::app) << "marker of the old engine\n";
    start(base);
    EXPECT_EQ(records_with("argv").size(), 1u) << "same settings reuse the engine";
    std::vector<Json> changes;
    for (auto [key, value] : std::vector<std::pair<std::string, Json>>{
             {"threads", 2}, {"gpu", true}, {"context", 4096}, {"idleMinutes", 9}, {"modelPath", " " + model.string()}}) {
        // Each config starts from `base` again, so it differs from the one before it and must
        // cause a restart. With the first start that makes 1 + 5 = 6.
        Json c = base;
        c[key] = value;
        changes.push_back(c);
    }
    for (const auto& c : changes) start(c);
    auto starts = records_with("argv");
    ASSERT_EQ(starts.size(), 6u);
    std::set<std::string> ports, keys;
    for (const auto& s : starts) {
        auto argv = s["argv"].get<std::vector<std::string>>();
        // Index 5 holds the port and index 1 the model path, as the order of the command line
        // fixes them.
        ports.insert(argv[5]);
        keys.insert(s["key"].get<std::string>());
        EXPECT_EQ(argv[1], model.string()) << "used trimmed";
    }
    EXPECT_EQ(ports.size(), 6u);
    EXPECT_EQ(keys.size(), 6u);
    std::ifstream log(ai::engine::log_path(Role::Suggestions));
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("marker of the old engine"), std::string::npos) << "a new log per start";
}

TEST_F(AiEngine, StopDuringTheLoadingWait) {
    script({{"load_delay", 30}});
    // `ai_test` blocks this thread during the load, so the stop has to come from another one. At
    // 600 ms the 30 s load is still far from done.
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        (void)tazlo::app::dispatcher().call("ai_stop", Json::object());
    });
    auto r = call("ai_test", {{"config", config()}});
    // Joined before any assertion: leaving the test early with a thread still joinable would end
    // the whole program.
    stopper.join();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "The AI engine was stopped.");
    EXPECT_EQ(state(), "stopped");
}

TEST_F(AiEngine, IdleWatchKillsOnlyUnusedEngines) {
    // Shortens the watch's times so that idleness shows within a test. The last line puts longer
    // times back, because `TearDown` does not reset this clock.
    ai::engine::set_idle_clock_for_tests(std::chrono::milliseconds(100), std::chrono::milliseconds(400));
    // A chat stream longer than the idle limit is use, not idleness.
    script({{"chat", {{"lines", Json::array({"a", "b", "c", "d", "e", "f", "g", "h"})}, {"delay", 0.15}}}});
    // One idle minute turns the watch on for this config; 0 turns it off, as the second half
    // shows. The eight chat lines at 0.15 s come to about 1.2 s, three times the 400 ms set above.
    Json c = config(0, false, 2048, 1);
    Recorder events;
    auto chat = call("ai_chat", {{"config", c},
                                 {"messages", Json::array({Json::array({"user", "hi"})})},
                                 {"maxTokens", 64},
                                 {"events", 1}},
                     events.context());
    ASSERT_TRUE(chat.ok()) << chat.message();
    EXPECT_EQ((*chat)["text"], "abcdefgh");
    // The chat named no role, yet it runs on the optimizer's engine.
    EXPECT_EQ(state("optimizer"), "ready");
    // Then, unused for longer than the limit, it goes.
    int pid = ai::engine::engine_pid_for_tests(Role::Optimizer);
    // The status is polled every 40 ms, so this also shows that asking for it does not count as
    // use.
    EXPECT_TRUE(wait_state("stopped", "optimizer"));
    EXPECT_FALSE(pid_alive(pid));
    // 0 keeps it.
    ASSERT_TRUE(call("ai_test", {{"config", config(0, false, 2048, 0)}}).ok());
    // More than twice the 400 ms limit, so a watch that ignored the 0 would have stopped the
    // engine by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    EXPECT_EQ(state(), "ready");
    ai::engine::set_idle_clock_for_tests(std::chrono::seconds(30), std::chrono::seconds(60));
}

// Ended, or a zombie that nobody reaps.
bool ended(int pid) {
    // 50 tries 100 ms apart wait about 5 seconds. An empty text means that the process has no
    // entry in `/proc` any more.
    for (int i = 0; i < 50; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The program name stands in parentheses and may itself hold spaces or a `)`, so the last
        // one is searched for. In `42 (llama-server) Z 1` the state letter is two places after it.
        auto close = text.rfind(')');
        if (text.empty() || (close != std::string::npos && text.substr(close + 2, 1) == "Z")) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

TEST_F(AiEngine, FatalErrorKillsTheEngineGroups) {
    // This style runs the test program anew for the child instead of only forking it, which
    // matters because a fork copies just the calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The dying child runs again from the start, so it names the file by its parent.
    auto pidfile = [](int parent) { return fs::temp_directory_path() / ("tazlo-engine-" + std::to_string(parent)); };
    // `fatal` leaves the process without `TearDown`, so only the registered hook can end the
    // engine. If the start failed, its message is printed in place of "boom" and the check fails.
    EXPECT_EXIT(
        {
            lib::startup::on_fatal(ai::engine::kill_groups_now);
            auto r = call("ai_test", {{"config", config()}});
            std::ofstream(pidfile(::getppid())) << ai::engine::engine_pid_for_tests(Role::Suggestions);
            lib::startup::fatal(r.ok() ? "boom" : r.message());
        },
        ::testing::ExitedWithCode(101), "boom");
    int pid = 0;
    // The child used its parent's pid for the name, which is this process's own. If nothing can be
    // read, `pid` is not positive and the assertion stops the test.
    std::ifstream(pidfile(::getpid())) >> pid;
    fs::remove(pidfile(::getpid()));
    ASSERT_GT(pid, 0);
    // The engine's parent is gone too, so it may stay a zombie if nothing reaps it; `pid_alive`
    // would call that alive.
    EXPECT_TRUE(ended(pid));
}

TEST_F(AiEngine, DevicesFromTheListing) {
    // Only lines with a colon count as devices, and blanks around them are trimmed, so four lines
    // give two entries.
    script({{"devices", Json::array({"  CUDA0: Some GPU (8000 MiB)", "no colon here", "", "Vulkan0: Other"})}});
    auto devices = ai::engine::available_devices(engine_dir / "llama-server");
    EXPECT_EQ(devices, (std::vector<std::string>{"CUDA0: Some GPU (8000 MiB)", "Vulkan0: Other"}));
    auto runs = records_with("devices_run");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(fs::canonical(runs[0]["cwd"].get<std::string>()), fs::canonical(engine_dir));
    // A missing program gives an empty list, not an error.
    EXPECT_EQ(ai::engine::available_devices(tmp.path() / "none" / "llama-server"), std::vector<std::string>{});
}

TEST_F(AiEngine, LogTailOfAMissingOrCutLog) {
    fs::remove(ai::engine::log_path(Role::Optimizer));
    EXPECT_EQ(ai::engine::log_tail(Role::Optimizer, 12), "");
    fs::create_directories(ai::engine::log_path(Role::Optimizer).parent_path());
    // The size is chosen to the byte: 2 for the accented letter, 16375, and 8 for the rest make
    // 16385. The last 16384 bytes therefore begin at the letter's second byte, which must be
    // dropped.
    std::string big(16375, 'a');
    {
        std::ofstream out(ai::engine::log_path(Role::Optimizer), std::ios::binary);
        out << "\xc3\xa9" << big << "\n \nlast\n";  // the cut lands inside the two-byte character
    }
    EXPECT_EQ(ai::engine::log_tail(Role::Optimizer, 1), "last");
    // The line of one blank is left out, so a limit of five returns just two lines, and the broken
    // character leaves no trace before the first.
    EXPECT_EQ(ai::engine::log_tail(Role::Optimizer, 5), big + "\nlast");
}

}  // namespace
}  // namespace tazlo::test
