/*
 * Decides whether a downloaded file was signed by the holder of the configured key. The Base64
 * texts of key and signature are unpacked into lines, the binary fields are cut out by fixed
 * offsets, and two Ed25519 checks follow: one over the file, one over the signature's comment.
 * Each size is tested before its fields are read, and a failed step ends with an error.
 */
#include "shell/policy/signature.h"

#include <openssl/evp.h>

#include <memory>
#include <string>
#include <vector>

namespace tazlo::shell::policy {

namespace {

// Every 4 characters decode to 3 bytes, and EVP_DecodeBlock counts padding as zero bytes, so these
// are taken off again: "QQ==" gives n = 3, pad = 2 and the single byte "A".
std::optional<std::string> b64decode(std::string_view in) {
    std::string clean;
    for (char c : in)
        if (c != '\n' && c != '\r' && c != ' ') clean += c;
    if (clean.empty() || clean.size() % 4 != 0) return std::nullopt;
    std::string out(clean.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
    if (n < 0) return std::nullopt;
    std::size_t pad = 0;
    if (clean.size() >= 1 && clean.back() == '=') ++pad;
    if (clean.size() >= 2 && clean[clean.size() - 2] == '=') ++pad;
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
}

// Empty lines in between are kept, since the caller picks lines by position; a final newline adds
// no extra line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
        start = end + 1;
    }
    return out;
}

// Ed25519 does its own hashing, hence the null digest and the one-shot verify call. Only a result
// of 1 counts; 0 (no match) and negative values (errors) both give false.
bool ed25519_verify(const std::string& key, const std::string& sig, const std::string& msg) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                    key.size()),
        EVP_PKEY_free);
    if (!pkey) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                            reinterpret_cast<const unsigned char*>(msg.data()), msg.size()) == 1;
}

std::optional<std::string> blake2b512(std::span<const std::uint8_t> data) {
    unsigned char out[64];
    unsigned int n = 0;
    if (EVP_Digest(data.data(), data.size(), out, &n, EVP_blake2b512(), nullptr) != 1) return std::nullopt;
    return std::string(reinterpret_cast<char*>(out), n);
}

}  // namespace

Status verify_update_signature(std::string_view public_key, std::string_view signature,
                               std::span<const std::uint8_t> data) {
    const Error bad_key = fail("The update's public key is not valid.");
    auto key_file = b64decode(public_key);
    if (!key_file) return bad_key;
    auto key_lines = lines(*key_file);
    if (key_lines.size() < 2) return bad_key;
    auto key = b64decode(key_lines[1]);
    // 42 bytes: 2 for the algorithm, 8 for the key id, 32 for the key itself.
    if (!key || key->size() != 42 || key->compare(0, 2, "Ed") != 0) return bad_key;

    const Error bad_sig = fail("The update's signature is not valid: the update is not installed.");
    auto sig_file = b64decode(signature);
    if (!sig_file) return bad_sig;
    auto sig_lines = lines(*sig_file);
    if (sig_lines.size() < 4) return bad_sig;
    auto sig = b64decode(sig_lines[1]);
    // 74 bytes: 2 for the algorithm, 8 for the key id, 64 for the signature.
    if (!sig || sig->size() != 74) return bad_sig;
    std::string alg = sig->substr(0, 2);
    if (alg != "Ed" && alg != "ED") return bad_sig;
    // The ids only tell a wrong key from a damaged file; the proof is the signature check below.
    if (sig->compare(2, 8, *key, 2, 8) != 0)
        return fail("The update was signed with another key: the update is not installed.");
    std::string message;
    // "ED" signs the BLAKE2b-512 digest of the file, "Ed" the file's own bytes.
    if (alg == "ED") {
        auto h = blake2b512(data);
        if (!h) return bad_sig;
        message = *h;
    } else {
        message.assign(reinterpret_cast<const char*>(data.data()), data.size());
    }
    std::string pk = key->substr(10, 32);
    std::string raw_sig = sig->substr(10, 64);
    if (!ed25519_verify(pk, raw_sig, message))
        return fail("The update's signature does not match the downloaded file: the update is not installed.");
    const std::string prefix = "trusted comment: ";
    if (sig_lines[2].compare(0, prefix.size(), prefix) != 0) return bad_sig;
    auto global = b64decode(sig_lines[3]);
    if (!global || global->size() != 64) return bad_sig;
    // The second signature covers the first one's 64 bytes followed by the comment without its
    // prefix, which ties the comment to this very signature.
    if (!ed25519_verify(pk, *global, raw_sig + sig_lines[2].substr(prefix.size()))) return bad_sig;
    return {};
}

}  // namespace tazlo::shell::policy
