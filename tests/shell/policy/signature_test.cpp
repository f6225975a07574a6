/*
 * Tests the update signature check against keys and signatures generated on the spot, so no key
 * material is stored with the tests. A Signer makes a key pair and writes the public key and
 * signatures as Base64-wrapped text; the test then mixes keys, signatures and file contents and
 * expects success only when all three belong together.
 */
#include "shell/policy/signature.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <string>

namespace tazlo::shell::policy {
namespace {

std::string b64(const std::string& s) {
    // Base64 turns every started group of three bytes into four characters, and EVP_EncodeBlock
    // adds a terminating NUL, hence the extra byte. For 42 bytes that is 4 * 14 + 1 = 57; the
    // resize then drops the NUL and leaves 56.
    std::string out(4 * ((s.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// A signing key in the updater's format, made for the test.
struct Signer {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
    std::string key_id;

    // The id is one character repeated eight times while the key is random, so two signers built
    // with the same character share an id but not a key.
    explicit Signer(char id) : key_id(8, id) {
        // Must start as null: keygen then allocates the key, and the reset below takes ownership
        // of it.
        EVP_PKEY* k = nullptr;
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                        EVP_PKEY_CTX_free);
        EVP_PKEY_keygen_init(ctx.get());
        EVP_PKEY_keygen(ctx.get(), &k);
        key.reset(k);
    }

    std::string raw_public() const {
        std::string pk(32, '\0');
        std::size_t n = 32;
        EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(pk.data()), &n);
        return pk;
    }

    std::string sign_raw(const std::string& msg) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        // Ed25519 takes no separate digest, so the type stays null and the message is signed in a
        // single call.
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
        std::string sig(64, '\0');
        std::size_t n = 64;
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &n,
                       reinterpret_cast<const unsigned char*>(msg.data()), msg.size());
        return sig;
    }

    std::string public_key_text() const {
        return b64("untrusted comment: minisign public key\n" + b64("Ed" + key_id + raw_public()) + "\n");
    }

    // With prehash the BLAKE2b-512 digest of the data is signed instead of the data, and the tag
    // "ED" in place of "Ed" records this.
    std::string signature_text(const std::string& data, bool prehash, const std::string& comment = "timestamp:1") const {
        std::string msg = data;
        if (prehash) {
            unsigned char h[64];
            unsigned int n = 0;
            EVP_Digest(data.data(), data.size(), h, &n, EVP_blake2b512(), nullptr);
            msg.assign(reinterpret_cast<char*>(h), n);
        }
        std::string sig = sign_raw(msg);
        // The second signature covers the first one's 64 raw bytes followed by the comment, tying
        // the trusted comment to this signature.
        std::string global = sign_raw(sig + comment);
        return b64("untrusted comment: signature\n" + b64(std::string(prehash ? "ED" : "Ed") + key_id + sig) +
                   "\ntrusted comment: " + comment + "\n" + b64(global) + "\n");
    }
};

// Only a view: the string must outlive the span.
std::span<const std::uint8_t> span_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(UpdateSignature, OnlyAFileSignedWithTheConfiguredKeyPasses) {
    Signer maker('A'), other('B');
    const std::string file = "the new executable";
    const std::string tampered = "the new executable!";
    std::string good = maker.signature_text(file, true);
    std::string sig_bytes;
    struct Case {
        const char* what;
        std::string key, signature, data;
        bool ok;
    } cases[] = {
        {"prehashed signature", maker.public_key_text(), good, file, true},
        {"plain signature", maker.public_key_text(), maker.signature_text(file, false), file, true},
        {"tampered file", maker.public_key_text(), good, tampered, false},
        {"another key", maker.public_key_text(), other.signature_text(file, true), file, false},
        {"another key with the same id", Signer('A').public_key_text(), good, file, false},
        {"not Base64", maker.public_key_text(), "%%%", file, false},
        {"empty signature", maker.public_key_text(), "", file, false},
        {"broken key", "AAAA", good, file, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(verify_update_signature(c.key, c.signature, span_of(c.data)).ok(), c.ok) << c.what;
    // Differing key ids get a message of their own, which the table does not check.
    auto st = verify_update_signature(maker.public_key_text(), other.signature_text(file, true), span_of(file));
    EXPECT_EQ(st.message(), "The update was signed with another key: the update is not installed.");
}

}  // namespace
}  // namespace tazlo::shell::policy
