#pragma once
// Who may call which plugin command of the desktop shell: the grant's
// window labels, our own pages only, and the path and address scopes.
// Free of GTK so the rules can be tested on their own.
#include <filesystem>
#include <string>
#include <string_view>

#include "app_context/grant.h"
#include "lib/result.h"

namespace tazlo::shell::policy {

// The scheme and host our pages are served from.
inline constexpr std::string_view kScheme = "tazlo";
inline constexpr std::string_view kOrigin = "tazlo://app";

// The folders the scope variables stand for ($APPDATA, $HOME).
struct Places {
    std::filesystem::path appdata;
    std::filesystem::path home;
};
Places current_places();

// True for an address served from the asset table ("tazlo://app/...").
bool is_own_page(std::string_view uri);

// The bridge's gate for every call, application commands included: the
// page must be ours and the window's label one the grant names.
Status admit_caller(const app_context::Grant& grant, std::string_view label, std::string_view page_uri);

// A plugin command: it must have a grant entry naming the calling window.
Status admit_command(const app_context::Grant& grant, std::string_view command, std::string_view label);

// A file command's path: made absolute-checked and resolved (symbolic links,
// "." and "..") first, then matched against the command's scope. Answers the
// resolved path, which is the one to operate on.
Result<std::filesystem::path> admit_path(const app_context::Grant& grant, std::string_view command,
                                         std::string_view path, const Places& places);

// A URL for a command under the opener's plugin-wide scope.
Status admit_url(const app_context::Grant& grant, std::string_view command, std::string_view url);

// Resolves an absolute path: symbolic links of its existing part, "." and "..".
Result<std::filesystem::path> resolve_path(std::string_view path);

// "*" matches any text; with `path_mode` it stops at "/" and "**" crosses it.
bool glob_match(std::string_view pattern, std::string_view text, bool path_mode);

// A path pattern such as "$APPDATA/**" against a resolved path.
bool path_pattern_matches(std::string_view pattern, const std::filesystem::path& resolved, const Places& places);

}  // namespace tazlo::shell::policy
