#pragma once
// The application context: one fixed description of the application (its
// identity, the window it opens at start, packaging, updates, the window
// permissions, the icon and the interface files), built once from constants.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app_context/asset_table.h"
#include "app_context/grant.h"

namespace tazlo::app_context {

struct WindowConfig {
    std::string label;
    std::string url;  // page of the asset table
    std::string title;
    int width = 800;
    int height = 600;
    bool center = false;
    bool resizable = true;
    bool visible = true;
    bool decorations = true;
    bool shadow = true;
};

struct UpdaterConfig {
    std::vector<std::string> endpoints;
    std::string pubkey;  // Base64 of a minisign public-key file
    std::string windows_install_mode;
};

struct AppConfig {
    std::string product_name;
    std::string executable_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    std::string frontend_dist;
    std::string dev_url;
    std::vector<std::string> bundle_icons;
    std::string licence_file;
    UpdaterConfig updater;
};

struct PackageInfo {
    std::string name;
    std::string version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct Icon {
    int width = 32;
    int height = 32;
    std::span<const std::uint8_t> rgba;  // width * height * 4 bytes
};

struct AppContext {
    AppConfig config;
    PackageInfo package;
    Icon icon;
    const Grant* grant = nullptr;
    AssetTable assets;
};

// Builds the context around the given asset table; cannot fail.
AppContext run_inner(AssetTable assets);

// The icon compiled in (app/icons/32x32.rgba).
std::span<const std::uint8_t> builtin_icon_rgba();

}  // namespace tazlo::app_context
