/*
 * Pins the fixed values the application starts with: the configuration, package data and icon that
 * run_inner puts together, and the command permissions that builtin_grant returns. The expected
 * values are written out in full, so a deliberate change to a constant or to the grant has to be
 * repeated here. The grant is checked from several sides: totals, counts per plugin, and scope
 * numbers followed to their path patterns.
 */
#include "app_context/context.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace tazlo::app_context {
namespace {

TEST(AppContext, IsBuiltFromConstants) {
    // An empty table is enough, since only the configuration, package and icon are read below.
    AppContext ctx = run_inner(AssetTable{});
    const auto& c = ctx.config;
    EXPECT_EQ(c.product_name, "Tazlo IDE for PostgreSQL");
    EXPECT_EQ(c.executable_name, "tazlo-community");
    EXPECT_EQ(c.version, "26.1.2");
    EXPECT_EQ(c.identifier, "com.halvane.tazlocommunity");
    ASSERT_EQ(c.windows.size(), 1u);
    const auto& w = c.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "Tazlo IDE for PostgreSQL");
    EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(600, 350));
    EXPECT_TRUE(w.center);
    EXPECT_FALSE(w.resizable);
    EXPECT_FALSE(w.visible);
    EXPECT_FALSE(w.decorations);
    EXPECT_EQ(c.updater.endpoints.size(), 1u);
    // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
    EXPECT_EQ(c.updater.endpoints[0].rfind("https://", 0), 0u);
    EXPECT_NE(c.updater.endpoints[0].find("/updates/community/latest.json"), std::string::npos);
    EXPECT_EQ(c.updater.pubkey.size(), 152u);
    EXPECT_EQ(c.updater.windows_install_mode, "passive");
    EXPECT_EQ(ctx.package.name, "Tazlo IDE for PostgreSQL");
    EXPECT_EQ(ctx.package.description, "Tazlo IDE for PostgreSQL, the free IDE for PostgreSQL");
    EXPECT_EQ(ctx.package.package_name, "tazlo-community");
    EXPECT_EQ(ctx.icon.rgba.size(), 4096u);
    // Four bytes per pixel tie the dimensions to the buffer size checked above: 4096 bytes are
    // 1024 pixels, for example 32 by 32.
    EXPECT_EQ(ctx.icon.width * ctx.icon.height * 4, 4096);
}

TEST(Grant, HoldsTheGrantedCommandsForBothWindows) {
    const Grant& g = builtin_grant();
    EXPECT_EQ(g.commands.size(), 143u);
    std::set<std::string> keys;
    std::map<std::string, int> per_plugin;
    for (const auto& c : g.commands) {
        keys.insert(c.command);
        EXPECT_EQ(c.windows, (std::vector<std::string>{"main", "debugger"})) << c.command;
        auto bar = c.command.find('|');
        // The name starts after the seven characters of "plugin:" and ends at the bar: in
        // plugin:fs|mkdir the bar is at 9, so two characters, fs, are taken.
        per_plugin[c.command.substr(7, bar - 7)]++;
    }
    // The set drops duplicates, so the same number as in the list means that no command is granted
    // twice.
    EXPECT_EQ(keys.size(), 143u);
    std::map<std::string, int> expected = {{"app", 8},   {"clipboard-manager", 1}, {"dialog", 3},        {"event", 4},  {"fs", 6},
                                           {"image", 5}, {"menu", 22},         {"notification", 16},
                                           {"opener", 2}, {"path", 8},         {"process", 2}, {"resources", 1},
                                           {"tray", 12}, {"updater", 4},       {"webview", 7}, {"window", 42}};
    // The counts add up to 143; comparing them per plugin also catches one command swapped for
    // another of a different plugin.
    EXPECT_EQ(per_plugin, expected);
    struct Scoped {
        const char* command;
        int scope;
        const char* pattern;
    } scoped[] = {
        {"plugin:fs|mkdir", 1, "$APPDATA/**"},          {"plugin:fs|exists", 2, "$APPDATA/**"},
        {"plugin:fs|read", 3, "$APPDATA/**"},           {"plugin:fs|write", 4, "$APPDATA/**"},
        {"plugin:fs|write_text_file", 5, "$HOME/**"},   {"plugin:fs|read_text_file", 6, "$HOME/**"},
    };
    for (const auto& s : scoped) {
        const auto* c = g.find(s.command);
        ASSERT_NE(c, nullptr) << s.command;
        // The number must be right before it is used to fetch the scope, so a mismatch ends the
        // test here.
        ASSERT_EQ(c->scope, s.scope) << s.command;
        const auto* scope = g.scope(s.scope);
        ASSERT_NE(scope, nullptr);
        ASSERT_EQ(scope->allow.size(), 1u);
        EXPECT_EQ(scope->allow[0].path, s.pattern);
        EXPECT_TRUE(scope->deny.empty());
    }
    EXPECT_FALSE(g.find("plugin:window|show")->scope);
    // A command that was not granted has no entry at all, unlike a granted one without a scope.
    EXPECT_EQ(g.find("plugin:window|minimize"), nullptr);
    EXPECT_EQ(g.find("plugin:window|set_position"), nullptr);
    ASSERT_EQ(g.opener.allow.size(), 4u);
    // Two opener commands are granted above, but just this one is listed here.
    EXPECT_EQ(g.opener_commands, (std::vector<std::string>{"plugin:opener|open_url"}));
}

TEST(Grant, BrokenTextIsAnError) {
    EXPECT_FALSE(parse_grant("{"));
    // Well-formed JSON is not enough: an object with nothing but an empty window list is refused
    // too.
    EXPECT_FALSE(parse_grant("{\"windows\": []}"));
}

}  // namespace
}  // namespace tazlo::app_context
