// Model downloads from an HTTPS hub stand-in with the fixtures' test CA.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "ai/download/download.h"
#include "app/app.h"
#include "connection/child/process.h"
#include "engine_fixture.h"
#include "support/fixtures.h"

namespace tazlo::test {
namespace {

namespace fs = std::filesystem;
namespace dl = ai::download;

// Downloads a model through the dispatcher from a local HTTPS server and checks the installed
// file, the partial file, the event records and the requests the server logged. The server and its
// two random files are set up once for the suite, while each test has its own home folder and
// starts with an empty request log. The route in an address selects how the server behaves, such
// as ignoring ranges, cutting the file short or stalling. Downloads run one at a time and share
// global client hooks, so tests that change the hooks must put them back.
std::string sha256_hex(const std::string& data) {
    unsigned char md[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), md);
    return dl::hex(std::span<const unsigned char>(md, sizeof md));
}

// Reads in binary mode so that the comparison is byte for byte; a file that cannot be opened reads
// as an empty string.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A name must end in .gguf in either case, have something before it, not begin with a dot, and
// hold no slash, backslash, colon or NUL.
TEST(AiDownloadNames, FileNameCheck) {
    for (const char* ok : {"model.GGUF", "qwen2.5-coder-1.5b-q4_k_m.gguf"}) EXPECT_TRUE(dl::valid_name(ok)) << ok;
    for (const char* bad : {"", "model.bin", ".model.gguf", "a/b.gguf", "..\\b.gguf", "c:b.gguf", ".gguf"})
        EXPECT_FALSE(dl::valid_name(bad)) << bad;
    // The length of 8 counts the NUL; without it the string would be just "a" and be refused for
    // its missing extension instead.
    EXPECT_FALSE(dl::valid_name(std::string("a\0b.gguf", 8)));
    unsigned char bytes[] = {0x00, 0x0f, 0xa0, 0xff};
    // Each byte gives two lower-case digits, so the leading zeros of 0x00 and 0x0f are kept.
    EXPECT_EQ(dl::hex(bytes), "000fa0ff");
}

// The server, its folder and the content are static because they outlive the single test; home and
// models belong to one test and are made anew for each.
class AiDownload : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string ca = env("TAZLO_TEST_TLS_CA");
        // Leaving root_ null is the signal by which SetUp skips every test of the suite.
        if (ca.empty()) return;
        root_ = new TempDir;
        // A fixed seed gives the same bytes, and so the same digests, on every run.
        std::mt19937 rng(7);
        auto random_bytes = [&](std::size_t n) {
            std::string s(n, '\0');
            for (auto& c : s) c = static_cast<char>(rng());
            return s;
        };
        content_ = random_bytes(3 << 20);
        std::ofstream(root_->path() / "m.gguf", std::ios::binary) << content_;
        // It has the same length as m.gguf but other bytes, so no size check can tell them apart
        // and only the digest can.
        std::ofstream(root_->path() / "other.gguf", std::ios::binary) << random_bytes(content_.size());
        fs::path dir = fs::path(ca).parent_path();
        fs::path portfile = root_->path() / "ports";
        hub_ = new connection::child::Process;
        auto p = connection::child::Process::start(
            {"/usr/bin/python3", std::string(TAZLO_SOURCE_DIR) + "/tests/ai/hub_standin.py", root_->path().string(),
             env("TAZLO_TEST_TLS_SERVER_CERT"), env("TAZLO_TEST_TLS_SERVER_KEY"), portfile.string(),
             (dir / "expired.crt").string(), (dir / "expired.key").string()},
            {});
        ASSERT_TRUE(p.ok()) << p.message();
        *hub_ = std::move(p).value();
        // Waits up to 4 seconds (200 times 20 ms) for the server to write its ports.
        for (int i = 0; i < 200 && !fs::exists(portfile); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream in(portfile);
        in >> port_ >> alt_port_ >> expired_port_;
        // If the file never appeared or held no number, port_ is 0 and the suite stops here.
        ASSERT_NE(port_, 0);
    }
    static void TearDownTestSuite() {
        // The server goes before the folder it was started on. After a run without the test CA
        // both pointers are null, and deleting them does nothing.
        delete hub_;
        delete root_;
        hub_ = nullptr;
        root_ = nullptr;
    }
    void SetUp() override {
        if (!root_) GTEST_SKIP() << "no test CA (run under scripts/with-fixtures)";
        dl::client::set_test_hooks({env("TAZLO_TEST_TLS_CA"), std::chrono::seconds(60)});
        // The log belongs to the whole suite; removing it lets requests() show this test's
        // requests only.
        fs::remove(root_->path() / "requests.jsonl");
        models = home.data() / "tazlo" / "models";
    }
    // Runs after a skipped SetUp too, and drops the test CA and the wait so that they do not leak
    // into later tests of the process.
    void TearDown() override { dl::client::set_test_hooks({}); }

    static std::string url(const std::string& route, const std::string& name = "m.gguf", int port = 0,
                           const char* host = "127.0.0.1") {
        // Port 0 stands for the server's main port, which is not known until the suite has been
        // set up.
        return fmt::format("https://{}:{}/{}/{}", host, port ? port : port_, route, name);
    }
    // The target name and the default digest are those of m.gguf whatever the addresses deliver.
    // An address of other.gguf therefore yields a file of the right size with the wrong digest.
    Json model(std::vector<std::string> urls, std::string digest = "") const {
        return Json{{"file", "m.gguf"}, {"urls", urls}, {"sha256", digest.empty() ? sha256_hex(content_) : digest},
                    {"size", content_.size()}};
    }
    Result<Json> download(const Json& m, Recorder& events) const {
        return tazlo::app::dispatcher().call("ai_download_model", {{"model", m}, {"events", 1}}, events.context());
    }
    // Reads one JSON object per line. A missing log gives an empty list, which is what the checks
    // for "no request" see after the log was removed.
    static std::vector<Json> requests() {
        std::vector<Json> out;
        std::ifstream in(root_->path() / "requests.jsonl");
        for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
        return out;
    }
    static std::vector<std::string> kinds(const std::vector<Json>& events) {
        std::vector<std::string> out;
        for (const auto& e : events) out.push_back(e["kind"]);
        return out;
    }
    void write_part(std::size_t n) const {
        fs::create_directories(models);
        // The bytes are a true prefix of the content, so a download resumed behind them can still
        // match the digest.
        std::ofstream(models / "m.gguf.part", std::ios::binary) << content_.substr(0, n);
    }

    ScopedHome home;
    fs::path models;
    static inline TempDir* root_ = nullptr;
    static inline connection::child::Process* hub_ = nullptr;
    static inline std::string content_;
    static inline int port_ = 0, alt_port_ = 0, expired_port_ = 0;
};

TEST_F(AiDownload, FreshThenInstalledThenReplaced) {
    Recorder events;
    auto r = download(model({url("f")}), events);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(*r, (models / "m.gguf").string());
    EXPECT_EQ(read_file(models / "m.gguf"), content_);
    EXPECT_FALSE(fs::exists(models / "m.gguf.part"));
    auto got = events.records();
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got.front(), (Json{{"kind", "started"}, {"url", url("f")}, {"received", 0}, {"total", content_.size()}}));
    // The record before the last must report the full size, so the final progress is sent even if
    // little time has passed since the one before.
    EXPECT_EQ(got[got.size() - 2], (Json{{"kind", "progress"}, {"received", content_.size()}, {"total", content_.size()}}));
    EXPECT_EQ(got.back()["kind"], "verifying");

    // Installed and verified: one record, no request; the digest's case does not matter.
    fs::remove(root_->path() / "requests.jsonl");
    Recorder again;
    std::string upper = sha256_hex(content_);
    // Only the letters a to f change; the digest still names the same content.
    for (auto& c : upper) c = static_cast<char>(std::toupper(c));
    ASSERT_TRUE(download(model({url("f")}, upper), again).ok());
    EXPECT_EQ(kinds(again.records()), std::vector<std::string>{"verifying"});
    EXPECT_TRUE(requests().empty());

    // Same size, other content: fetched again and replaced.
    std::ofstream(models / "m.gguf", std::ios::binary) << std::string(content_.size(), 'z');
    Recorder third;
    ASSERT_TRUE(download(model({url("f")}), third).ok());
    EXPECT_EQ(read_file(models / "m.gguf"), content_);
    // The installed file is hashed before anything is fetched, as its size alone looks right; the
    // mismatch then leads to the download.
    EXPECT_EQ(kinds(third.records()).front(), "verifying");
}

TEST_F(AiDownload, ResumeAndItsRefusals) {
    // In the second row the server ignores the range and sends the whole file, so writing must
    // restart at 0; appending would leave 1000000 bytes too many. In the third the partial file is
    // 5 bytes too long to be continued, so no range is asked for.
    struct Case {
        const char* name;
        std::size_t part;      // bytes in the partial file before
        std::string route;
        std::uint64_t started;  // the resume offset "started" reports
        std::optional<std::string> range;
    } cases[] = {
        {"resumed", 1000000, "f", 1000000, "bytes=1000000-"},
        {"range ignored", 1000000, "norange", 0, "bytes=1000000-"},
        {"partial longer than the file", content_.size() + 5, "f", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        fs::remove_all(models);
        fs::remove(root_->path() / "requests.jsonl");
        if (c.part > content_.size()) {
            fs::create_directories(models);
            // Written here directly because write_part can give no more than the content itself.
            std::ofstream(models / "m.gguf.part", std::ios::binary) << content_ << "extra";
        } else {
            write_part(c.part);
        }
        Recorder events;
        auto r = download(model({url(c.route)}), events);
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.message();
        EXPECT_EQ(read_file(models / "m.gguf"), content_) << c.name;
        EXPECT_EQ(events.records().front()["received"], c.started) << c.name;
        auto reqs = requests();
        // One request must do in every case: when the range is ignored, the reply already under
        // way is used instead of asking again.
        ASSERT_EQ(reqs.size(), 1u) << c.name;
        if (c.range) EXPECT_EQ(reqs[0]["range"], *c.range) << c.name;
        else EXPECT_TRUE(reqs[0]["range"].is_null()) << c.name;
    }
}

TEST_F(AiDownload, FailuresPerAddress) {
    std::string size = std::to_string(content_.size());
    // A partial file stays after a short or an overlong transfer, but not after a digest mismatch,
    // since continuing wrong bytes could never succeed. The 404 leaves none because no content was
    // accepted.
    struct Case {
        std::string url;
        std::string line;  // after "{url}: "
        bool part_kept;
    } cases[] = {
        {url("short"), "The download stopped at " + std::to_string(content_.size() - 10) + " of " + size +
                           " bytes; try again to continue it.", true},
        {url("long"), "The server sent more than the file's " + size + " bytes.", true},
        {url("f", "none.gguf"), "HTTP 404 Not Found", false},
        {url("f", "other.gguf"), "the file is not the expected one (SHA-256 " +
                                     sha256_hex(read_file(root_->path() / "other.gguf")) + "); it was deleted.", false},
    };
    for (const auto& c : cases) {
        fs::remove_all(models);
        Recorder events;
        auto r = download(model({c.url}), events);
        ASSERT_FALSE(r.ok()) << c.url;
        // The message is a heading followed by a line for the failed address, so one address gives
        // exactly two lines.
        EXPECT_EQ(r.message(), "The model could not be downloaded.\n" + c.url + ": " + c.line);
        EXPECT_EQ(fs::exists(models / "m.gguf.part"), c.part_kept) << c.url;
        EXPECT_FALSE(fs::exists(models / "m.gguf")) << c.url;
    }
    // The first delivers another file: deleted, and the second is fetched from 0.
    fs::remove_all(models);
    fs::remove(root_->path() / "requests.jsonl");
    Recorder events;
    auto two = download(model({url("f", "other.gguf"), url("f")}), events);
    ASSERT_TRUE(two.ok()) << two.message();
    EXPECT_EQ(read_file(models / "m.gguf"), content_);
    ASSERT_EQ(requests().size(), 2u);
    // No range was sent, which shows that the rejected file was gone before the second address was
    // tried.
    EXPECT_TRUE(requests()[1]["range"].is_null());

    fs::remove_all(models);
    Recorder none;
    auto empty = download(model({}), none);
    ASSERT_FALSE(empty.ok());
    // Without addresses there is nothing to report, and only the heading with its line break
    // remains.
    EXPECT_EQ(empty.message(), "The model could not be downloaded.\n");
}

TEST_F(AiDownload, RefusedBeforeAnyRequest) {
    Recorder events;
    Json bad_name = model({url("f")});
    bad_name["file"] = "../m.gguf";
    auto r = download(bad_name, events);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "../m.gguf is not a model file name.");
    auto digest = download(model({url("f")}, "abc"), events);
    ASSERT_FALSE(digest.ok());
    EXPECT_EQ(digest.message(), "abc is not a SHA-256 digest (64 hexadecimal digits).");
    EXPECT_TRUE(requests().empty());
    // The file name and the digest are both checked before the first event, so a refused call
    // leaves the caller with the error alone.
    EXPECT_TRUE(events.records().empty());
    auto missing = tazlo::app::dispatcher().call(
        "ai_download_model", {{"model", {{"file", "m.gguf"}, {"urls", Json::array()}, {"size", 1}}}, {"events", 1}},
        events.context());
    // This one fails while the arguments are being read, so the message names the missing field.
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.message().find("missing field `sha256`"), std::string::npos) << missing.message();
}

TEST_F(AiDownload, OnlyCheckedHttpsPeers) {
    dl::client::set_test_hooks({env("TAZLO_TEST_TLS_CA"), std::chrono::seconds(60)});
    // Plain HTTP is refused both as the given address and as the target of a redirect. The other
    // rows use a different loopback host and an expired certificate, and the error must say which
    // of these it was.
    struct Case {
        std::string url;
        std::string part;  // text in the line
    } cases[] = {
        {url("redirect-http"), "Protocol \"http\""},
        {"http://127.0.0.1:" + std::to_string(port_) + "/f/m.gguf", "Protocol \"http\""},
        {url("f", "m.gguf", alt_port_, "127.0.0.2"), "127.0.0.2"},
        {url("f", "m.gguf", expired_port_), "expired"},
    };
    for (const auto& c : cases) {
        Recorder events;
        auto r = download(model({c.url}), events);
        ASSERT_FALSE(r.ok()) << c.url;
        EXPECT_TRUE(r.message().starts_with("The model could not be downloaded.\n" + c.url + ": ")) << r.message();
        EXPECT_NE(r.message().find(c.part), std::string::npos) << r.message();
        // Not even "started" may be sent, so that event means the server was accepted.
        EXPECT_TRUE(events.records().empty()) << c.url;
    }
    // Without the test CA the system store does not know the hub.
    dl::client::set_test_hooks({});
    Recorder events;
    auto untrusted = download(model({url("f")}), events);
    ASSERT_FALSE(untrusted.ok());
    EXPECT_NE(untrusted.message().find("certificate"), std::string::npos) << untrusted.message();
    // A redirect to https is followed.
    dl::client::set_test_hooks({env("TAZLO_TEST_TLS_CA"), std::chrono::seconds(60)});
    ASSERT_TRUE(download(model({url("redirect")}), events).ok());
}

TEST_F(AiDownload, CancelStallAndOneAtATime) {
    Recorder events;
    Result<Json> first = fail("");
    auto started = std::chrono::steady_clock::now();
    std::thread t([&] { first = download(model({url("slow")}), events); });
    // Lets the slow transfer get under way, so that the second call meets a download in progress
    // and the cancel finds some data already saved.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Recorder other;
    auto second = download(model({url("f")}), other);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.message(), "A model is being downloaded already.");
    EXPECT_TRUE(tazlo::app::dispatcher().call("ai_download_cancel", Json::object()).ok());
    t.join();
    auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.message(), "cancelled");
    // Measured after the join, when the file no longer grows; the same number must come back as
    // the resume offset below.
    auto kept = fs::file_size(models / "m.gguf.part");
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, content_.size());
    // At most one progress record per 250 ms while data flows.
    auto got = events.records();
    auto progress = std::count_if(got.begin(), got.end(), [](const Json& e) { return e["kind"] == "progress"; });
    // One record is allowed per full 250 ms and one more for the start: a run of 1000 ms may have
    // at most 5.
    EXPECT_LE(progress, 1 + std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 250);
    EXPECT_GE(progress, 1);

    // The next one continues the partial file.
    fs::remove(root_->path() / "requests.jsonl");
    Recorder resumed;
    ASSERT_TRUE(download(model({url("f")}), resumed).ok());
    EXPECT_EQ(resumed.records().front()["received"], kept);
    EXPECT_EQ(requests()[0]["range"], "bytes=" + std::to_string(kept) + "-");

    // A stall ends after the wait for data, and the cancel reaches a stalled transfer too.
    fs::remove_all(models);
    // A wait of 1 second makes the stalled transfer fail by itself within the test.
    dl::client::set_test_hooks({env("TAZLO_TEST_TLS_CA"), std::chrono::seconds(1)});
    Recorder stalled;
    auto s = download(model({url("stall")}), stalled);
    ASSERT_FALSE(s.ok());
    EXPECT_TRUE(s.message().starts_with("The model could not be downloaded.\n" + url("stall") + ": ")) << s.message();
    EXPECT_TRUE(fs::exists(models / "m.gguf.part"));
    // With the wait back at 60 seconds, the next stall cannot time out first, so its end must come
    // from the cancel.
    dl::client::set_test_hooks({env("TAZLO_TEST_TLS_CA"), std::chrono::seconds(60)});
    Result<Json> waiting = fail("");
    std::thread w([&] { waiting = download(model({url("stall", "other.gguf")}), stalled); });
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    (void)tazlo::app::dispatcher().call("ai_download_cancel", Json::object());
    w.join();
    ASSERT_FALSE(waiting.ok());
    EXPECT_EQ(waiting.message(), "cancelled");
}

}  // namespace
}  // namespace tazlo::test
