/*
 * Feeds the output of `append_parsed_json` to node and checks that the values survive. The test
 * builds a script that prints the embedded value as JSON, runs it with files in a temporary
 * folder, then parses the output and compares it item by item. Where node cannot be run, the test
 * is skipped.
 */
#include "lib/script_json.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lib/json.h"

namespace tazlo::lib {
namespace {

namespace fs = std::filesystem;

// Every value goes through a real script engine and must come back equal.
TEST(ScriptJson, ValuesReadBackEqualInAScriptEngine) {
    if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
    // A `__proto__` key written in a plain object literal sets the prototype, so it would be
    // missing from the output.
    const Json cases = Json::array({
        "it's", "back\\slash", "\\'", "'\\", "line\u2028sep\u2029para", "\xE2\x82\xAC and \xE2\x80\x94",
        "</script><script>alert(1)</script>", std::string("nul\0here", 8), "tab\tnew\nline\r", "\"quoted\"",
        "trailing \xE2", Json::object({{"__proto__", 1}, {"a'b", Json::array({Json::array({"x"})})}}),
        Json::array({1, -0.5, 12345678901234LL, true, nullptr, ""}),
    });
    std::string script = "process.stdout.write(JSON.stringify(";
    // The default error handler of `dump` throws on the cut-off `\xE2` byte; `replace` writes
    // U+FFFD instead.
    append_parsed_json(script, cases.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace));
    script += "));";
    const fs::path dir = fs::temp_directory_path() / ("tazlo-script-json-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    { std::ofstream(dir / "in.js") << script; }
    const std::string cmd = "node " + (dir / "in.js").string() + " > " + (dir / "out.json").string();
    ASSERT_EQ(std::system(cmd.c_str()), 0) << script;
    std::stringstream out;
    out << std::ifstream(dir / "out.json").rdbuf();
    fs::remove_all(dir);
    // With exceptions off, a parse failure gives a discarded value, whose size cannot match, so
    // the next line reports node's raw output.
    const Json back = Json::parse(out.str(), nullptr, false);
    ASSERT_EQ(back.size(), cases.size()) << out.str();
    Json want = cases;
    // An unfinished UTF-8 sequence is replaced on the way out.
    want[10] = "trailing \xEF\xBF\xBD";
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(back[i], want[i]) << i;
}

}  // namespace
}  // namespace tazlo::lib
