#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/commands.h"
#include "support/files.h"
#include "support/fixtures.h"

namespace tazlo::worksheet::files {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::put;
using namespace std::string_literals;
using test::call;
using test::must_call;

Json read(const fs::path& p, Json encoding = nullptr) {
    Json args{{"path", p.string()}};
    if (!encoding.is_null()) args["encoding"] = encoding;
    return must_call("read_source_file", args);
}
Result<Json> write(const fs::path& p, const std::string& content, const std::string& encoding,
                   const std::string& line_ending, Json backup = nullptr) {
    Json args{{"path", p.string()}, {"content", content}, {"encoding", encoding}, {"lineEnding", line_ending}};
    if (!backup.is_null()) args["backup"] = backup;
    return call("write_source_file", args);
}

TEST(SourceFiles, ReadingDetectsEncodingAndLineEnding) {
    test::TempDir dir;
    struct Case {
        std::string bytes;
        Json asked;  // null: detect
        std::string content, encoding, line_ending;
    };
    const Case cases[] = {
        {"", nullptr, "", "utf8", "lf"},
        {"\xEF\xBB\xBF", nullptr, "", "utf8bom", "lf"},
        {"a\x80", nullptr, "a\xE2\x82\xAC", "ansi", "lf"},                  // the euro sign
        {"a\x80", "utf8", "a\xEF\xBF\xBD", "utf8", "lf"},                   // U+FFFD instead
        {"a\x80", "system", "a\xE2\x82\xAC", "ansi", "lf"},                 // unknown names detect
        {"\xEF\xBB\xBFx\xFFy", nullptr, "x\xEF\xBF\xBDy", "utf8bom", "lf"},  // a mark is never ansi
        {"plain", "utf8bom", "plain", "utf8", "lf"},                       // follows the file
        {"\xEF\xBB\xBFz", "ansi", "\xC3\xAF\xC2\xBB\xC2\xBFz", "ansi", "lf"},  // the mark as three characters
        {"\x81\x8D\x8F\x90\x9D", "ansi", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D", "ansi", "lf"},
        {"a\r\nb\r\nc\nd", nullptr, "a\nb\nc\nd", "utf8", "crlf"},          // two pairs, one bare LF
        {"a\r\nb\nc", nullptr, "a\nb\nc", "utf8", "lf"},                    // the tie
        {"a\rb\r\n", nullptr, "a\rb\n", "utf8", "crlf"},                    // a lone CR stays
        {"x\0y"s, nullptr, "x\0y"s, "utf8", "lf"},                          // NUL is text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes) + " as " + c.asked.dump());
        put(dir.path() / "f.sql", c.bytes);
        Json f = read(dir.path() / "f.sql", c.asked);
        EXPECT_EQ(f["content"], c.content);
        EXPECT_EQ(f["encoding"], c.encoding);
        EXPECT_EQ(f["lineEnding"], c.line_ending);
        EXPECT_EQ(f["readOnly"], false);
        EXPECT_EQ(f["modifiedMs"], must_call("source_file_modified", {{"path", (dir.path() / "f.sql").string()}}));
    }
    Json keys = Json::array();
    const Json last = read(dir.path() / "f.sql");
    for (auto& [k, v] : last.items()) keys.push_back(k);
    EXPECT_EQ(keys, Json({"content", "encoding", "lineEnding", "modifiedMs", "readOnly"}));
}

TEST(SourceFiles, ReadFailuresAndModifiedTimes) {
    test::TempDir dir;
    const fs::path missing = dir.path() / "gone.sql";
    auto r = call("read_source_file", {{"path", missing.string()}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message(), "Could not open " + missing.string() + ": No such file or directory (os error 2)");
    EXPECT_TRUE(must_call("source_file_modified", {{"path", missing.string()}}).is_null());
    auto nul = call("read_source_file", {{"path", dir.path().string() + "/a\0b"s}});
    EXPECT_FALSE(nul);

    put(dir.path() / "ro.sql", "x");
    ::chmod((dir.path() / "ro.sql").c_str(), 0444);
    EXPECT_EQ(read(dir.path() / "ro.sql")["readOnly"], true);
    ::chmod((dir.path() / "ro.sql").c_str(), 0200);  // write bit only: not read-only
    if (::geteuid() != 0) {
        EXPECT_FALSE(call("read_source_file", {{"path", (dir.path() / "ro.sql").string()}}));
    } else {
        EXPECT_EQ(read(dir.path() / "ro.sql")["readOnly"], false);
    }
    // A folder, a pipe without a writer and an endless device are refused at once, not read.
    const fs::path fifo = dir.path() / "pipe.sql";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string p : {dir.path().string(), fifo.string(), "/dev/zero"s}) {
        SCOPED_TRACE(p);
        auto refused = call("read_source_file", {{"path", p}});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.message(), "Could not open " + p + ": it is not a regular file");
    }
}

// Only a regular file of at most 256 MiB is read: a FIFO or a device is
// refused at once (never waited on or read without end), a huge sparse file
// before any memory is taken for it; the file stays as it was.
TEST(SourceFiles, ReadsOnlyRegularFilesWithinTheLimit) {
    test::TempDir dir;
    const fs::path d = dir.path();
    test::UnblockedFifo fifo(d / "pipe.sql");
    ASSERT_TRUE(test::make_sparse(d / "huge.sql", std::uint64_t(100) << 30));
    ASSERT_TRUE(test::make_sparse(d / "over.sql", (std::uint64_t(256) << 20) + 1));
    fs::create_symlink(d / "pipe.sql", d / "to-pipe.sql");
    put(d / "small.sql", "select 1;\r\n");
    const std::string not_regular = "it is not a regular file";
    const std::string too_large = "it is larger than 256 MiB, the most that is read";
    const struct {
        fs::path path;
        std::string reason;  // "" reads
    } cases[] = {
        {d / "pipe.sql", not_regular}, {d / "to-pipe.sql", not_regular}, {"/dev/zero", not_regular},
        {d, not_regular},             {d / "huge.sql", too_large},       {d / "over.sql", too_large},
        {d / "small.sql", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        auto r = call("read_source_file", {{"path", c.path.string()}});
        if (c.reason.empty()) {
            ASSERT_TRUE(r) << r.message();
            EXPECT_EQ((*r)["content"], "select 1;\n");
            continue;
        }
        ASSERT_FALSE(r);
        EXPECT_EQ(r.message(), "Could not open " + c.path.string() + ": " + c.reason);
    }
    EXPECT_EQ(fs::file_size(d / "huge.sql"), std::uint64_t(100) << 30);
    EXPECT_TRUE(fs::is_fifo(d / "pipe.sql"));
    EXPECT_EQ(slurp(d / "small.sql"), "select 1;\r\n");
}

TEST(SourceFiles, SavingAppliesLineEndingAndEncoding) {
    test::TempDir dir;
    const fs::path p = dir.path() / "s.sql";
    struct Case {
        std::string content, encoding, line_ending, bytes;
    };
    const Case cases[] = {
        {"a\r\nb\nc", "utf8", "crlf", "a\r\nb\r\nc"},                 // never CR CR LF
        {"a\r\nb\nc", "utf8", "lf", "a\nb\nc"},
        {"x", "utf8bom", "lf", "\xEF\xBB\xBFx"},
        {"\xE2\x82\xAC \xC3\xA9", "ansi", "lf", "\x80 \xE9"},          // euro sign, é
        {"\xC2\x9D", "ansi", "lf", "\x9D"},                           // an unassigned byte's control
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content + " " + c.encoding + " " + c.line_ending);
        auto ms = write(p, c.content, c.encoding, c.line_ending);
        ASSERT_TRUE(ms) << ms.message();
        EXPECT_EQ(slurp(p), c.bytes);
        EXPECT_EQ(*ms, must_call("source_file_modified", {{"path", p.string()}}));
    }
    // A character without a byte fails and leaves the file as it was, with no backup.
    for (const std::string bad : {"\xC4\x80", "\xC2\x80", "\xF0\x9F\x98\x80"}) {
        put(p, "old");
        auto r = write(p, "ok " + bad + " rest", "ansi", "lf", Json{{"count", 2}});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.message(), "The character '" + bad +
                                   "' cannot be saved as ANSI (Windows-1252). Save the file as UTF-8 instead.");
        EXPECT_EQ(slurp(p), "old");
        EXPECT_FALSE(fs::exists(dir.path() / "s.sql.bak"));
    }
    // An encoding or line ending it does not know is refused, the file as it was.
    const std::pair<std::string, std::string> unknown[] = {
        {"anything", "lf"}, {"UTF8", "lf"}, {"", "lf"}, {"utf8", "other"}, {"utf8", "CRLF"}, {"ansi", ""}};
    for (const auto& [encoding, line_ending] : unknown) {
        SCOPED_TRACE(encoding + "/" + line_ending);
        put(p, "old");
        auto r = write(p, "new", encoding, line_ending, Json{{"count", 2}});
        ASSERT_FALSE(r);
        EXPECT_NE(r.message().find(encoding == "utf8" || encoding == "ansi" ? "unknown line ending" : "unknown encoding"),
                  std::string::npos)
            << r.message();
        EXPECT_EQ(slurp(p), "old");
        EXPECT_FALSE(fs::exists(dir.path() / "s.sql.bak"));
    }
    // Nothing but the file is left in the folder.
    std::size_t n = 0;
    for (auto& e : fs::directory_iterator(dir.path())) n += e.path().filename() != "s.sql";
    EXPECT_EQ(n, 0u);
}

TEST(SourceFiles, BackupsRotate) {
    test::TempDir dir;
    const fs::path p = dir.path() / "q.sql";
    // A new file gets no backup, whatever the count.
    ASSERT_TRUE(write(p, "v1", "utf8", "lf", Json{{"count", 3}}));
    EXPECT_FALSE(fs::exists(dir.path() / "q.sql.bak"));
    for (int v = 2; v <= 5; ++v) ASSERT_TRUE(write(p, "v" + std::to_string(v), "utf8", "lf", Json{{"count", 3}}));
    EXPECT_EQ(slurp(p), "v5");
    EXPECT_EQ(slurp(dir.path() / "q.sql.bak"), "v4");
    EXPECT_EQ(slurp(dir.path() / "q.sql.1.bak"), "v3");
    EXPECT_EQ(slurp(dir.path() / "q.sql.2.bak"), "v2");
    EXPECT_FALSE(fs::exists(dir.path() / "q.sql.3.bak"));

    // Another folder (created with its parents, surrounding blanks trimmed), the array form, count 1.
    const fs::path other = dir.path() / "keep" / "deep";
    ASSERT_TRUE(write(p, "v6", "utf8", "lf", Json::array({"  " + other.string() + " ", 1})));
    EXPECT_EQ(slurp(other / "q.sql.bak"), "v5");
    // A directory of blanks means the file's own folder; count 0 keeps none.
    ASSERT_TRUE(write(p, "v7", "utf8", "lf", Json{{"directory", "   "}, {"count", 1}, {"unknown", true}}));
    EXPECT_EQ(slurp(dir.path() / "q.sql.bak"), "v6");
    ASSERT_TRUE(write(p, "v8", "utf8", "lf", Json{{"count", 0}}));
    EXPECT_EQ(slurp(dir.path() / "q.sql.bak"), "v6");

    // A backup folder that cannot be made: the target stays.
    put(dir.path() / "blocker", "x");
    auto r = write(p, "v9", "utf8", "lf", Json{{"directory", (dir.path() / "blocker" / "b").string()}, {"count", 1}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message().rfind("Could not create the backup folder " + (dir.path() / "blocker" / "b").string() + ": ", 0),
              0u)
        << r.message();
    EXPECT_EQ(slurp(p), "v8");
    EXPECT_FALSE(write(p, "x", "utf8", "lf", Json{{"count", "three"}}));

    // The largest count saves at once, moving only the slots that exist (a gap stays a gap).
    const fs::path q = dir.path() / "big.sql";
    put(q, "old");
    put(dir.path() / "big.sql.bak", "b0");
    put(dir.path() / "big.sql.2.bak", "b2");
    put(dir.path() / "big.sql.x.bak", "other");
    ASSERT_TRUE(write(q, "new", "utf8", "lf", Json{{"count", 4294967295u}}));
    EXPECT_EQ(slurp(q), "new");
    EXPECT_EQ(slurp(dir.path() / "big.sql.bak"), "old");
    EXPECT_EQ(slurp(dir.path() / "big.sql.1.bak"), "b0");
    EXPECT_EQ(slurp(dir.path() / "big.sql.3.bak"), "b2");
    EXPECT_FALSE(fs::exists(dir.path() / "big.sql.2.bak"));
    EXPECT_EQ(slurp(dir.path() / "big.sql.x.bak"), "other");
}

TEST(SourceFiles, SavesKeepModesAndFollowLinks) {
    test::TempDir dir;
    for (mode_t mode : {0600, 0755, 0640}) {
        const fs::path p = dir.path() / ("m" + std::to_string(mode) + ".sh");
        put(p, "old");
        ::chmod(p.c_str(), mode);
        ASSERT_TRUE(write(p, "new", "utf8", "lf"));
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(slurp(p), "new");
    }
    // The link stays a link; its target (in another folder) gets the text.
    fs::create_directory(dir.path() / "real");
    put(dir.path() / "real" / "t.sql", "old");
    fs::create_symlink("real/t.sql", dir.path() / "link.sql");
    ASSERT_TRUE(write(dir.path() / "link.sql", "through the link", "utf8", "lf"));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.sql"));
    EXPECT_EQ(slurp(dir.path() / "real" / "t.sql"), "through the link");
    // A dangling link creates its target.
    fs::create_symlink("real/new.sql", dir.path() / "dangling.sql");
    ASSERT_TRUE(write(dir.path() / "dangling.sql", "made", "utf8", "lf"));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling.sql"));
    EXPECT_EQ(slurp(dir.path() / "real" / "new.sql"), "made");
    // A folder that cannot be written: the save fails with the save message.
    if (::geteuid() != 0) {
        ::chmod((dir.path() / "real").c_str(), 0555);
        auto r = write(dir.path() / "real" / "t.sql", "x", "utf8", "lf");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.message().rfind("Could not save ", 0), 0u);
        ::chmod((dir.path() / "real").c_str(), 0755);
    }
    auto missing_folder = write(dir.path() / "no" / "such.sql", "x", "utf8", "lf");
    ASSERT_FALSE(missing_folder);
    EXPECT_EQ(missing_folder.message(),
              "Could not save " + (dir.path() / "no" / "such.sql").string() + ": No such file or directory (os error 2)");
}

TEST(SourceFiles, ConcurrentSavesOfOneStemDoNotMeet) {
    test::TempDir dir;
    // q.sql and q.txt share the stem; each save has a sibling of its own.
    std::string a(200000, 'a'), b(200000, 'b');
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            const bool first = i % 2 == 0;
            for (int k = 0; k < 10; ++k)
                if (!write(dir.path() / (first ? "q.sql" : "q.txt"), first ? a : b, "utf8", "lf")) ++failures;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(slurp(dir.path() / "q.sql"), a);
    EXPECT_EQ(slurp(dir.path() / "q.txt"), b);
    for (auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().extension() == ".tmp", false) << e.path();
}

}  // namespace
}  // namespace tazlo::worksheet::files
