// The path plugin: the user's folders by kind.
#include <filesystem>

#include "lib/paths.h"
#include "shell/plugins/args.h"

namespace tazlo::shell::plugins {

namespace {

namespace fs = std::filesystem;

std::optional<fs::path> home() { return lib::paths::home_dir(); }

std::optional<fs::path> documents() {
    // The desktop's own name for it (user-dirs), else the usual place.
    if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS); dir && *dir) return fs::path(dir);
    if (auto h = home()) return *h / "Documents";
    return std::nullopt;
}

// Passes a missing base on as missing, so that a name is not joined to nothing and taken for a
// relative path.
std::optional<fs::path> below(std::optional<fs::path> base, const char* name) {
    if (!base) return std::nullopt;
    return *base / name;
}

// Null and empty both mean that there is no folder. The text is copied into the path, so GLib
// keeps its own string.
std::optional<fs::path> glib_dir(const char* dir) {
    if (!dir || !*dir) return std::nullopt;
    return fs::path(dir);
}

std::optional<fs::path> config() { return glib_dir(g_get_user_config_dir()); }
std::optional<fs::path> cache() { return glib_dir(g_get_user_cache_dir()); }

// Holds a function and not a finished path, so the folder is looked up anew at each request.
struct Kind {
    std::string_view name;
    std::optional<fs::path> (*dir)();
};

// Several names may share one function, as "Document" and "Documents" do. The lambdas capture
// nothing, which lets them convert to plain function pointers.
constexpr Kind kKinds[] = {
    {"Document", documents},
    {"Documents", documents},
    {"Home", home},
    {"Data", lib::paths::data_dir},
    {"LocalData", lib::paths::data_dir},
    {"AppData", lib::paths::app_data_dir},
    {"AppLocalData", lib::paths::app_data_dir},
    {"Config", config},
    {"AppConfig", [] { return below(config(), lib::paths::kIdentifier); }},
    {"Cache", cache},
    {"AppCache", [] { return below(cache(), lib::paths::kIdentifier); }},
    {"Temp", [] { return std::optional<fs::path>(lib::paths::temp_dir()); }},
};

void resolve_directory(const PluginCall& call, Reply reply) {
    TAZLO_ARG(auto kind, arg<std::string>(call, "directory"), reply);
    const Kind* k = nullptr;
    // The comparison is exact, so "home" does not match "Home".
    for (const auto& x : kKinds)
        if (x.name == kind) k = &x;
    if (!k) return reply(fail(fmt::format("The folder kind {} is not known.", kind)));
    auto dir = k->dir();
    if (!dir) return reply(fail(fmt::format("The {} folder is not known: the home folder is not set.", kind)));
    // Normalizing works on the text alone: "/home/u/./Documents" becomes "/home/u/Documents". The
    // disk is not consulted here, so the folder may not exist yet.
    reply(Json(dir->lexically_normal().string()));
}

}  // namespace

void register_path(Shell& s) { s.add_plugin("plugin:path|resolve_directory", resolve_directory); }

}  // namespace tazlo::shell::plugins
