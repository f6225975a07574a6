/*
 * Turns the permission JSON into a Grant and answers lookups in it. A caller finds a command by
 * its full name, then passes that command's scope id, if it has one, to the scope lookup. The
 * built-in grant is parsed once, on first use, and shared from then on. Errors thrown while
 * reading the JSON become a failed Result, so a half-filled Grant is not handed out.
 */
#include "app_context/grant.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "lib/json.h"

namespace tazlo::app_context {

// The pointer leads into `commands`, so it holds only while that vector is unchanged; null means
// the command is not granted.
const CommandGrant* Grant::find(std::string_view command) const {
    for (const auto& c : commands)
        if (c.command == command) return &c;
    return nullptr;
}

const CommandScope* Grant::scope(int id) const {
    for (const auto& s : scopes)
        if (s.id == id) return &s;
    return nullptr;
}

namespace {

// Keeps the order and any duplicates; a key that is absent leaves its string empty.
std::vector<ScopeEntry> read_entries(const Json& list) {
    std::vector<ScopeEntry> out;
    for (const auto& e : list) {
        ScopeEntry entry;
        if (e.contains("path")) entry.path = e.at("path").get<std::string>();
        if (e.contains("url")) entry.url = e.at("url").get<std::string>();
        out.push_back(std::move(entry));
    }
    return out;
}

}  // namespace

Result<Grant> parse_grant(std::string_view json_text) {
    try {
        Json j = Json::parse(json_text);
        Grant g;
        // This one list is copied into every command granted below.
        auto windows = j.at("windows").get<std::vector<std::string>>();
        for (const auto& s : j.at("scopes")) {
            CommandScope scope;
            scope.id = s.at("id").get<int>();
            scope.allow = read_entries(s.at("allow"));
            scope.deny = read_entries(s.value("deny", Json::array()));
            g.scopes.push_back(std::move(scope));
        }
        for (const auto& [plugin, names] : j.at("commands").items()) {
            for (const auto& name : names) {
                CommandGrant c;
                // Plugin "fs" with the name "read_text_file" gives "plugin:fs|read_text_file", the
                // form that `find` compares against.
                c.command = fmt::format("plugin:{}|{}", plugin, name.get<std::string>());
                c.windows = windows;
                // Joins command and scope by full name. With no match `scope` stays empty; with
                // several, the last id wins.
                for (const auto& s : j.at("scopes"))
                    if (s.at("command").get<std::string>() == c.command) c.scope = s.at("id").get<int>();
                g.commands.push_back(std::move(c));
            }
        }
        // Tested with `contains` first, because operator[] on a mutable Json would insert a
        // missing key.
        if (j.contains("pluginScopes") && j["pluginScopes"].contains("opener")) {
            const auto& o = j["pluginScopes"]["opener"];
            g.opener.allow = read_entries(o.at("allow"));
            g.opener.deny = read_entries(o.value("deny", Json::array()));
            for (const auto& c : o.at("commands"))
                g.opener_commands.push_back("plugin:opener|" + c.get<std::string>());
        }
        return g;
    } catch (const std::exception& e) {
        return fail(fmt::format("The window permissions cannot be read: {}", e.what()));
    }
}

const Grant& builtin_grant() {
    static const Grant grant = [] {
        auto g = parse_grant(builtin_grant_text());
        if (!g) {
            // A broken grant is a build fault; refusing everything is the safe answer.
            std::fprintf(stderr, "%s\n", g.message().c_str());
            // An empty Grant makes `find` return null for every command.
            return Grant{};
        }
        return std::move(g).value();
    }();
    return grant;
}

}  // namespace tazlo::app_context
