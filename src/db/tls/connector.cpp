/*
 * Checks TLS settings before a connection is tried and gathers them in a Connector that callers
 * can only read. Certificates and keys are loaded with OpenSSL just to prove that they parse and
 * fit together; the result keeps the mode, file paths and a count, not the loaded objects. The
 * readers return a Result whose message the main function wraps with the file's path. They share
 * OpenSSL's per-thread error queue, so it is cleared before calls whose errors are read.
 */
#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "db/tls/tls.h"

namespace tazlo::db::tls {

namespace {

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;
using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Store = std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)>;

// A path of nothing but white space counts as not given, like a missing one. The characters are
// listed so that the locale has no say.
bool given(const std::optional<std::string>& path) {
    if (!path) return false;
    for (unsigned char c : *path)
        if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')) return true;
    return false;
}

// The library's last error as one line (and clears the queue).
std::string ssl_error_text() {
    unsigned long code = ERR_peek_last_error();
    std::string text;
    if (code != 0) {
        char buf[256];
        ERR_error_string_n(code, buf, sizeof buf);
        // Not every code has a reason text; the formatted code in buf then serves instead.
        const char* reason = ERR_reason_error_string(code);
        text = reason ? reason : buf;
    }
    ERR_clear_error();
    return text.empty() ? "unknown error" : text;
}

// Opens a file for reading; the error is the system's text.
Result<Bio> open_file(const std::string& path) {
    // Cleared first so that an old errno is not reported as the cause when opening fails without
    // setting one.
    errno = 0;
    BIO* bio = BIO_new_file(path.c_str(), "r");
    if (!bio) {
        int err = errno;
        // OpenSSL has queued the failure as well; left there, it could show up as the error of a
        // later call.
        ERR_clear_error();
        return fail(err ? std::string(std::strerror(err)) : std::string("cannot open the file"));
    }
    return Bio(bio, &BIO_free);
}

// Every PEM certificate of a file, in file order. Sections of other kinds
// are passed over; a certificate section that does not parse is an error.
Result<std::vector<Cert>> read_certificates(const std::string& path) {
    TAZLO_TRY(Bio bio, open_file(path));
    std::vector<Cert> out;
    // The loop tells the end of the file from a real failure by the last queued error, so no older
    // entry may remain.
    ERR_clear_error();
    for (;;) {
        X509* x = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
        if (!x) {
            unsigned long code = ERR_peek_last_error();
            // Running out of PEM start lines is how the reader reports the end. A file without
            // certificates therefore gives an empty list, not an error, and callers must test for
            // that.
            if (ERR_GET_LIB(code) == ERR_LIB_PEM && ERR_GET_REASON(code) == PEM_R_NO_START_LINE) {
                ERR_clear_error();
                break;  // end of file
            }
            if (code == 0) break;
            return fail(ssl_error_text());
        }
        out.emplace_back(x, &X509_free);
    }
    return out;
}

// Without a callback OpenSSL would ask for the passphrase on the terminal and block there.
// Returning -1 makes reading an encrypted key fail instead.
int no_passphrase(char*, int, int, void*) { return -1; }

Result<Key> read_first_key(const std::string& path) {
    TAZLO_TRY(Bio bio, open_file(path));
    ERR_clear_error();
    EVP_PKEY* k = PEM_read_bio_PrivateKey(bio.get(), nullptr, &no_passphrase, nullptr);
    if (!k) {
        unsigned long code = ERR_peek_last_error();
        // Here the same condition means that no key was found at all, which deserves a clearer
        // message than the library's text.
        if (ERR_GET_LIB(code) == ERR_LIB_PEM && ERR_GET_REASON(code) == PEM_R_NO_START_LINE) {
            ERR_clear_error();
            return fail("no private key found in the file");
        }
        return fail(ssl_error_text());
    }
    return Key(k, &EVP_PKEY_free);
}

}  // namespace

Result<std::shared_ptr<const Connector>> connector_with_system_roots(
    SslMode mode, const std::optional<std::string>& root_cert, const std::optional<std::string>& client_cert,
    const std::optional<std::string>& client_key, const std::string& system_bundle) {
    auto c = std::make_shared<Connector>();
    c->mode = mode;
    // allow behaves as prefer: try TLS first and go on without it when refused.
    switch (mode) {
        case SslMode::Disable: c->library_mode = "disable"; break;
        case SslMode::Allow:
        case SslMode::Prefer: c->library_mode = "prefer"; break;
        case SslMode::Require: c->library_mode = "require"; break;
        case SslMode::VerifyCa: c->library_mode = "verify-ca"; break;
        case SslMode::VerifyFull: c->library_mode = "verify-full"; break;
    }

    // Only the two verifying modes look at root certificates; in the others root_cert is neither
    // read nor checked.
    if (mode == SslMode::VerifyCa || mode == SslMode::VerifyFull) {
        // A scratch store, used only to see whether OpenSSL accepts each certificate. It takes its
        // own reference to each, so the list and the store free theirs independently.
        Store store(X509_STORE_new(), &X509_STORE_free);
        if (given(root_cert)) {
            const std::string& path = *root_cert;
            auto certs = read_certificates(path);
            if (!certs)
                return fail(fmt::format("The root certificate file {} could not be read: {}", path, certs.message()));
            for (auto& x : *certs) {
                // In a file the user chose, one refused certificate fails the whole call, unlike
                // in the system bundle below.
                if (X509_STORE_add_cert(store.get(), x.get()) != 1)
                    return fail(fmt::format("A certificate of {} is not valid: {}", path, ssl_error_text()));
            }
            if (certs->empty()) return fail(fmt::format("The root certificate file {} holds no certificate.", path));
            c->root_file = path;
            c->root_count = certs->size();
        } else {
            // Load errors are ignored and refused certificates skipped.
            std::size_t n = 0;
            if (auto certs = read_certificates(system_bundle)) {
                for (auto& x : *certs)
                    if (X509_STORE_add_cert(store.get(), x.get()) == 1) ++n;
            }
            ERR_clear_error();
            // Covers a bundle that is missing, does not parse, is empty or had every certificate
            // refused, since n counts only accepted ones.
            if (n == 0)
                return fail(
                    "No trusted certificate authority was found on this computer: choose the server's root "
                    "certificate file.");
            c->root_file = system_bundle;
            c->root_count = n;
        }
    }

    // Checked in every mode, Disable included.
    bool has_cert = given(client_cert), has_key = given(client_key);
    if (has_cert != has_key)
        return fail("A client certificate needs its key, and a key its certificate: give both, or neither.");
    if (has_cert) {
        auto chain = read_certificates(*client_cert);
        if (!chain)
            return fail(fmt::format("The client certificate {} could not be read: {}", *client_cert, chain.message()));
        if (chain->empty())
            return fail(fmt::format("The client certificate {} could not be read: no certificate found in the file",
                                    *client_cert));
        // An encrypted key ends here as a read error, as no_passphrase declines to supply one.
        auto key = read_first_key(*client_key);
        if (!key) return fail(fmt::format("The client key {} could not be read: {}", *client_key, key.message()));
        ERR_clear_error();
        // Compares the key with the first certificate only, so the client's own certificate must
        // lead the file and any intermediates follow it.
        if (X509_check_private_key(chain->front().get(), key->get()) != 1)
            return fail(fmt::format("The client certificate and key do not go together: {}", ssl_error_text()));
        c->cert_file = *client_cert;
        c->key_file = *client_key;
    }
    // From here on the object is shared as const, so its fields must all be set before this point.
    return std::shared_ptr<const Connector>(std::move(c));
}

Result<std::shared_ptr<const Connector>> connector(SslMode mode, const std::optional<std::string>& root_cert,
                                                   const std::optional<std::string>& client_cert,
                                                   const std::optional<std::string>& client_key) {
    // The bundle is used only when a verifying mode comes without a root file.
    return connector_with_system_roots(mode, root_cert, client_cert, client_key, kSystemRootBundle);
}

}  // namespace tazlo::db::tls
