/*
 * Decides whether a page in a given window may call a command, and on which path or address. Each
 * check reads the grant passed to it, keeps no state and refuses whatever the grant does not name,
 * except that commands without a path scope or outside the opener list are not limited in that
 * respect. The checks do not include one another: admit_path and admit_url ignore the window
 * label, which is left to admit_caller and admit_command. Paths are resolved first and then
 * matched against patterns whose variables come from Places.
 */
#include "shell/policy/admission.h"

#include <fmt/format.h>

#include <algorithm>

#include "lib/paths.h"

namespace tazlo::shell::policy {

namespace fs = std::filesystem;

namespace {

// The base folders are resolved in the same way as the paths compared with them; if the home
// folder were a symbolic link, the unresolved name would match nothing. An empty result marks a
// folder that is not known.
fs::path resolved_or_empty(const std::optional<fs::path>& p) {
    if (!p) return {};
    std::error_code ec;
    auto r = fs::weakly_canonical(*p, ec);
    return ec ? p->lexically_normal() : r;
}

// True as soon as one command names the window; which command that is gets settled by
// admit_command.
bool label_granted(const app_context::Grant& grant, std::string_view label) {
    for (const auto& c : grant.commands)
        if (std::find(c.windows.begin(), c.windows.end(), label) != c.windows.end()) return true;
    return false;
}

// Entries without a path are skipped, and an empty list matches nothing, so an empty allow list
// refuses every path.
bool any_path_match(const std::vector<app_context::ScopeEntry>& list, const fs::path& p, const Places& places) {
    for (const auto& e : list)
        if (!e.path.empty() && path_pattern_matches(e.path, p, places)) return true;
    return false;
}

bool any_url_match(const std::vector<app_context::ScopeEntry>& list, std::string_view url) {
    // Path mode is off here, so a single * also runs across the slashes of an address.
    for (const auto& e : list)
        if (!e.url.empty() && glob_match(e.url, url, false)) return true;
    return false;
}

bool glob_at(std::string_view p, std::string_view t, bool path_mode) {
    while (!p.empty()) {
        if (p[0] == '*') {
            bool any = path_mode && p.size() > 1 && p[1] == '*';
            std::string_view rest = p.substr(any ? 2 : 1);
            if (!path_mode) any = true;
            for (std::size_t i = 0;; ++i) {
                if (glob_at(rest, t.substr(i), path_mode)) return true;
                if (i >= t.size()) return false;
                if (!any && t[i] == '/') return false;
            }
        }
        if (t.empty() || p[0] != t[0]) return false;
        p.remove_prefix(1);
        t.remove_prefix(1);
    }
    return t.empty();
}

}  // namespace

Places current_places() {
    return Places{resolved_or_empty(lib::paths::app_data_dir()), resolved_or_empty(lib::paths::home_dir())};
}

bool is_own_page(std::string_view uri) {
    if (uri.substr(0, kOrigin.size()) != kOrigin) return false;
    std::string_view rest = uri.substr(kOrigin.size());
    return rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
}

Status admit_caller(const app_context::Grant& grant, std::string_view label, std::string_view page_uri) {
    if (!is_own_page(page_uri))
        return fail("Only the application's own pages may call its commands.");
    if (!label_granted(grant, label))
        return fail(fmt::format("The window \"{}\" may not call the application's commands.", label));
    return {};
}

Status admit_command(const app_context::Grant& grant, std::string_view command, std::string_view label) {
    const auto* entry = grant.find(command);
    if (!entry) return fail(fmt::format("{} is not permitted.", command));
    if (std::find(entry->windows.begin(), entry->windows.end(), label) == entry->windows.end())
        return fail(fmt::format("{} is not permitted in the window \"{}\".", command, label));
    return {};
}

Result<fs::path> resolve_path(std::string_view path) {
    if (path.empty()) return fail("The path is empty.");
    // System calls stop at a NUL, so the path checked and the path opened could differ.
    if (path.find('\0') != std::string_view::npos) return fail("The path holds a NUL character.");
    fs::path p{std::string(path)};
    if (!p.is_absolute()) return fail(fmt::format("The path {} is not absolute.", path));
    std::error_code ec;
    // Follows symbolic links and removes "..", so the patterns see the real location. The last
    // parts need not exist, which lets a command name a file it is about to create.
    fs::path r = fs::weakly_canonical(p, ec);
    if (ec) return fail(fmt::format("The path {} cannot be resolved: {}", path, ec.message()));
    return r;
}

bool glob_match(std::string_view pattern, std::string_view text, bool path_mode) {
    return glob_at(pattern, text, path_mode);
}

bool path_pattern_matches(std::string_view pattern, const fs::path& resolved, const Places& places) {
    fs::path root;
    std::string_view rest = pattern;
    auto take = [&](std::string_view var, const fs::path& value) {
        if (rest.substr(0, var.size()) != var) return false;
        std::string_view after = rest.substr(var.size());
        // The variable must end at a slash or at the end of the pattern, so "$HOMEX/a" is not read
        // as $HOME.
        if (!after.empty() && after[0] != '/') return false;
        root = value;
        rest = after;
        return true;
    };
    if (!take("$APPDATA", places.appdata) && !take("$HOME", places.home)) {
        if (rest.empty() || rest[0] != '/') return false;  // unknown variable or relative pattern
        root = "/";
        rest.remove_prefix(1);
        return glob_match(rest, resolved.generic_string().substr(1), true);
    }
    if (root.empty()) return false;  // the folder is unknown on this machine
    std::string r = root.generic_string();
    std::string t = resolved.generic_string();
    if (t == r) return rest.empty() || rest == "/**";  // "dir/**" includes the folder itself
    // The slash test keeps /home/user from counting as inside /home/u. A root of "/" is exempt, as
    // it already ends in its slash.
    if (r != "/" && (t.size() <= r.size() || t.compare(0, r.size(), r) != 0 || t[r.size()] != '/')) return false;
    std::string_view below = std::string_view(t).substr(r == "/" ? 1 : r.size() + 1);
    // A bare "$HOME" covers only the folder itself, which was accepted above.
    if (rest.empty()) return false;
    return glob_match(rest.substr(1), below, true);
}

Result<fs::path> admit_path(const app_context::Grant& grant, std::string_view command, std::string_view path,
                            const Places& places) {
    TAZLO_TRY(auto resolved, resolve_path(path));
    const auto* entry = grant.find(command);
    if (!entry) return fail(fmt::format("{} is not permitted.", command));
    // A command without a scope may use any path that resolves. A scope that is named but not
    // found in the grant refuses, and a deny match outweighs an allow match.
    if (entry->scope) {
        const auto* scope = grant.scope(*entry->scope);
        if (!scope || !any_path_match(scope->allow, resolved, places) ||
            any_path_match(scope->deny, resolved, places))
            return fail(fmt::format("{} is not permitted on {}: it lies outside the folders this command may use.",
                                    command, path));
    }
    // The caller gets the path that was checked, not the text that was passed in.
    return resolved;
}

Status admit_url(const app_context::Grant& grant, std::string_view command, std::string_view url) {
    // Only the listed opener commands have their address checked; others pass here whatever the
    // url.
    if (std::find(grant.opener_commands.begin(), grant.opener_commands.end(), command) ==
        grant.opener_commands.end())
        return {};
    if (!any_url_match(grant.opener.allow, url) || any_url_match(grant.opener.deny, url))
        return fail(fmt::format("{} is not permitted for the address {}.", command, url));
    return {};
}

}  // namespace tazlo::shell::policy
