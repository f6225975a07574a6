/*
 * Exercises the way from Brotli-compressed page files to a served request. The fixture encodes a
 * small site and owns the streams, each of its tests builds an AssetTable over them, and the
 * checks go first to exact lookups and then to shell::policy::resolve_asset, which turns a URI
 * into a path and falls back towards the main page. The remaining tests need no fixture: they
 * check URI decoding, the failure when no main page exists, and the text form of script hashes.
 */
#include "app_context/asset_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "shell/policy/asset_request.h"

namespace tazlo::app_context {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

std::vector<std::uint8_t> brotli(std::string_view s) {
    // n goes into the encoder as the capacity of out and comes back as the number of bytes
    // written, so the resize below cuts off the unused tail.
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(s.size()) + 64);
    std::size_t n = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.size(),
                                      reinterpret_cast<const std::uint8_t*>(s.data()), &n, out.data()));
    out.resize(n);
    return out;
}

// A table over streams that live as long as the fixture.
class Assets : public ::testing::Test {
protected:
    // Paths and streams are pushed in step because table() pairs them by index. With compress off
    // the raw text is stored as the stream, which gives /broken.js an entry that cannot be
    // decoded.
    void add(std::string path, std::string_view contents, bool compress = true) {
        paths_.push_back(std::move(path));
        streams_.push_back(compress ? brotli(contents) : bytes(contents));
    }
    AssetTable table() {
        std::vector<AssetEntry> entries;
        for (std::size_t i = 0; i < paths_.size(); ++i) entries.push_back({paths_[i], streams_[i]});
        return AssetTable(std::move(entries), {});
    }
    void SetUp() override {
        index_ = "<!doctype html><title>Tazlo IDE</title><div id=\"root\"></div>" + std::string(620, ' ');
        // 300008 bytes, nearly all one letter, shrink to a tiny stream, so a lookup has to return
        // far more data than it reads.
        script_ = std::string(300000, 'x') + "export{}";
        add("/index.html", index_);
        add("/assets/index-D6P-YmvP.js", script_);
        add("/assets/index-DWczbQmA.css", ".tazlo-root{}");
        add("/about.html", "about");
        add("/docs/index.html", "docs");
        add("/a b.css", "spaced");
        add("/broken.js", "not a brotli stream at all", false);
    }
    // push_back on a deque leaves references to existing elements valid, so a later add() does not
    // disturb a table built earlier.
    std::deque<std::string> paths_;
    std::deque<std::vector<std::uint8_t>> streams_;
    std::string index_, script_;
};

TEST_F(Assets, LookupIsByExactPathAndDecompressesWholeFiles) {
    auto t = table();
    struct Case {
        std::string path;
        // No value means that the lookup must miss; otherwise this is the decompressed size.
        std::optional<std::size_t> size;
    } cases[] = {
        {"/index.html", index_.size()},
        {"/assets/index-D6P-YmvP.js", script_.size()},
        {"/Index.html", std::nullopt},                 // case counts
        {"/assets/index-d6p-ymvp.js", std::nullopt},
        {"index.html", std::nullopt},                  // the leading "/" is part of the path
        {"/assets/", std::nullopt},
        {"/broken.js", std::nullopt},                  // an undecodable stream is no entry
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = t.lookup(c.path);
        ASSERT_EQ(got.has_value(), c.size.has_value()) << c.path;
        if (c.size) {
            EXPECT_EQ(got->size(), *c.size) << c.path;
        }
    }
    EXPECT_EQ(*t.lookup("/index.html"), bytes(index_));
    // find() reports the stored entry without judging its stream, so the path that lookup()
    // refuses is still present here and counts among the seven.
    EXPECT_NE(t.find("/broken.js"), nullptr);
    EXPECT_EQ(t.entries().size(), 7u);
}

TEST_F(Assets, EveryRequestGetsItsOwnBuffer) {
    auto t = table();
    auto a = t.lookup("/assets/index-D6P-YmvP.js");
    auto b = t.lookup("/assets/index-D6P-YmvP.js");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    // Different addresses alone would not show that later lookups are unaffected, so one buffer is
    // also changed and both the other one and a fresh lookup must still begin with x.
    EXPECT_NE(a->data(), b->data());
    (*a)[0] = 'y';
    EXPECT_EQ((*b)[0], 'x');
    EXPECT_EQ((*t.lookup("/assets/index-D6P-YmvP.js"))[0], 'x');
}

TEST_F(Assets, RequestsResolveThroughTheFallbacks) {
    auto t = table();
    struct Case {
        const char* uri;
        const char* served;
        // The type follows the requested path, not the served one: missing.png is answered with
        // the main page's bytes but stays image/png. A path without a known extension, such as
        // about, gets text/html.
        const char* type;
    } cases[] = {
        {"tazlo://app", "/index.html", "text/html"},
        {"tazlo://app/", "/index.html", "text/html"},
        {"tazlo://app/index.html?view=debugger", "/index.html", "text/html"},
        {"tazlo://app/index.html#top", "/index.html", "text/html"},
        {"tazlo://app/assets/index-D6P-YmvP.js", "/assets/index-D6P-YmvP.js", "text/javascript"},
        {"tazlo://app/assets/index-DWczbQmA.css", "/assets/index-DWczbQmA.css", "text/css"},
        {"tazlo://app/assets/index-DWczbQmA.css/", "/assets/index-DWczbQmA.css", "text/css"},
        {"tazlo://app/ASSETS/INDEX-D6P-YMVP.JS", "/index.html", "text/html"},  // unknown extension case
        {"tazlo://app/assets/", "/index.html", "text/html"},
        {"tazlo://app/about", "/about.html", "text/html"},
        {"tazlo://app/docs", "/docs/index.html", "text/html"},
        {"tazlo://app/docs/", "/docs/index.html", "text/html"},
        {"tazlo://app/a%20b.css", "/a b.css", "text/css"},
        {"tazlo://app/broken.js", "/index.html", "text/javascript"},  // undecodable: next fallback
        {"tazlo://app/missing.png", "/index.html", "image/png"},
        {"tazlo://app/codicon.ttf", "/index.html", "font/ttf"},
        {"/assets/index-D6P-YmvP.js", "/assets/index-D6P-YmvP.js", "text/javascript"},
    };
    for (const auto& c : cases) {
        auto r = shell::policy::resolve_asset(t, c.uri);
        ASSERT_TRUE(r) << c.uri << ": " << r.message();
        EXPECT_EQ(r->served_path, c.served) << c.uri;
        EXPECT_EQ(r->content_type, c.type) << c.uri;
        // Comparing with a lookup of the expected path catches a body that does not belong to the
        // reported served_path.
        EXPECT_EQ(r->body, *t.lookup(c.served)) << c.uri;
    }
}

TEST(AssetRequest, PathsAreDecodedAndTrimmed) {
    struct Case {
        const char* uri;
        // The expected path has no leading slash, and bytes that are not valid UTF-8 become
        // U+FFFD, written here as EF BF BD. One literal is split before "byte" because the hex
        // escape would otherwise swallow the b as another digit.
        const char* path;
    } cases[] = {
        {"tazlo://app", "index.html"},
        {"tazlo://app/", "index.html"},
        {"tazlo://app/x/", "x"},
        {"tazlo://app/x//", "x/"},  // only one trailing "/" goes
        {"tazlo://app/%41%2fb", "A/b"},
        {"tazlo://app/caf%C3%A9", "caf\xC3\xA9"},
        {"tazlo://app/bad%FFbyte", "bad\xEF\xBF\xBD" "byte"},
        {"tazlo://app/half%C3", "half\xEF\xBF\xBD"},
        {"tazlo://app/100%", "100%"},
        {"tazlo://app/index.html?view=debugger", "index.html"},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::policy::request_path(c.uri), c.path) << c.uri;
}

TEST(AssetRequest, FailsOnlyWithoutTheMainPage) {
    // The stream is a named local declared before the table, so its bytes outlive it.
    std::vector<std::uint8_t> stream = brotli("body{}");
    AssetTable t({{"/assets/x.css", stream}}, {});
    EXPECT_TRUE(shell::policy::resolve_asset(t, "tazlo://app/assets/x.css"));
    // This table has no /index.html, so the last fallback fails as well; the message names the
    // decoded request path, not the fallback that was tried.
    auto r = shell::policy::resolve_asset(t, "tazlo://app/nothing/here");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message(), "asset not found: nothing/here");
    EXPECT_EQ(shell::policy::resolve_asset(AssetTable{}, "tazlo://app/").message(), "asset not found: index.html");
}

TEST(ScriptHash, IsTheCspSourceForm) {
    // SHA-256 of the empty text, Base64.
    EXPECT_EQ(script_hash({}), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    auto h = script_hash(bytes("export const x = 1;\n"));
    // Two quotes, the seven characters of "sha256-" and 44 Base64 characters for a 32-byte digest
    // make 53.
    EXPECT_EQ(h.size(), 53u);
    EXPECT_EQ(h.substr(0, 8), "'sha256-");
    EXPECT_EQ(h.back(), '\'');
    // The hashes given to the constructor come back in their order, even though this table holds
    // no entry for the page asked about.
    AssetTable t({}, {"'sha256-a'", "'sha256-b'"});
    EXPECT_EQ(t.page_script_hashes("/index.html"), (std::vector<std::string>{"'sha256-a'", "'sha256-b'"}));
}

}  // namespace
}  // namespace tazlo::app_context
