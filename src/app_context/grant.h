#pragma once
// Which plugin commands of the desktop shell the pages of which windows may
// call, and within which paths or addresses. Written down in app/grant.json
// and compiled in.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace tazlo::app_context {

// One allow or deny entry: a path pattern or a URL pattern.
struct ScopeEntry {
    std::string path;
    std::string url;
};

struct CommandScope {
    int id = 0;
    std::vector<ScopeEntry> allow;
    std::vector<ScopeEntry> deny;
};

struct CommandGrant {
    std::string command;               // "plugin:fs|read_text_file"
    std::vector<std::string> windows;  // labels
    std::optional<int> scope;          // id in Grant::scopes
};

struct Grant {
    std::vector<CommandGrant> commands;
    std::vector<CommandScope> scopes;
    // The opener's plugin-wide URL list and the commands it applies to.
    CommandScope opener;
    std::vector<std::string> opener_commands;

    const CommandGrant* find(std::string_view command) const;
    const CommandScope* scope(int id) const;
};

Result<Grant> parse_grant(std::string_view json_text);

// The grant of this build (app/grant.json).
const Grant& builtin_grant();
// Its source text.
std::string_view builtin_grant_text();

}  // namespace tazlo::app_context
