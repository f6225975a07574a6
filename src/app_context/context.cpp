/*
 * Fills one AppContext from compile-time constants and from the asset table it is handed, which it
 * moves in. There is no error result: a built-in grant that cannot be parsed arrives here as an
 * empty one. The context keeps only a pointer to that grant and a view of the icon bytes, so it
 * owns neither.
 */
#include "app_context/context.h"

#include "lib/paths.h"

#ifndef TAZLO_AUTHORS
#define TAZLO_AUTHORS "Halvane"
#endif

namespace tazlo::app_context {

namespace {
constexpr const char* kProductName = "Tazlo IDE for PostgreSQL";
constexpr const char* kVersion = TAZLO_VERSION;
// Verifies the signature of downloaded updates (Base64 of a minisign public-key file).
constexpr const char* kUpdatePublicKey = TAZLO_UPDATE_PUBKEY;
}  // namespace

AppContext run_inner(AssetTable assets) {
    AppContext ctx;
    AppConfig& c = ctx.config;
    c.product_name = kProductName;
    c.executable_name = lib::paths::kExecutableName;
    c.version = kVersion;
    c.identifier = lib::paths::kIdentifier;
    // Without these settings the WindowConfig defaults would give a visible, decorated, resizable
    // 800 by 600 window; this one stays unseen until something shows it.
    WindowConfig main;
    main.label = "main";
    main.url = "index.html";
    main.title = kProductName;
    main.width = 600;
    main.height = 350;
    main.center = true;
    main.resizable = false;
    main.visible = false;
    main.decorations = false;
    main.shadow = false;
    c.windows.push_back(main);
    c.frontend_dist = "../dist";
    c.dev_url = "http://localhost:1420";
    c.bundle_icons = {"icons/tazlo-community.ico", "icons/32x32.png", "icons/128x128.png",
                      "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
    c.licence_file = "installer/EULA.txt";
    c.updater.endpoints = {TAZLO_UPDATE_FEED};
    c.updater.pubkey = kUpdatePublicKey;
    c.updater.windows_install_mode = "passive";

    ctx.package = PackageInfo{kProductName, kVersion, TAZLO_AUTHORS,
                              "Tazlo IDE for PostgreSQL, the free IDE for PostgreSQL", "tazlo-community"};
    // The view must cover 32 * 32 * 4 = 4096 bytes to match the size given.
    ctx.icon = Icon{32, 32, builtin_icon_rgba()};
    ctx.grant = &builtin_grant();
    ctx.assets = std::move(assets);
    return ctx;
}

}  // namespace tazlo::app_context
