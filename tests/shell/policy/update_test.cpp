/*
 * Runs the update check, download and install against a local HTTPS server, with artifacts signed
 * by minisign keys made for the test. The usual path is to serve an artifact, publish a feed that
 * names its version, address and signature, call check_feed, and hand the offer to
 * download_verified and install_file. The fixture holds the server and two signers: the source
 * under test trusts the key of one, and the other plays a stranger. Feed and artifact are separate
 * files on the server, so a test that downloads has to provide both.
 */
#include "shell/policy/update.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "lib/json.h"
#include "support/https_stub.h"

namespace tazlo::shell::policy {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Only stdout comes back and the exit status is dropped, so a failed command shows up as missing
// output.
std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
    return out;
}

// A key pair made now with minisign; artifacts signed with it.
struct Signer {
    fs::path dir;
    explicit Signer(fs::path d, const std::string& name) : dir(std::move(d) / name) {
        fs::create_directories(dir);
        // -W makes a secret key without a password, so neither this call nor sign() stops at a
        // prompt.
        run("minisign -G -W -f -p '" + (dir / "key.pub").string() + "' -s '" + (dir / "key.sec").string() +
            "' >/dev/null 2>&1");
    }
    bool ok() const { return fs::exists(dir / "key.pub"); }
    // The whole key file as base64; -w0 keeps it on one line, as it goes into a single string.
    std::string pubkey() const { return run("base64 -w0 '" + (dir / "key.pub").string() + "'"); }
    std::string sign(const std::string& bytes) const {
        fs::path f = dir / "artifact";
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before minisign reads them. Later calls reuse the same file name.
        std::ofstream(f, std::ios::binary) << bytes;
        run("minisign -S -s '" + (dir / "key.sec").string() + "' -m '" + f.string() + "' -x '" + f.string() +
            ".minisig' >/dev/null 2>&1");
        return run("base64 -w0 '" + f.string() + ".minisig'");
    }
};

class Updates : public ::testing::Test {
protected:
    test::HttpsStub stub;
    std::unique_ptr<Signer> ours, theirs;
    void SetUp() override {
        // A fatal failure in SetUp keeps gtest from running the test body, so tests can rely on
        // the server and the keys.
        ASSERT_TRUE(stub.ok()) << "the HTTPS stand-in did not start";
        ours = std::make_unique<Signer>(stub.dir(), "ours");
        theirs = std::make_unique<Signer>(stub.dir(), "theirs");
        ASSERT_TRUE(ours->ok()) << "minisign is needed for these tests";
    }
    std::string url(const std::string& name) const { return "https://" + stub.site() + "/" + name; }
    UpdateSource source() const { return {url("feed.json"), ours->pubkey(), stub.ca().string()}; }
    // Replaces the feed on each call, so one test can go through several versions.
    void publish(const std::string& version, const std::string& artifact_url, const std::string& signature) {
        Json feed = {{"version", version},
                     {"notes", "Faster grids."},
                     {"pub_date", "2026-12-01T00:00:00Z"},
                     {"platforms", {{"linux-x86_64", {{"url", artifact_url}, {"signature", signature}}}}}};
        stub.serve("feed.json", feed.dump());
    }
};

TEST_F(Updates, AGoodArtifactVerifiesAndReplacesTheTarget) {
    const std::string artifact = "#!/bin/sh\necho new version\n";
    stub.serve("tazlo-community", artifact);
    publish("99.0.0", url("tazlo-community"), ours->sign(artifact));
    auto offer = check_feed(source(), "26.1.2", 10);
    ASSERT_TRUE(offer) << offer.message();
    ASSERT_TRUE(offer->has_value());
    EXPECT_EQ((*offer)->version, "99.0.0");
    EXPECT_EQ((*offer)->current_version, "26.1.2");
    EXPECT_EQ((*offer)->body, "Faster grids.");

    auto bytes = download_verified(source(), **offer, 10);
    ASSERT_TRUE(bytes) << bytes.message();
    test::TempDir dir;
    fs::path target = dir.path() / "tazlo-community";
    // The old file is created without execute permission, so the bit checked below has to come
    // from install_file.
    std::ofstream(target) << "old";
    ASSERT_TRUE(install_file(*bytes, target));
    EXPECT_EQ(read_all(target), artifact);
    EXPECT_FALSE(fs::exists(dir.path() / "tazlo-community.update"));
    EXPECT_NE(fs::status(target).permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(Updates, ChangedBytesOrAnotherKeyAreRefused) {
    const std::string artifact = "the real program";
    struct Case {
        const char* what;
        std::string served, signature, message;
    };
    std::string changed = artifact;
    // Flips the lowest bit of the fourth byte: the space after "the" becomes "!", and the length
    // stays the same.
    changed[3] ^= 1;
    const Case cases[] = {
        {"one changed byte", changed, ours->sign(artifact), "does not match the downloaded file"},
        {"another key", artifact, theirs->sign(artifact), "signed with another key"},
        {"a signature that is not one", artifact, "bm90IGEgc2lnbmF0dXJl", "signature is not valid"},
    };
    for (const auto& c : cases) {
        stub.serve("artifact.bin", c.served);
        publish("99.0.0", url("artifact.bin"), c.signature);
        auto offer = check_feed(source(), "26.1.2", 10);
        // The feed is well formed in each case, so an offer must come back; the refusal belongs to
        // the download.
        ASSERT_TRUE(offer && offer->has_value()) << c.what;
        auto bytes = download_verified(source(), **offer, 10);
        ASSERT_FALSE(bytes) << c.what;
        EXPECT_NE(bytes.message().find(c.message), std::string::npos) << c.what << ": " << bytes.message();
    }
}

TEST_F(Updates, PlainHttpMakesNoRequestAndEqualVersionsOfferNothing) {
    int before = stub.requests();
    auto feed = check_feed({"http://" + stub.site() + "/feed.json", ours->pubkey(), stub.ca().string()}, "1.0.0", 5);
    ASSERT_FALSE(feed);
    EXPECT_NE(feed.message().find("HTTPS only"), std::string::npos) << feed.message();

    // The feed goes over HTTPS but names a plain HTTP artifact, so check_feed has to refuse the
    // offer before any download.
    publish("99.0.0", "http://" + stub.site() + "/artifact.bin", ours->sign("x"));
    auto artifact = check_feed(source(), "26.1.2", 5);
    ASSERT_FALSE(artifact);
    EXPECT_NE(artifact.message().find("HTTPS only"), std::string::npos);
    // The count covers both calls above: none for the http feed, one for the https feed, none for
    // the artifact.
    EXPECT_EQ(stub.requests(), before + 1) << "only the https feed may be fetched";

    publish("26.1.2", url("artifact.bin"), ours->sign("x"));
    // No update is a success with an empty optional, not an error.
    auto same = check_feed(source(), "26.1.2", 5);
    ASSERT_TRUE(same) << same.message();
    EXPECT_FALSE(same->has_value());
    // 26.0.9 is older than 26.1.2, and the leading v must not make it count as newer.
    publish("v26.0.9", url("artifact.bin"), ours->sign("x"));
    EXPECT_FALSE(check_feed(source(), "26.1.2", 5)->has_value());
}

TEST_F(Updates, FailuresCarryTheWordsTheInterfaceLooksFor) {
    // The .invalid domain is reserved and never resolves, so the name lookup itself fails.
    auto dns = check_feed({"https://nonexistent.invalid/feed.json", ours->pubkey(), ""}, "1.0.0", 5);
    ASSERT_FALSE(dns);
    EXPECT_NE(dns.message().find("dns"), std::string::npos) << dns.message();
    // No feed is published here: the connection should fail on the certificate before any file is
    // asked for.
    auto untrusted = check_feed({url("feed.json"), ours->pubkey(), stub.other_ca().string()}, "1.0.0", 5);
    ASSERT_FALSE(untrusted);
    EXPECT_NE(untrusted.message().find("error sending request"), std::string::npos) << untrusted.message();
}

}  // namespace
}  // namespace tazlo::shell::policy
