/*
 * Checks how preferences are saved, loaded and backed up, first by calling the functions on a
 * temporary folder and then by command name through the dispatcher. A save parses the text, strips
 * secret keys, and puts the re-indented result in place by way of a temporary file and a rename.
 * The tests therefore look at three things after a call: the answer, the stored bytes and whether
 * the temporary name is gone. Failures are produced with real file system obstacles such as
 * folders, links and a killed process.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "lib/dispatcher.h"
#include "app/app.h"
#include "preferences/file/file.h"
#include "support/fixtures.h"

namespace tazlo::preferences::file {
namespace {

namespace fs = std::filesystem;

// Reads the bytes without newline translation, so that comparisons are exact. A file that cannot
// be opened gives an empty string, not an error.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every case starts from an existing settings file, so a refusal can be told from a save by what
// the file holds afterwards.
TEST(PreferencesFile, SaveRefusesAndStrips) {
    struct Case {
        const char* name;
        const char* content;
        const char* want_error;  // prefix of the failure, or nullptr
        const char* want_file;   // stored text when saved
    };
    // Secret keys go at any depth, inside arrays too, and the remaining keys keep their order. A
    // key counts as secret by a part of its name: pwdLength is dropped with its harmless value 8,
    // while editor.tab.size stays. An object that loses all its keys remains as {}.
    const Case cases[] = {
        {"not an object", "[1,2]", "Refusing to save preferences that are not a JSON object.", nullptr},
        {"a text", "\"x\"", "Refusing to save preferences that are not a JSON object.", nullptr},
        {"invalid JSON", "{", "Refusing to save invalid preferences JSON: ", nullptr},
        {"empty", "", "Refusing to save invalid preferences JSON: ", nullptr},
        {"strip at every depth", R"({"a":{"Password":"x","keep":1},"list":[{"token":"y","n":2}]})", nullptr,
         "{\n  \"a\": {\n    \"keep\": 1\n  },\n  \"list\": [\n    {\n      \"n\": 2\n    }\n  ]\n}"},
        {"pwd inside a word", R"({"pwdLength":8,"editor.tab.size":2})", nullptr,
         "{\n  \"editor.tab.size\": 2\n}"},
        {"order kept", R"({"z":1,"a":{"SSH_PWD":"s","githubToken":"t","openaiApiKey":"k","apiKeyName":"n"}})",
         nullptr, "{\n  \"z\": 1,\n  \"a\": {}\n}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string old = "{\"old\": true}";
        std::ofstream(dir.path() / kFileName) << old;
        auto r = save_in(dir.path(), c.content);
        if (c.want_error) {
            ASSERT_FALSE(r);
            // rfind with position 0 is a prefix test; the rest of the message may carry the
            // parser's own words.
            EXPECT_EQ(r.message().rfind(c.want_error, 0), 0u) << r.message();
            EXPECT_EQ(read_all(dir.path() / kFileName), old);  // a refused save leaves the old file
        } else {
            ASSERT_TRUE(r) << r.message();
            EXPECT_EQ(read_all(dir.path() / kFileName), c.want_file);
        }
        // Holds for both outcomes: neither a save nor a refusal leaves the temporary file behind.
        EXPECT_FALSE(fs::exists(dir.path() / kTempName));
    }
}

// Matching ignores case and looks inside the key. The near misses mark its limits: my_api_key and
// openaiApiKey are secret but api-key is not, and passwdHint is secret but pass is not.
TEST(PreferencesFile, SecretKeys) {
    struct Case {
        const char* key;
        bool secret;
    };
    const Case cases[] = {{"dbPassword", true},  {"SSH_PWD", true},        {"githubToken", true},
                          {"openaiApiKey", true}, {"apiKeyName", true},     {"my_api_key", true},
                          {"PrivateKeyFile", true}, {"passwdHint", true},   {"clientSecret", true},
                          {"editor.tab.size", false}, {"sql.history.excludePatterns", false},
                          {"pass", false},        {"api-key", false},       {"", false}};
    for (const auto& c : cases) EXPECT_EQ(is_secret_key(c.key), c.secret) << c.key;
}

TEST(PreferencesFile, LoadAndBackup) {
    test::TempDir root;
    const fs::path dir = root.path() / "nested" / "config";
    // A first start has neither file nor folder. That is a success with the path filled in and no
    // content, which callers must tell apart from a failed load.
    auto first = load_in(dir);
    ASSERT_TRUE(first) << first.message();
    EXPECT_EQ(first->path, dir / kFileName);
    EXPECT_FALSE(first->content.has_value());
    EXPECT_TRUE(fs::is_directory(dir));  // created with its parents

    // Writes into the folder that the load above has just created.
    ASSERT_TRUE(save_in(dir, R"({"user":{"a":1}})"));
    auto second = load_in(dir);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second->content, "{\n  \"user\": {\n    \"a\": 1\n  }\n}");

    // Two backups within one second share the name; the second replaces the first.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The name carries a time in whole seconds, so two calls in a row nearly always collide. A
        // pair split by a second boundary proves nothing and is repeated, up to five times.
        auto b1 = backup_corrupt_in(dir, "{broken");
        auto b2 = backup_corrupt_in(dir, "second {");
        ASSERT_TRUE(b1 && b2);
        if (*b1 != *b2) continue;  // crossed a second boundary; try again
        EXPECT_EQ(read_all(*b2), "second {");
        EXPECT_EQ(b2->parent_path(), dir);
        const std::string name = b2->filename().string();
        EXPECT_EQ(name.rfind("preferences.corrupt-", 0), 0u);
        // Comparing lengths pins the fixed width of the time stamp without depending on the clock.
        EXPECT_EQ(name.size(), std::string("preferences.corrupt-20260101-120000.json").size()) << name;
        return;
    }
    FAIL() << "backups never landed in the same second";
}

TEST(PreferencesFile, WriteFailuresAreReported) {
    if (geteuid() == 0) {
        // root ignores permission bits: use a path where a file blocks the folder.
        test::TempDir dir;
        // A regular file stands where the folder should be, which stops even root from creating
        // anything below it.
        std::ofstream(dir.path() / "blocker") << "x";
        auto r = save_in(dir.path() / "blocker", "{}");
        ASSERT_FALSE(r);
        EXPECT_NE(r.message().find("blocker"), std::string::npos) << r.message();
        auto l = load_in(dir.path() / "blocker");
        EXPECT_FALSE(l);
    }
    // A folder standing where the file should be: the rename fails and the
    // temporary file is removed.
    test::TempDir dir;
    // A rename cannot put a regular file over a folder, so the save gets as far as its last step
    // and fails there.
    fs::create_directories(dir.path() / kFileName / "child");
    auto r = save_in(dir.path(), "{}");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message().rfind("Could not replace " + (dir.path() / kFileName).string() + ": ", 0), 0u)
        << r.message();
    EXPECT_FALSE(fs::exists(dir.path() / kTempName));
}

// A process killed at any moment of a save leaves either the old file or a
// complete new one, never a torn file.
TEST(PreferencesFile, KillDuringSaveLeavesACompleteFile) {
    test::TempDir dir;
    // Many array entries rather than many keys: ordered objects insert in linear time.
    std::string big = "{\"user\":{\"list\":[";
    // About 2.9 MB of text, which makes a save last long enough for a kill to land in the middle
    // of it.
    for (int i = 0; i < 60000; ++i) big += "\"" + std::to_string(i) + std::string(40, 'v') + "\",";
    big += "\"end\"]}}";
    const std::string small = R"({"user":{"old":true}})";
    // Saved before the first fork, so a complete file exists even if the child is killed before it
    // finishes anything.
    ASSERT_TRUE(save_in(dir.path(), small));
    const std::string old_text = read_all(dir.path() / kFileName);
    // What a save of the big document stores: the same document indented by two. It has no secret
    // keys, so nothing is stripped.
    const std::string new_text = Json::parse(big).dump(2);

    for (int round = 0; round < 8; ++round) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child must not return into the test runner. It saves without end until the
            // signal comes.
            for (;;) {
                (void)save_in(dir.path(), big);
                (void)save_in(dir.path(), small);
            }
        }
        // The delay grows from 5 ms in round 0 to 54 ms in round 7, so the kills fall at different
        // points of a save.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + round * 7));
        kill(pid, SIGKILL);
        int status = 0;
        // Waits until the child is really gone; reading earlier could race with its last writes.
        // It also reaps the process.
        waitpid(pid, &status, 0);
        const std::string now = read_all(dir.path() / kFileName);
        // The child alternates between both documents, so either text is right as long as it is
        // complete.
        EXPECT_TRUE(now == old_text || now == new_text) << "round " << round << ": torn file of " << now.size();
    }
}

TEST(PreferencesFile, CommandsThroughTheDispatcher) {
    test::ScopedHome home;  // the settings folder resolves under it
    const auto& d = tazlo::app::dispatcher();
    auto loaded = d.call("load_preferences", Json::object());
    ASSERT_TRUE(loaded) << loaded.message();
    const fs::path path = (*loaded)["path"].get<std::string>();
    EXPECT_EQ(path.filename(), "preferences.json");
    auto saved = d.call("save_preferences", Json{{"content", R"({"user":{"x":1},"dbPassword":"p"})"}});
    ASSERT_TRUE(saved) << saved.message();
    // A successful save answers null, and the effect shows in the next load.
    EXPECT_TRUE(saved->is_null());
    auto again = d.call("load_preferences", Json::object());
    ASSERT_TRUE(again);
    // The stripping applies on the command path too: dbPassword was sent and is not stored.
    EXPECT_EQ((*again)["content"], "{\n  \"user\": {\n    \"x\": 1\n  }\n}");
    auto backup = d.call("backup_preferences", Json{{"content", "{oops"}});
    ASSERT_TRUE(backup) << backup.message();
    EXPECT_EQ(read_all(backup->get<std::string>()), "{oops");
    // The command answers with the backup's full path, which lies beside the settings file.
    EXPECT_EQ(fs::path(backup->get<std::string>()).parent_path(), path.parent_path());
    auto missing = d.call("save_preferences", Json::object());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.message(), "command save_preferences missing required key content");
}

}  // namespace
}  // namespace tazlo::preferences::file

namespace tazlo::preferences::file {
namespace {

// Nothing planted at the temporary or backup names is written through, and
// a settings file that cannot be read is an error rather than "no file".
TEST(PreferencesFile, PlantedLinksAndUnreadableFiles) {
    test::TempDir dir;
    const fs::path victim = dir.path() / "victim";
    std::ofstream(victim) << "keep";
    // A save that opened the temporary name and followed the link would overwrite the victim.
    fs::create_symlink(victim, dir.path() / kTempName);
    ASSERT_TRUE(save_in(dir.path(), R"({"a":1})"));
    EXPECT_EQ(read_all(victim), "keep");
    // The link itself must not be renamed into place either: the settings have to end up in a file
    // of their own.
    EXPECT_FALSE(fs::is_symlink(dir.path() / kFileName));
    EXPECT_EQ(read_all(dir.path() / kFileName), "{\n  \"a\": 1\n}");

    auto first = backup_corrupt_in(dir.path(), "{x");
    ASSERT_TRUE(first) << first.message();
    // The first backup serves to learn a name in current use, which is then replaced by a link to
    // the victim.
    fs::remove(*first);
    fs::create_symlink(victim, *first);
    auto again = backup_corrupt_in(dir.path(), "{y");
    ASSERT_TRUE(again) << again.message();
    EXPECT_EQ(read_all(victim), "keep");
    for (const auto& e : fs::directory_iterator(dir.path()))  // no working file left but the planted link
        EXPECT_TRUE(e.path().extension() != ".tmp" || e.path().filename() == kTempName) << e.path();

    test::TempDir other;
    // A folder can be opened but not read as a file, so the failure comes from the read and must
    // not pass for a missing file.
    fs::create_directories(other.path() / kFileName);
    auto loaded = load_in(other.path());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.message(), "Could not read " + (other.path() / kFileName).string() + ": Is a directory");
}

}  // namespace
}  // namespace tazlo::preferences::file
