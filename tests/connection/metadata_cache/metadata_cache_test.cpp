#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

#include "connection/metadata_cache/metadata_cache.h"
#include "lib/leftovers.h"
#include "support/commands.h"
#include "support/fixtures.h"

namespace tazlo::connection::metadata_cache {
namespace {

namespace fs = std::filesystem;
using test::must_call;

std::string sha256sum_prefix(const std::string& key) {
    test::TempDir dir;
    const fs::path file = dir.path() / "key";
    std::ofstream(file, std::ios::binary) << key;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(("sha256sum '" + file.string() + "'").c_str(), "r"), ::pclose);
    std::array<char, 128> buf{};
    std::string out = std::fgets(buf.data(), buf.size(), pipe.get()) ? buf.data() : "";
    return out.substr(0, 32) + ".json";
}

TEST(CacheFileName, FirstHalfOfTheDigestAsTheSystemToolGivesIt) {
    for (const std::string& key : std::vector<std::string>{"", "k1", "K1", "conn:42|public|v3", "Grüße, schema \"Sales Data\"",
                                  std::string("nul\0inside", 10), std::string(5000, 'x')}) {
        EXPECT_EQ(file_name(key), sha256sum_prefix(key)) << key;
        EXPECT_EQ(file_name(key).size(), 37u);
    }
    EXPECT_NE(file_name("key"), file_name("Key"));
    EXPECT_EQ(file_name("key"), file_name("key"));
}

class Cache : public ::testing::Test {
protected:
    void SetUp() override {
        auto dir = folder();
        ASSERT_TRUE(dir.ok()) << dir.message();
        dir_ = *dir;
    }
    static std::string read_key(const std::string& key) {
        Json j = must_call("read_completion_cache", {{"key", key}});
        return j.is_null() ? "<null>" : j.get<std::string>();
    }
    static void write_key(const std::string& key, const std::string& content) {
        EXPECT_TRUE(must_call("write_completion_cache", {{"key", key}, {"content", content}}).is_null());
    }
    fs::path path_of(const std::string& key) const { return dir_ / file_name(key); }
    static void set_mtime(const fs::path& path, std::time_t when) {
        const timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    }
    test::ScopedHome home_;
    fs::path dir_;
};

TEST_F(Cache, ReadBeforeWriteThenRoundTripPrivately) {
    EXPECT_EQ(read_key("k"), "<null>");
    EXPECT_FALSE(fs::exists(dir_));  // reading creates nothing
    write_key("k", "{\"v\":1}");
    EXPECT_EQ(read_key("k"), "{\"v\":1}");
    EXPECT_EQ(read_key("K"), "<null>");
    EXPECT_EQ(dir_, home_.data() / "com.halvane.tazlocommunity" / "tazlo" / "cache" / "completion");
    struct stat st {};
    ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(path_of("k").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    write_key("k", "");
    EXPECT_EQ(read_key("k"), "");
    // Only the key's file is left: no temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(Cache, SizeLimitToTheByte) {
    const std::string at_limit(kMaxContentBytes, 'a');
    write_key("big", at_limit);
    EXPECT_EQ(fs::file_size(path_of("big")), kMaxContentBytes);
    // One byte more: refused, and the older text is no longer read as if it were current.
    for (const std::string key : {"big", "other"}) {
        auto r = test::call("write_completion_cache", {{"key", key}, {"content", at_limit + "b"}});
        ASSERT_FALSE(r.ok()) << key;
        EXPECT_EQ(r.message(), "The data dictionary is larger than the 64 MiB kept on this computer: it is read from "
                               "the database each time.");
        EXPECT_FALSE(fs::exists(path_of(key)));
        EXPECT_EQ(read_key(key), "<null>");
    }
}

// A write ended midway (here by the file size limit's signal, as a kill
// would end it) leaves its working file; the next start takes it away and
// the key's older text stays whole.
TEST_F(Cache, AWriteEndedMidwayLeavesNothingAfterTheNextStart) {
    // Written without the dispatcher: its worker threads, still starting,
    // could hold a lock in the forked child and stall it for good.
    ASSERT_TRUE(write("k", "old").ok());
    const std::string big(1 << 20, 'x');
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit limit{1 << 16, 1 << 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_DFL);
        (void)write("k", big);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    ASSERT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
    test::TempDir temp;
    (void)lib::leftovers::sweep(temp.path());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
    EXPECT_EQ(read_key("k"), "old");
}

TEST_F(Cache, UnusedFilesGoAfterNinetyDays) {
    write_key("first", "1");
    const std::time_t now = std::time(nullptr);
    struct Case {
        const char* name;
        std::time_t mtime;
        bool stays;
    };
    const std::vector<Case> cases = {
        {"exactly-90-days.json", now - kMaxAge.count(), true},
        {"one-second-older.json", now - kMaxAge.count() - 1, false},
        {"recent.json", now - 60, true},
        {"future.json", now + 86400 * 365, true},
        {"any-extension.tmp", now - kMaxAge.count() - 1, false},
    };
    for (const auto& c : cases) {
        std::ofstream(dir_ / c.name) << "x";
        set_mtime(dir_ / c.name, c.mtime);
    }
    fs::create_directory(dir_ / "old-folder");
    set_mtime(dir_ / "old-folder", now - 2 * kMaxAge.count());
    // The file just written stays whatever its time says.
    set_mtime(path_of("first"), now - 10 * kMaxAge.count());
    remove_unused(dir_, path_of("first"), now);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(dir_ / c.name), c.stays) << c.name;
    EXPECT_TRUE(fs::exists(dir_ / "old-folder"));
    EXPECT_TRUE(fs::exists(path_of("first")));
    // The next write of another key clears the old one.
    write_key("second", "2");
    EXPECT_FALSE(fs::exists(path_of("first")));
    EXPECT_EQ(read_key("second"), "2");
}

TEST_F(Cache, HostileFilesReadAsNothing) {
    write_key("seed", "s");
    // Not UTF-8.
    std::ofstream(path_of("latin"), std::ios::binary) << "caf\xe9";
    EXPECT_EQ(read_key("latin"), "<null>");
    // A folder where the file should be.
    fs::create_directory(path_of("folder"));
    EXPECT_EQ(read_key("folder"), "<null>");
    // A symlink in its place is replaced by the write, never written through.
    test::TempDir elsewhere;
    const fs::path target = elsewhere.path() / "target";
    std::ofstream(target) << "keep me";
    fs::create_symlink(target, path_of("link"));
    write_key("link", "new");
    EXPECT_EQ(read_key("link"), "new");
    EXPECT_FALSE(fs::is_symlink(path_of("link")));
    std::ifstream in(target);
    std::string kept((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(kept, "keep me");
    // A content with NUL bytes comes back whole.
    write_key("nul", std::string("a\0b", 3));
    EXPECT_EQ(read_key("nul"), std::string("a\0b", 3));
}

TEST_F(Cache, FolderCannotBeMade) {
    // A file where the folder's parent should be: writing fails with the system's words.
    fs::create_directories(dir_.parent_path().parent_path());
    std::ofstream(dir_.parent_path()) << "not a folder";
    auto w = test::call("write_completion_cache", {{"key", "k"}, {"content", "c"}});
    ASSERT_FALSE(w.ok());
    EXPECT_NE(w.message().find("completion"), std::string::npos) << w.message();
    EXPECT_EQ(read_key("k"), "<null>");
    fs::remove(dir_.parent_path());

    auto missing = test::call("write_completion_cache", {{"key", "k"}});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.message(), "command write_completion_cache missing required key content");
}

// Writers of one key in threads of this process while another reads: every
// read is one whole text.
TEST_F(Cache, ConcurrentWritesOfOneKeyNeverMix) {
    const std::size_t size = 1 << 20;
    write_key("shared", std::string(size, 'a'));
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (char c : {'b', 'c', 'd', 'e'}) {
        writers.emplace_back([&, c] {
            const std::string text(size, c);
            for (int i = 0; i < 20; ++i) EXPECT_TRUE(write("shared", text).ok());
        });
    }
    std::thread reader([&] {
        while (!stop) {
            auto r = read("shared");
            ASSERT_TRUE(r.ok());
            ASSERT_TRUE(r->has_value());
            const std::string& t = **r;
            ASSERT_EQ(t.size(), size);
            ASSERT_EQ(t.find_first_not_of(t[0]), std::string::npos);
        }
    });
    for (auto& w : writers) w.join();
    stop = true;
    reader.join();
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace tazlo::connection::metadata_cache
