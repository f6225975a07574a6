/*
 * Checks the app log from writing to reporting: appended lines are formatted, cleaned and rotated,
 * and the tail and the diagnostics report read them back. The crash tests follow a stored offset
 * that separates crash text already acknowledged from text still to be offered. Two table tests
 * cover how error causes are joined and which advice a network failure gets. Tests that go through
 * log_dir() create a ScopedHome first, so that the folder lies under a temporary home, while the
 * others pass a TempDir path directly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "diagnostics/diagnostics.h"
#include "support/commands.h"
#include "support/fixtures.h"

namespace tazlo::diagnostics {
namespace {

namespace fs = std::filesystem;
using test::must_call;

// Reads in binary so that tests compare the exact bytes. A missing file gives an empty string, not
// an error.
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Replaces whatever the file held, which lets a loop reuse one path for all its cases. It creates
// no folders, so the parent must exist.
void write(const fs::path& p, const std::string& text) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << text;
}

TEST(AppLog, RotatesAtExactlyOneMebibyte) {
    struct Case {
        std::uint64_t size;
        bool rotated;
    };
    // 1048576 is 1024 * 1024. The size before the append decides: a full mebibyte rotates, while
    // one byte less still takes the new line and grows past the limit.
    for (const Case c : {Case{1048576, true}, Case{1048575, false}, Case{0, false}}) {
        // A new folder for each case keeps the rotated file of the first one from being found by
        // the next.
        test::TempDir dir;
        write(dir.path() / "tazlo.log", std::string(c.size, 'x'));
        ASSERT_TRUE(append_log(dir.path(), "info", "next"));
        EXPECT_EQ(fs::exists(dir.path() / "tazlo.log.1"), c.rotated) << c.size;
        auto now = fs::file_size(dir.path() / "tazlo.log");
        // After a rotation the new file holds just the appended line, hence under 100 bytes.
        // Otherwise the old content is still there and the file has grown.
        if (c.rotated) EXPECT_LT(now, 100u); else EXPECT_GT(now, c.size);
    }
}

TEST(AppLog, LineFormatLevelAndTrailingBlanks) {
    test::TempDir dir;
    ASSERT_TRUE(append_log(dir.path(), "warn", "disk nearly full \n"));
    ASSERT_TRUE(append_log(dir.path(), "Error", "two\nlines"));
    // The literal is split because a hex escape takes every hex digit that follows, and A is one.
    // Neither byte is valid UTF-8 here, and each becomes its own replacement character, EF BF BD.
    ASSERT_TRUE(append_log(dir.path(), "info", "relation \xe9\xff" "A"));
    std::string text = slurp(dir.path() / "tazlo.log");
    std::istringstream in(text);
    std::string first;
    std::getline(in, first);
    // [YYYY-MM-DD HH:MM:SS.mmm] WARN message
    ASSERT_GE(first.size(), 26u);
    // The time takes 23 characters, 10 for the date, 1 blank and 12 for the clock, so the closing
    // bracket is at index 24 and the level starts after a blank at 25.
    EXPECT_EQ(first[0], '[');
    EXPECT_EQ(first[24], ']');
    EXPECT_EQ(first.substr(25), " WARN disk nearly full");
    EXPECT_NE(text.find("] ERROR two\nlines\n"), std::string::npos);
    EXPECT_NE(text.find("] INFO relation \xEF\xBF\xBD\xEF\xBF\xBD" "A\n"), std::string::npos);
}

TEST(AppLog, FolderAndFileArePrivate) {
    test::TempDir root;
    // Neither a nor logs exists yet, so the append has to create both levels.
    fs::path dir = root.path() / "a" / "logs";
    ASSERT_TRUE(append_log(dir, "info", "x"));
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    // The mask removes the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((dir / "tazlo.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Tail, Lines) {
    test::TempDir dir;
    struct Case {
        std::string content;
        std::size_t n;
        std::string want;
    };
    // A carriage return before the newline is dropped, and a final newline does not start another
    // line. In "x\n\n" the last line is therefore the empty one, and asking for 5 lines of two
    // returns both.
    const Case cases[] = {
        {"a\r\nb\n", 1, "b"},
        {"a\r\nb\n", 5, "a\nb"},
        {"a\nb\nc", 2, "b\nc"},
        {"", 3, ""},
        {"x\n\n", 1, ""},
        {"bad \xff byte\n", 1, "bad \xEF\xBF\xBD byte"},
    };
    for (const auto& c : cases) {
        write(dir.path() / "f", c.content);
        EXPECT_EQ(tail(dir.path() / "f", c.n), c.want) << c.content;
    }
    EXPECT_EQ(tail(dir.path() / "missing", 3), "");
}

TEST(CrashSeen, OffsetParsing) {
    struct Case {
        const char* text;
        std::uint64_t want;
    };
    // Surrounding blanks and a plus sign are accepted. Everything else counts as 0 and not as a
    // partial number: 12x is not read as 12, and a value too large for 64 bits is not clamped.
    const Case cases[] = {
        {" 17 \n", 17}, {"+5", 5}, {"-3", 0}, {"abc", 0}, {"", 0}, {"12x", 0}, {"99999999999999999999999", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_seen_offset(c.text), c.want) << c.text;
}

// The steps build on each other: each acknowledgement moves the stored offset that the next
// pending check starts from.
TEST(CrashOffer, PendingAndAcknowledge) {
    test::ScopedHome home;
    fs::path dir = log_dir();
    EXPECT_EQ(dir, home.data() / "tazlo-community");
    // No crash log: nothing pending, acknowledging writes "0".
    EXPECT_EQ(crash_report_pending(), "");
    ASSERT_TRUE(crash_report_acknowledge());
    EXPECT_EQ(slurp(dir / "crash.seen"), "0");

    // The acknowledgement above has already put crash.seen into this folder, so it exists and the
    // plain write works.
    write(dir / "crash.log", "[t1] panicked at a.cpp:1:1:\nfirst\n");
    EXPECT_EQ(crash_report_pending(), "[t1] panicked at a.cpp:1:1:\nfirst");
    ASSERT_TRUE(crash_report_acknowledge());
    EXPECT_EQ(crash_report_pending(), "");

    // Appending keeps the first report, 34 bytes long, in front. Only the text from byte 34 on is
    // new, so the second report is offered alone.
    std::ofstream(dir / "crash.log", std::ios::app) << "[t2] panicked at b.cpp:2:2:\nsecond\n";
    EXPECT_EQ(crash_report_pending(), "[t2] panicked at b.cpp:2:2:\nsecond");

    // An offset beyond the file, or garbage, offers the whole log again.
    for (const char* seen : {"100000", "junk"}) {
        write(dir / "crash.seen", seen);
        EXPECT_NE(crash_report_pending().find("first"), std::string::npos) << seen;
    }
}

TEST(ErrorChain, JoinsAndSkipsContained) {
    struct Case {
        std::vector<std::string> chain;
        std::string want;
    };
    // A cause already contained in the text before it is left out, as in the second row. Empty
    // causes add no separator, so a, an empty one and b give "a: b".
    const Case cases[] = {
        {{"request failed", "connection refused"}, "request failed: connection refused"},
        {{"error: connection refused", "connection refused"}, "error: connection refused"},
        {{"a", "", "b"}, "a: b"},
        {{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(error_chain(c.chain), c.want);
}

TEST(Unreachable, AdviceRows) {
    struct Case {
        std::string cause;
        std::string advice;  // a part of the chosen row's advice, or "" for none
    };
    const Case cases[] = {
        {"invalid peer certificate: UnknownIssuer", "certificate was not trusted"},
        {"failed to lookup address information: Name or service not known", "(DNS)"},
        {"connection reset by peer", "cut off"},
        {"operation timed out", "timed out"},
        {"Connection refused", "was refused"},
        {"something else", ""},
    };
    for (const auto& c : cases) {
        std::string text = unreachable({c.cause}, "example.org");
        // Searching backwards from position 0 can only match at the very start, so this tests for
        // a prefix.
        EXPECT_EQ(text.rfind("Cause: " + c.cause, 0), 0u);
        if (!c.advice.empty()) {
            EXPECT_NE(text.find(c.advice), std::string::npos) << c.cause;
        }
        // The host and the request to the IT department appear for every cause, including the last
        // one, which matches no advice row.
        EXPECT_NE(text.find("ask your IT department to allow example.org"), std::string::npos);
        EXPECT_EQ(text.find("Windows"), std::string::npos);
    }
}

TEST(Report, KeysInOrder) {
    test::ScopedHome home;
    Json r = diagnostics_report();
    std::vector<std::string> keys;
    // The iteration order is what is tested. Sorted keys would put arch before os.
    for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"os", "arch", "logDir", "logPath", "logTail", "crashTail"}));
    EXPECT_EQ(r["os"], "linux");
}

// Passwords in messages never reach the file, and lines an older version
// wrote with one leave the report's tail without it.
TEST(Report, NoPasswordInTheLogOrItsTail) {
    test::ScopedHome home;
    const fs::path file = log_dir() / "tazlo.log";
    // Three forms of a password: inside a URL, quoted with a blank in it, and an SQL string with
    // an escaped quote. In the last two the value must be followed to its real closing quote, or a
    // rest such as "2'" would stay behind.
    const char* const messages[] = {
        "could not connect to postgresql://app:s3cret@db/shop",
        "connect host=db password='hunter 2' user=app",
        "ALTER ROLE app PASSWORD E'x\\'y'",
    };
    for (const char* m : messages) must_call("write_app_log", {{"level", "error"}, {"message", m}});
    std::string text = slurp(file);
    for (const char* secret : {"s3cret", "hunter", "x\\'y"}) EXPECT_EQ(text.find(secret), std::string::npos) << text;
    EXPECT_NE(text.find("postgresql://app:[redacted]@db/shop"), std::string::npos) << text;
    EXPECT_NE(text.find("password='[redacted]' user=app"), std::string::npos) << text;
    {
        // Writes to the file directly, so the password is really in it. The inner block closes the
        // stream, which flushes the line before the report reads the file.
        std::ofstream old(file, std::ios::app);
        old << "[2026-01-01 00:00:00.000] ERROR older line postgres://u:pw0ld@h/d\n";
    }
    Json r = must_call("diagnostics_report", Json::object());
    const std::string tail = r["logTail"];
    // The file still holds the password at this point, so it must have been removed while the tail
    // was read.
    EXPECT_EQ(tail.find("pw0ld"), std::string::npos) << tail;
    EXPECT_NE(tail.find("postgres://u:[redacted]@h/d"), std::string::npos) << tail;
}

}  // namespace
}  // namespace tazlo::diagnostics
