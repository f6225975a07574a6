/*
 * Finds a password by matching connection details against the lines of a password file. lookup
 * settles the path, vets and reads the file, then hands its text to lookup_in, which splits one
 * line at a time with fields_of and stops at the first match. Nothing is cached, so each lookup
 * reads the file afresh, and a failed step gives an absent result instead of an error.
 */
#include "db/pgpass/pgpass.h"

#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "lib/paths.h"

namespace tazlo::db::pgpass {

namespace {

// Far more than any real password file; a larger one is not read.
constexpr std::uintmax_t kMaxFileBytes = 16u << 20;

// Unescapes while splitting, so `a\:b:5432` gives `a:b` and `5432`. Starting with one empty field
// keeps empty fields in place: `::` gives three.
std::vector<std::string> fields_of(std::string_view line) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\\') {
            if (i + 1 < line.size()) fields.back() += line[++i];
            // a backslash at the very end is dropped
        } else if (c == ':') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

bool is_blank(std::string_view s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

}  // namespace

std::optional<std::string> lookup_in(std::string_view text, std::string_view host, std::uint16_t port,
                                     std::string_view database, std::string_view user) {
    const std::string port_text = std::to_string(port);
    const bool local = host.empty() || host.front() == '/';
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // One past the size ends the loop. Text that ends in a newline gets a last pass over an
        // empty line, which is_blank skips.
        start = end == std::string_view::npos ? text.size() + 1 : end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (is_blank(line)) continue;
        if (line[line.find_first_not_of(" \t\f\v")] == '#') continue;
        auto f = fields_of(line);
        if (f.size() < 5) continue;
        // A host of `/tmp` is local, so it matches a `localhost` line as well as one naming `/tmp`
        // exactly.
        bool host_ok = f[0] == "*" || f[0] == host || (f[0] == "localhost" && local);
        if (!host_ok) continue;
        if (!(f[1] == "*" || f[1] == port_text)) continue;
        if (!(f[2] == "*" || f[2] == database)) continue;
        if (!(f[3] == "*" || f[3] == user)) continue;
        std::string password = f[4];
        for (std::size_t i = 5; i < f.size(); ++i) password += ":" + f[i];
        return password;
    }
    return std::nullopt;
}

std::optional<std::string> lookup(std::string_view host, std::uint16_t port, std::string_view database,
                                  std::string_view user) {
    std::filesystem::path file;
    if (const char* env = std::getenv("PGPASSFILE"); env && *env) {
        // A set variable wins outright: if its file is missing, the one in the home folder is not
        // tried.
        file = env;
    } else if (auto home = lib::paths::home_dir()) {
        file = *home / ".pgpass";
    } else {
        return std::nullopt;
    }
    // As the client library does: only a plain file counts. A FIFO or device
    // there would hold the caller (the connection list) for ever.
    std::error_code ec;
    auto st = std::filesystem::status(file, ec);
    if (ec || st.type() != std::filesystem::file_type::regular) return std::nullopt;
    if (auto size = std::filesystem::file_size(file, ec); ec || size > kMaxFileBytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    std::string text = ss.str();
    // With an explicit length, GLib also rejects text holding a NUL byte.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::nullopt;
    return lookup_in(text, host, port, database, user);
}

}  // namespace tazlo::db::pgpass
