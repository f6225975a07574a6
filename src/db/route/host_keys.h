#pragma once
// Which SSH host keys are trusted: OpenSSH-format known-hosts files (the
// settings folder's ssh_known_hosts, then ~/.ssh/known_hosts), keys met
// but not yet known (pending until trusted), and the trust of one of them.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace tazlo::db::route {

// A public key in its wire encoding.
struct PublicKey {
    std::string blob;
    std::string comment;
    // The algorithm name inside the blob ("ssh-ed25519", "ssh-rsa", ...); empty when malformed.
    std::string type() const;
};

// "SHA256:" and the unpadded Base64 of the SHA-256 of the blob.
std::string fingerprint(const PublicKey& key);
// "host" for port 22, else "host:port".
std::string server_label(std::string_view host, std::uint16_t port);
// "host" for port 22, else "[host]:port".
std::string lookup_name(std::string_view host, std::uint16_t port);
// Whether a host-list field of a known-hosts line names `name` (plain
// patterns byte for byte, hashed "|1|salt|hash" patterns by HMAC-SHA1).
bool host_list_matches(std::string_view list, std::string_view name);

std::vector<std::filesystem::path> known_hosts_files();

struct KnownVerdict {
    enum class Kind { Unknown, Known, Changed, Revoked };
    Kind kind = Kind::Unknown;
    std::filesystem::path file;
    std::size_t line = 0;  // Changed and Revoked
};
KnownVerdict known_in(const std::vector<std::filesystem::path>& files, std::string_view host, std::uint16_t port,
                      const PublicKey& key);

// The key types on file for the host, in file order, as host-key algorithm
// names for the negotiation (RSA: its SHA-2 forms first).
std::vector<std::string> known_host_key_algorithms(const std::vector<std::filesystem::path>& files,
                                                   std::string_view host, std::uint16_t port);

// The refusal text of one session's check, shared with the session code.
class ReasonSlot {
public:
    void set(std::string text);
    std::optional<std::string> get() const;

private:
    mutable std::mutex m_;
    std::optional<std::string> text_;
};

// The host-key judge of one SSH session.
struct HostKeyCheck {
    std::string host;
    std::shared_ptr<ReasonSlot> reason;
    std::uint16_t port = 22;
    // True: the handshake may go on. False: `reason` holds why not.
    bool check_server_key(const PublicKey& key) const;
};

// Pending keys, by (host, port): the last unknown key met for that server.
void remember_pending_key(const std::string& host, std::uint16_t port, PublicKey key);
std::optional<PublicKey> pending_key(const std::string& host, std::uint16_t port);

// Appends the pending key of (host, port) to the settings folder's
// ssh_known_hosts. With `expected_fingerprint`, only that key is trusted.
Status trust_host_key(const std::string& host, std::uint16_t port,
                      const std::optional<std::string>& expected_fingerprint = std::nullopt);

}  // namespace tazlo::db::route
