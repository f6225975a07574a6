// Finding the client programs: stand-in copies of other versions on PATH.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "pgtools/pgtools.h"
#include "support/fixtures.h"

namespace tazlo::pgtools {
namespace {

namespace fs = std::filesystem;

// Writes an executable shell script that stands in for a client program, creating its folder
// first.
void script(const fs::path& p, const std::string& body) {
    fs::create_directories(p.parent_path());
    // The stream closes at the end of this statement; Linux refuses to run a file that is still
    // open for writing.
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    ::chmod(p.c_str(), 0755);
}

// Replaces PATH until the end of the enclosing block, however that block is left. PATH belongs to
// the whole process, so nothing running alongside may rely on it meanwhile.
class ScopedPath {
public:
    explicit ScopedPath(const std::string& value) {
        const char* old = std::getenv("PATH");
        // Copied at once, because setenv may invalidate the pointer that getenv returned.
        old_ = old ? old : "";
        ::setenv("PATH", value.c_str(), 1);
    }
    ~ScopedPath() { ::setenv("PATH", old_.c_str(), 1); }

private:
    std::string old_;
};

TEST(ToolDiscovery, ParseVersion) {
    struct Case {
        const char* out;
        std::optional<std::string> version;
        std::optional<std::uint32_t> major;
    };
    // A dot counts only when digits follow it, so "16. y" gives 16. 99999999999 is above the
    // 32-bit limit of 4294967295: the version text is kept, but there is no major.
    const Case cases[] = {
        {"pg_dump (PostgreSQL) 16.4 (Ubuntu 16.4-1.pgdg22.04+1)\n", "16.4", 16},
        {"psql (PostgreSQL) 17beta2", "17", 17},
        {"x 16. y", "16", 16},
        {"no digits here", std::nullopt, std::nullopt},
        {"v 99999999999.1", "99999999999.1", std::nullopt},
    };
    for (const auto& c : cases) {
        auto v = parse_version(c.out);
        EXPECT_EQ(v, c.version) << c.out;
        EXPECT_EQ(v ? major_of(*v) : std::nullopt, c.major) << c.out;
    }
}

TEST(ToolDiscovery, VersionedFolders) {
    test::TempDir root;
    for (const char* d : {"15", "pgsql-17", "16.4", "share", "lib", "pgsql-pgsql-9"}) fs::create_directories(root.path() / d);
    std::ofstream(root.path() / "18") << "a file counts too";
    auto got = versioned(root.path());
    // Sorted by number from the highest down, whatever the prefix; share and lib have no number
    // and are left out. "bin" is appended without a look at the disk, as none of these entries
    // contains one.
    std::vector<fs::path> want = {root.path() / "18" / "bin", root.path() / "pgsql-17" / "bin",
                                  root.path() / "16.4" / "bin", root.path() / "15" / "bin",
                                  root.path() / "pgsql-pgsql-9" / "bin"};
    EXPECT_EQ(got, want);
    EXPECT_TRUE(versioned(root.path() / "missing").empty());
}

TEST(ToolDiscovery, ChoosesTheHighestMajorAndSkipsHangs) {
    test::TempDir dir;
    const fs::path a = dir.path() / "a", b = dir.path() / "b", c = dir.path() / "c", hang = dir.path() / "hang",
                   rel = dir.path() / "rel";
    script(a / "pg_dump", "echo 'pg_dump (PostgreSQL) 16.2'");
    script(b / "pg_dump", "echo 'pg_dump (PostgreSQL) 17.1'");
    script(c / "pg_dump", "echo 'pg_dump (PostgreSQL) 17.4'");
    // Were this copy waited for, its 99.0 would win. The full path to sleep keeps the script
    // independent of the replaced PATH.
    script(hang / "pg_dump", "/bin/sleep 30; echo 'pg_dump (PostgreSQL) 99.0'");
    fs::create_directories(a / "pg_restore");  // a folder named like the program
    fs::create_symlink(a / "missing", b / "psql");  // a broken link
    // A relative entry is never run, even when it holds a newer copy.
    const fs::path marker = dir.path() / "ran";
    // Leaves a file behind when run, so a run is noticed even if its answer is thrown away.
    script(rel / "pg_dump", "/usr/bin/touch " + marker.string() + "; echo 'pg_dump (PostgreSQL) 98.0'");
    set_version_time_limit(std::chrono::milliseconds(300));
    std::string old_cwd = fs::current_path();
    // "rel" resolves against the current folder, so without this step the missing marker would
    // prove nothing.
    fs::current_path(dir.path());
    {
        // 16.2 comes first to be beaten by a later major, and the hanging copy stands before both
        // 17s to show that the search goes on after it.
        ScopedPath path("rel:" + a.string() + ":" + hang.string() + ":" + b.string() + ":" + c.string());
        auto t0 = std::chrono::steady_clock::now();
        ToolInfo got = find_tool("pg_dump", std::nullopt);
        // Roomy for a slow machine, yet well below the 30 seconds of the hanging copy.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
        EXPECT_EQ(got.path, (b / "pg_dump").string());  // 17.1 before 17.4: equal majors keep the first
        EXPECT_EQ(got.version, "17.1");
        EXPECT_EQ(got.major, 17u);
        EXPECT_FALSE(fs::exists(marker));

        // Blanks are no folder; a folder is the only place looked at.
        EXPECT_EQ(find_tool("pg_dump", "  ").path, (b / "pg_dump").string());
        EXPECT_EQ(find_tool("pg_dump", " " + a.string() + " ").path, (a / "pg_dump").string());
        // A NUL would cut the folder to another one.
        EXPECT_EQ(find_tool("pg_dump", a.string() + std::string("\0/x", 3)).path, std::nullopt);
        // Only the subfolders hold a pg_dump, and PATH is not tried once a folder is given, so
        // everything but the name is null.
        ToolInfo none = find_tool("pg_dump", dir.path().string());
        EXPECT_EQ(lib::to_json(none).dump(), R"({"name":"pg_dump","path":null,"version":null,"major":null})");
        // Neither a folder nor a broken link is a candidate: the system's copy is found.
        ToolInfo restore = find_tool("pg_restore", std::nullopt);
        // Inequality also holds where no copy is found at all.
        EXPECT_NE(restore.path, (a / "pg_restore").string());
        ToolInfo psql = find_tool("psql", std::nullopt);
        EXPECT_NE(psql.path, (b / "psql").string());
    }
    fs::current_path(old_cwd);
    // The limit outlasts the test, so later ones would otherwise run with 300 ms.
    set_version_time_limit(std::chrono::milliseconds(5000));
}

}  // namespace
}  // namespace tazlo::pgtools
