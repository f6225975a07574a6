/*
 * Judges the key an SSH server shows against known-hosts lines, and adds a key to them once the
 * user trusts it. HostKeyCheck::check_server_key acts on the verdict of known_in; an unknown key
 * is refused but kept in a process-wide map. trust_host_key later moves it from that map to the
 * settings folder's file, where the next check finds it, since the files are read anew each time.
 * Reading and writing both name the server through lookup_name, so the two must keep the same
 * spelling.
 */
#include "db/route/host_keys.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>

#include "db/route/codec.h"
#include "lib/base64.h"
#include "db/route/reach.h"
#include "lib/paths.h"

namespace tazlo::db::route {

namespace fs = std::filesystem;

namespace {

// One usable line of a known-hosts file; line counts from 1, for messages that send the user to
// it.
struct Entry {
    std::size_t line;
    PublicKey key;
    bool revoked;
};

// Gives at least one field, even for an empty line. The views point into the caller's line and are
// good only until that changes.
std::vector<std::string_view> split_spaces(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t sp = line.find(' ', start);
        if (sp == std::string_view::npos) {
            out.push_back(line.substr(start));
            return out;
        }
        out.push_back(line.substr(start, sp - start));
        start = sp + 1;
    }
}

// The caller has already seen the "|1|" prefix, so cutting three characters is within range.
bool hashed_matches(std::string_view pattern, std::string_view name) {
    // "|1|" salt "|" hash
    std::string_view rest = pattern.substr(3);
    std::size_t bar = rest.find('|');
    if (bar == std::string_view::npos) return false;
    auto salt = lib::base64_decode(rest.substr(0, bar));
    auto hash = lib::base64_decode(rest.substr(bar + 1));
    // An HMAC-SHA1 is 20 bytes long; the size test also keeps the comparison below inside the
    // decoded hash.
    if (!salt || !hash || hash->size() != 20) return false;
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(EVP_sha1(), salt->data(), int(salt->size()), reinterpret_cast<const unsigned char*>(name.data()),
              name.size(), out, &len))
        return false;
    return len == 20 && std::memcmp(out, hash->data(), 20) == 0;
}

// Matching entries of one file, in file order; nothing when it can't be read.
std::optional<std::vector<Entry>> entries_of(const fs::path& file, std::string_view name) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<Entry> out;
    std::string line;
    std::size_t number = 0;
    while (std::getline(in, line)) {
        // Counted before any line is skipped, so the number agrees with what an editor shows.
        ++number;
        if (line.empty() || line[0] == '#') continue;
        std::string_view rest = line;
        bool revoked = false;
        if (rest.starts_with("@revoked ")) {
            revoked = true;
            // Nine characters: the marker and its space.
            rest.remove_prefix(9);
        }
        auto fields = split_spaces(rest);
        // Host list, key type and Base64 key are needed; a comment may follow. A line with another
        // marker, such as "@cert-authority", keeps that marker as its first field, which is then
        // compared with the host name and does not match.
        if (fields.size() < 3) continue;
        // A star covers every host only on a revoked line; elsewhere it is compared as plain text.
        bool match = revoked && fields[0] == "*" ? true : host_list_matches(fields[0], name);
        if (!match) continue;
        auto blob = lib::base64_decode(fields[2]);
        // The type is read from the key itself, not from the second field of the line.
        PublicKey key{blob.value_or(""), ""};
        // One unreadable line must not hide the others.
        if (!blob || key.type().empty()) continue;
        out.push_back(Entry{number, std::move(key), revoked});
    }
    if (in.bad()) return std::nullopt;
    return out;
}

struct Pending {
    std::mutex m;
    std::map<std::pair<std::string, std::uint16_t>, PublicKey> keys;
};

Pending& pending() {
    // Never freed, so a session still ending while the process exits finds a valid map and mutex.
    static Pending* p = new Pending();
    return *p;
}

// Also false for an empty file or a failed read; the caller then writes a line break too many,
// which only makes a blank line that entries_of skips.
bool ends_with_newline(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size == 0) return false;
    char c = 0;
    return ::pread(fd, &c, 1, st.st_size - 1) == 1 && c == '\n';
}

}  // namespace

std::string PublicKey::type() const {
    if (blob.size() < 4) return "";
    // The blob opens with the name's length, most significant byte first: 00 00 00 0b, then the 11
    // characters of "ssh-ed25519".
    std::uint32_t n = (std::uint8_t(blob[0]) << 24) | (std::uint8_t(blob[1]) << 16) | (std::uint8_t(blob[2]) << 8) |
                      std::uint8_t(blob[3]);
    // A length that runs past the blob, or is over 64, counts as malformed, so substr never gets a
    // cut-off name.
    if (n == 0 || n > 64 || blob.size() < 4 + std::size_t(n)) return "";
    return blob.substr(4, n);
}

std::string fingerprint(const PublicKey& key) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(key.blob.data()), key.blob.size(), digest);
    return "SHA256:" + lib::base64_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest), false);
}

std::string server_label(std::string_view host, std::uint16_t port) {
    return port == 22 ? std::string(host) : fmt::format("{}:{}", host, port);
}

std::string lookup_name(std::string_view host, std::uint16_t port) {
    return port == 22 ? std::string(host) : fmt::format("[{}]:{}", host, port);
}

// Each pattern picks its own test, so one list may mix plain and hashed names; the first match
// ends the search.
bool host_list_matches(std::string_view list, std::string_view name) {
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = list.find(',', start);
        std::string_view pattern = list.substr(start, comma == std::string_view::npos ? list.npos : comma - start);
        if (pattern.starts_with("|1|") ? hashed_matches(pattern, name) : pattern == name) return true;
        if (comma == std::string_view::npos) return false;
        start = comma + 1;
    }
}

// The order matters to known_in, where an earlier file decides first. A folder that is not known
// is left out, so the list may be empty.
std::vector<fs::path> known_hosts_files() {
    std::vector<fs::path> files;
    if (auto dir = lib::paths::chosen_settings_folder()) files.push_back(*dir / "ssh_known_hosts");
    if (auto home = lib::paths::home_dir()) files.push_back(*home / ".ssh" / "known_hosts");
    return files;
}

KnownVerdict known_in(const std::vector<fs::path>& files, std::string_view host, std::uint16_t port,
                      const PublicKey& key) {
    std::string name = lookup_name(host, port);
    std::string type = key.type();
    std::vector<std::pair<fs::path, std::vector<Entry>>> read;
    // All files are read before any verdict, so that a revocation in the second file outweighs a
    // match in the first.
    for (const auto& f : files)
        if (auto e = entries_of(f, name)) read.emplace_back(f, std::move(*e));
    // A revoked key is refused whatever else the files say.
    for (const auto& [file, entries] : read)
        for (const auto& e : entries)
            if (e.revoked && e.key.blob == key.blob) return {KnownVerdict::Kind::Revoked, file, e.line};
    // Only remembered for now, because an entry of the same type may still follow, in this file or
    // the next, and that one takes precedence.
    std::optional<KnownVerdict> other_type;
    for (const auto& [file, entries] : read) {
        for (const auto& e : entries) {
            if (e.revoked) continue;
            if (e.key.type() == type) {
                if (e.key.blob == key.blob) return {KnownVerdict::Kind::Known, file, 0};
                return {KnownVerdict::Kind::Changed, file, e.line};
            }
            // The server would have shown this type (it is preferred in the
            // negotiation): another type in its place counts as a change.
            if (!other_type) other_type = KnownVerdict{KnownVerdict::Kind::Changed, file, e.line};
        }
    }
    if (other_type) return *other_type;
    // No usable entry names the server: the default verdict is Unknown.
    return {};
}

std::vector<std::string> known_host_key_algorithms(const std::vector<fs::path>& files, std::string_view host,
                                                   std::uint16_t port) {
    std::string name = lookup_name(host, port);
    std::vector<std::string> out;
    auto add = [&](std::string a) {
        // Keeps the first place of a repeated name, since the order of the list expresses
        // preference.
        for (const auto& x : out)
            if (x == a) return;
        out.push_back(std::move(a));
    };
    for (const auto& f : files) {
        auto entries = entries_of(f, name);
        if (!entries) continue;
        for (const auto& e : *entries) {
            if (e.revoked) continue;
            std::string t = e.key.type();
            // One RSA key can sign with any of these three algorithms, while its blob says
            // "ssh-rsa" in each case.
            if (t == "ssh-rsa") {
                add("rsa-sha2-512");
                add("rsa-sha2-256");
                add("ssh-rsa");
            } else {
                add(t);
            }
        }
    }
    return out;
}

void ReasonSlot::set(std::string text) {
    std::lock_guard lock(m_);
    text_ = std::move(text);
}

// Hands out a copy, so the caller holds no reference into the slot after the lock is gone; empty
// until a refusal was set.
std::optional<std::string> ReasonSlot::get() const {
    std::lock_guard lock(m_);
    return text_;
}

// Only a Known verdict returns true. Each refusal sets its text before returning, so reason must
// point to a slot.
bool HostKeyCheck::check_server_key(const PublicKey& key) const {
    std::string fp = fingerprint(key);
    std::string label = server_label(host, port);
    KnownVerdict v = known_in(known_hosts_files(), host, port, key);
    switch (v.kind) {
        case KnownVerdict::Kind::Known:
            return true;
        case KnownVerdict::Kind::Changed:
            reason->set(fmt::format(
                "WARNING: the SSH server {} shows a different key than before ({}); line {} of {} has the old one. "
                "Someone may be in the way of the connection (a man-in-the-middle attack), or the server was "
                "reinstalled. Ask its administrator; only when the new key is confirmed, delete that line and "
                "connect again.",
                label, fp, v.line, v.file.string()));
            return false;
        case KnownVerdict::Kind::Revoked:
            reason->set(fmt::format(
                "The SSH server {} shows a key that line {} of {} marks as revoked ({}): Tazlo does not connect "
                "with it. Ask the server's administrator.",
                label, v.line, v.file.string(), fp));
            return false;
        case KnownVerdict::Kind::Unknown:
            break;
    }
    // Kept before the refusal is reported, so the key is at hand when the user answers by trusting
    // it.
    remember_pending_key(host, port, PublicKey{key.blob, key.comment});
    reason->set(fmt::format(
        "[ssh-unknown-host-key] The SSH server {} is not known on this computer yet. Its key's fingerprint is {}: "
        "check it with the server's administrator before trusting it.",
        label, fp));
    return false;
}

// The host text is the map key exactly as given, so trust_host_key must be called with the same
// spelling and port. A later key for that server replaces the earlier one.
void remember_pending_key(const std::string& host, std::uint16_t port, PublicKey key) {
    auto& p = pending();
    std::lock_guard lock(p.m);
    p.keys[{host, port}] = std::move(key);
}

std::optional<PublicKey> pending_key(const std::string& host, std::uint16_t port) {
    auto& p = pending();
    std::lock_guard lock(p.m);
    auto it = p.keys.find({host, port});
    if (it == p.keys.end()) return std::nullopt;
    return it->second;
}

Status trust_host_key(const std::string& host, std::uint16_t port,
                      const std::optional<std::string>& expected_fingerprint) {
    // The host is about to be written into a file whose fields end at spaces and whose names are
    // split at commas, so it is checked before the key is touched.
    TAZLO_CHECK(check_known_hosts_name(host));
    PublicKey key;
    {
        auto& p = pending();
        std::lock_guard lock(p.m);
        auto it = p.keys.find({host, port});
        if (it == p.keys.end()) return fail("Connect once more: the server's key is no longer at hand.");
        if (expected_fingerprint) {
            std::string want(trim(*expected_fingerprint));
            std::string have = fingerprint(it->second);
            // The key met last is not the one the user was shown: trust nothing.
            if (want != have)
                return fail(fmt::format("The server's key is not the one shown (its fingerprint is now {}): "
                                        "connect once more to check it.",
                                        have));
        }
        // Taken out under the same lock as the comparison, so no other key can slip in between.
        // The file work below runs without the lock; if it fails, the user must connect again to
        // get the key back.
        key = std::move(it->second);
        p.keys.erase(it);
    }
    auto dir = lib::paths::chosen_settings_folder();
    if (!dir) return fail("Tazlo's settings folder is not known yet.");
    fs::path file = *dir / "ssh_known_hosts";
    auto failed = [&](const std::string& why) {
        return fail(fmt::format("The key could not be saved in {}: {}", file.string(), why));
    };
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return failed(ec.message());
    // O_APPEND puts each write at the end of the file even if another process has added to it;
    // reading is needed for ends_with_newline.
    int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return failed(std::strerror(errno));
    std::string text;
    // Without this the entry would be glued to an unfinished last line, and both would be lost.
    if (!ends_with_newline(fd)) text += '\n';
    text += lookup_name(host, port);
    text += ' ';
    text += key.type();
    text += ' ';
    text += lib::base64_encode(key.blob);
    if (!key.comment.empty()) text += " " + key.comment;
    text += '\n';
    std::size_t done = 0;
    // A write may take only part of the text, so the loop goes on from done; an interrupted call
    // is simply repeated.
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, because close may overwrite errno.
            std::string why = std::strerror(errno);
            ::close(fd);
            return failed(why);
        }
        done += std::size_t(n);
    }
    // Some file systems report a failed write only on close, so success is claimed only after it.
    if (::close(fd) != 0) return failed(std::strerror(errno));
    return {};
}

}  // namespace tazlo::db::route
