/*
 * Tests three parts of starting the program: the environment set for weak display hardware, the
 * log entry written on a fatal error, and the command-line modes. Each test runs a table of cases
 * and sets up the state they share, environment variables or the home folder, afresh for every
 * case so that one cannot affect the next. The fatal errors happen in a child process, and the
 * parent then reads the log left behind.
 */
#include "lib/startup.h"
#include "app/app.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "diagnostics/diagnostics.h"
#include "support/fixtures.h"

namespace tazlo::lib::startup {
namespace {

namespace fs = std::filesystem;

// Counts lines that start with `[` and contain `] panicked at `, so other lines of an entry are
// not counted. A file that cannot be opened gives 0.
int count_entries(const fs::path& file) {
    std::ifstream f(file);
    std::string line;
    int n = 0;
    while (std::getline(f, line))
        if (line.rfind("[", 0) == 0 && line.find("] panicked at ") != std::string::npos) ++n;
    return n;
}

TEST(DisplayProbe, EnvironmentFallback) {
    const char* vars[] = {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE", "LP_NUM_THREADS"};
    struct Case {
        bool libs;
        bool gpu;
        const char* preset;  // value of every variable before, or nullptr
        // values after, in the order of vars; nullptr for unset
        const char* want[3];
    };
    const char* threads = kSoftwareRasterThreads;
    // An empty string counts as the user's choice and is kept. Without the libraries the `gpu`
    // flag makes no difference.
    const Case cases[] = {
        // a graphics card draws: nothing changes
        {true, true, nullptr, {nullptr, nullptr, nullptr}},
        {true, true, "", {"", "", ""}},
        // emulated OpenGL: fewer raster threads and no DMA-BUF frames, unless the user chose
        {true, false, nullptr, {"1", nullptr, threads}},
        {true, false, "8", {"8", "8", "8"}},
        {true, false, "", {"", "", ""}},
        // no OpenGL at all: no compositing, and no emulation to tune
        {false, false, nullptr, {"1", "1", nullptr}},
        {false, true, nullptr, {"1", "1", nullptr}},
        {false, false, "0", {"0", "0", "0"}},
    };
    for (const auto& c : cases) {
        for (const char* v : vars) {
            if (c.preset) ::setenv(v, c.preset, 1); else ::unsetenv(v);
        }
        apply_display_fallback(c.libs, c.gpu);
        for (std::size_t i = 0; i < std::size(vars); ++i) {
            const char* got = std::getenv(vars[i]);
            SCOPED_TRACE(::testing::Message() << vars[i] << " libs=" << c.libs << " gpu=" << c.gpu
                                              << " preset=" << (c.preset ? c.preset : "(unset)"));
            if (c.want[i]) {
                ASSERT_NE(got, nullptr);
                EXPECT_STREQ(got, c.want[i]);
            } else {
                EXPECT_EQ(got, nullptr);
            }
        }
    }
    for (const char* v : vars) ::unsetenv(v);
}

// Each way of dying writes exactly one entry, also into a log folder that
// does not exist yet.
TEST(FatalHook, OneEntryPerFatalError) {
    // The fast style forks and runs the statement directly, so the child uses the home made by the
    // parent. The threadsafe style would rerun the test in a new process with its own
    // `ScopedHome`, and the log might not be where the parent looks.
    GTEST_FLAG_SET(death_test_style, "fast");
    struct Case {
        const char* name;
        void (*die)();
    };
    const Case cases[] = {
        {"fatal", [] { fatal("context failed", 101); }},
        {"exception", [] {
             // An exception that leaves a thread's function ends in `std::terminate`, so `join`
             // does not return.
             install_fatal_hook();
             std::thread([] { throw std::runtime_error("boom"); }).join();
         }},
        {"signal", [] {
             install_fatal_hook();
             ::raise(SIGSEGV);
         }},
    };
    for (const auto& c : cases) {
        test::ScopedHome home;
        fs::path log = diagnostics::log_dir() / "crash.log";
        ASSERT_FALSE(fs::exists(log.parent_path()));
        EXPECT_DEATH(c.die(), "panicked at") << c.name;
        EXPECT_EQ(count_entries(log), 1) << c.name;
    }
}

TEST(Modes, UsageAndHandOff) {
    struct Case {
        std::vector<std::string> args;
        // Empty when `run_modes` takes no mode, as with no arguments or an unknown option like
        // `--other`.
        std::optional<int> status;
        const char* err;
    };
    // The word after `--run-task` is taken as a name even if it looks like an option, so
    // `--run-task --mcp` looks for a task called `--mcp`.
    const Case cases[] = {
        {{"tazlo-community"}, std::nullopt, ""},
        {{"tazlo-community", "--other"}, std::nullopt, ""},
        {{"tazlo-community", "--mcp"}, 2, "Usage: tazlo-community --mcp <connection id or name>\n"},
        {{"tazlo-community", "--run-task"}, 2, "Usage: tazlo-community --run-task <task id or name>\n"},
        {{"tazlo-community", "--run-task", "--mcp"}, 1, "There is no task --mcp.\n"},
        {{"tazlo-community", "--list-tasks"}, 0, ""},
        {{"tazlo-community", "--mcp", "db"}, 1, "There is no saved connection db.\n"},
    };
    for (const auto& c : cases) {
        test::ScopedHome home;
        testing::internal::CaptureStderr();
        auto got = app::run_modes(c.args);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(got, c.status) << c.args.back();
        // Every string contains the empty string, so cases with an empty `err` check only the
        // status.
        EXPECT_NE(err.find(c.err), std::string::npos) << err;
    }
}

}  // namespace
}  // namespace tazlo::lib::startup
