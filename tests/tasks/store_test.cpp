// The task list's file: reading rules, the written form, and writers in
// several processes at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/files.h"
#include "support/fixtures.h"
#include "tasks/tasks.h"

namespace tazlo::tasks {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::put;

TEST(TaskStore, ReadingRules) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;  // empty: reads
    };
    // A task may be an object or an array with its fields in order. Unknown keys and nulls for
    // optional fields pass; a missing required field, a repeated key or a wrong type does not.
    // "file.json" is a marker for the empty file, where only the path at the start of the message
    // is checked.
    const Case cases[] = {
        {"empty array", "[]", ""},
        {"minimal", R"([{"id":"a","name":"A","kind":"sql","connectionId":"c"}])", ""},
        {"positional", R"([["a","A","restore","c"]])", ""},
        {"unknown key", R"([{"id":"a","name":"A","kind":"sql","connectionId":"c","extra":1}])", ""},
        {"nulls", R"([{"id":"a","name":"A","kind":"sql","connectionId":"c","backup":null,"schedule":null,"lastRun":null}])", ""},
        {"empty file", "", "file.json"},
        {"missing id", R"([{"name":"A","kind":"sql","connectionId":"c"}])", "missing field `id`"},
        {"missing at", R"([{"id":"a","name":"A","kind":"sql","connectionId":"c","schedule":{"every":"daily"}}])",
         "missing field `at`"},
        {"run missing seconds",
         R"([{"id":"a","name":"A","kind":"sql","connectionId":"c","lastRun":{"at":"x","success":true,"message":""}}])",
         "missing field `seconds`"},
        {"duplicate", R"([{"id":"a","id":"b","name":"A","kind":"sql","connectionId":"c"}])", "duplicate field `id`"},
        {"wrong type", R"(["x"])", "struct Task"},
        {"short array", R"([["a","A","sql"]])", "struct Task"},
        {"wrong schedule", R"([{"id":"a","name":"A","kind":"sql","connectionId":"c","schedule":3}])",
         "struct TaskSchedule"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        put(dir.path() / "tasks.json", c.text);
        auto got = load_tasks(dir.path());
        if (c.error.empty()) {
            EXPECT_TRUE(got.ok()) << c.name << ": " << (got ? "" : got.message());
            continue;
        }
        ASSERT_FALSE(got.ok()) << c.name;
        std::string want_path = (dir.path() / "tasks.json").string() + ": ";
        // rfind with position 0 can match only at the start, so this asks whether the message
        // begins with the file's path.
        EXPECT_EQ(got.message().rfind(want_path, 0), 0u) << c.name << ": " << got.message();
        if (c.error != "file.json") {
            EXPECT_NE(got.message().find(c.error), std::string::npos) << c.name << ": " << got.message();
            EXPECT_NE(got.message().find(" at line "), std::string::npos) << c.name;
        }
    }
}

// The input has a key the store does not know and lacks several it does. The written text is
// compared in full, so key order, indentation, nulls and the missing final newline are all part of
// the format.
TEST(TaskStore, WritesEveryKeyAndDropsUnknownOnes) {
    test::TempDir dir;
    put(dir.path() / "tasks.json",
        R"([{"id":"a","name":"A","kind":"restore","connectionId":"c","old":true,"schedule":{"every":"daily","at":"02:00"}}])");
    auto list = load_tasks(dir.path());
    ASSERT_TRUE(list.ok()) << list.message();
    ASSERT_EQ(list->size(), 1u);
    const Task& t = list->front();
    EXPECT_EQ(t.kind, "restore");
    EXPECT_EQ(t.sql, "");
    EXPECT_FALSE(t.single_transaction);
    EXPECT_FALSE(t.backup || t.last_run);
    ASSERT_TRUE(t.schedule);
    EXPECT_TRUE(t.schedule->days.empty());
    // Saving the list just read drops "old" and writes the absent "days" as an empty array.
    ASSERT_TRUE(save_tasks(dir.path(), *list).ok());
    EXPECT_EQ(slurp(dir.path() / "tasks.json"), R"([
  {
    "id": "a",
    "name": "A",
    "kind": "restore",
    "connectionId": "c",
    "backup": null,
    "sql": "",
    "singleTransaction": false,
    "query": "",
    "output": "",
    "schedule": {
      "every": "daily",
      "at": "02:00",
      "days": []
    },
    "lastRun": null
  }
])");
    // An empty list is written as [] and the file stays.
    ASSERT_TRUE(save_tasks(dir.path(), {}).ok());
    EXPECT_EQ(slurp(dir.path() / "tasks.json"), "[]");
    EXPECT_TRUE(load_tasks(dir.path())->empty());
}

// A missing file reads as an empty list, while a file that exists but is empty is an error, as the
// table in ReadingRules has it.
TEST(TaskStore, MissingFileIsEmptyAndSaveCreatesFolders) {
    test::TempDir dir;
    fs::path folder = dir.path() / "a" / "b";
    EXPECT_TRUE(load_tasks(folder)->empty());
    // The id is only data in the JSON, so a space and a slash in it need no special care here.
    Task t{"nightly backup/1", "N", "sql", "c"};
    ASSERT_TRUE(save_tasks(folder, {t}).ok());
    EXPECT_EQ(load_tasks(folder)->front().id, "nightly backup/1");
}

// Two processes replacing the list while a third changes one task's last
// run: every state of the file on the way parses.
TEST(TaskStore, ConcurrentWritersNeverLeaveBrokenJson) {
    test::TempDir dir;
    fs::path folder = dir.path();
    Task a{"a", "A", "sql", "c"}, b{"b", "B", "sql", "c"};
    ASSERT_TRUE(save_tasks(folder, {a, b}).ok());
    // The parent gets the pid back at once. The child works through its loop and leaves by _exit;
    // if it returned, it would go on running the parent's tests.
    auto child = [&](int which) {
        pid_t pid = ::fork();
        if (pid != 0) return pid;
        int bad = 0;
        for (int i = 0; i < 200; ++i) {
            if (which < 2) {
                Task t = which == 0 ? a : b;
                t.name = "writer " + std::to_string(which) + " " + std::to_string(i);
                // Writers 0 and 1 replace the list without reading it, so they may discard the
                // last run that writer 2 has just stored. The test asks for files that parse, not
                // for a certain final content.
                if (!save_tasks(folder, {a, t}).ok()) ++bad;
            } else {
                auto s = update_tasks(folder, [&](TaskList& list) -> Status {
                    // Writer 0 saves a next to a renamed copy with the same id, so there can be
                    // two matches, and the loop marks each of them.
                    for (auto& t : list)
                        if (t.id == "a") t.last_run = TaskRun{"2026-12-24 02:00:00", true, std::to_string(i), 0.5};
                    return {};
                });
                if (!s) ++bad;
            }
            // Each process also reads after every write, while the others may be in the middle of
            // theirs; a half-written file would count as bad here.
            if (!load_tasks(folder).ok()) ++bad;
        }
        ::_exit(bad == 0 ? 0 : 1);
    };
    // All three are started before the first wait, so that their loops overlap.
    pid_t pids[] = {child(0), child(1), child(2)};
    for (pid_t p : pids) {
        int status = 0;
        ASSERT_EQ(::waitpid(p, &status, 0), p);
        // A failed gtest check inside a child would not reach this process, so the exit status
        // carries the result.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_TRUE(load_tasks(folder).ok());
    // Temporary files must be gone once the writers have ended; only the list and its lock file
    // may stay.
    for (const auto& e : fs::directory_iterator(folder))
        EXPECT_TRUE(e.path().filename() == "tasks.json" || e.path().filename() == "tasks.json.lock") << e.path();
}

}  // namespace
}  // namespace tazlo::tasks
