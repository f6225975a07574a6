/*
 * Runs create_folder through the app dispatcher on paths in a temporary folder and checks both the
 * reply and the disk: parents are made as needed, and an entry already at the path, whether file,
 * folder or dangling link, makes the call fail.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "lib/dispatcher.h"
#include "app/app.h"
#include "support/fixtures.h"

namespace tazlo::worksheet::files {
namespace {

namespace fs = std::filesystem;

TEST(CreateFolder, Cases) {
    test::TempDir dir;
    std::ofstream(dir.path() / "file.txt") << "x";
    fs::create_directory(dir.path() / "existing");
    // The target does not exist, so fs::exists, which follows links, would report nothing here;
    // the link itself must still count as taken.
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
    std::ofstream(dir.path() / "blocker") << "x";
    struct Case {
        std::string path;
        std::string want_error;  // exact failure, "" for success, "*" for any failure
    };
    const Case cases[] = {
        {(dir.path() / "a" / "b" / "c").string(), ""},
        {(dir.path() / "file.txt").string(), (dir.path() / "file.txt").string() + " already exists."},
        {(dir.path() / "existing").string(), (dir.path() / "existing").string() + " already exists."},
        {(dir.path() / "dangling").string(), (dir.path() / "dangling").string() + " already exists."},
        {(dir.path() / "blocker" / "sub").string(), "*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = tazlo::app::dispatcher().call("create_folder", Json{{"path", c.path}});
        if (c.want_error.empty()) {
            ASSERT_TRUE(r) << r.message();
            EXPECT_TRUE(r->is_null());
            EXPECT_TRUE(fs::is_directory(c.path));
        } else if (c.want_error == "*") {
            ASSERT_FALSE(r);
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test that leaves the system's own wording open.
            EXPECT_EQ(r.message().rfind(c.path + " could not be created: ", 0), 0u) << r.message();
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.message(), c.want_error);
        }
    }
}

}  // namespace
}  // namespace tazlo::worksheet::files
