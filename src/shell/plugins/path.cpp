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

std::optional<fs::path> below(std::optional<fs::path> base, const char* name) {
    if (!base) return std::nullopt;
    return *base / name;
}

std::optional<fs::path> glib_dir(const char* dir) {
    if (!dir || !*dir) return std::nullopt;
    return fs::path(dir);
}

std::optional<fs::path> directory(std::string_view kind) {
    if (kind == "Document" || kind == "Documents") return documents();
    if (kind == "Home") return home();
    if (kind == "Data" || kind == "LocalData") return lib::paths::data_dir();
    if (kind == "AppData" || kind == "AppLocalData") return lib::paths::app_data_dir();
    if (kind == "Config") return glib_dir(g_get_user_config_dir());
    if (kind == "AppConfig") return below(glib_dir(g_get_user_config_dir()), lib::paths::kIdentifier);
    if (kind == "Cache") return glib_dir(g_get_user_cache_dir());
    if (kind == "AppCache") return below(glib_dir(g_get_user_cache_dir()), lib::paths::kIdentifier);
    if (kind == "Temp") return lib::paths::temp_dir();
    return std::nullopt;
}

bool known(std::string_view kind) {
    for (const char* k : {"Document", "Documents", "Home", "Data", "LocalData", "AppData", "AppLocalData", "Config",
                          "AppConfig", "Cache", "AppCache", "Temp"})
        if (kind == k) return true;
    return false;
}

void resolve_directory(const PluginCall& call, Reply reply) {
    TAZLO_ARG(auto kind, arg<std::string>(call, "directory"), reply);
    if (!known(kind)) return reply(fail(fmt::format("The folder kind {} is not known.", kind)));
    auto dir = directory(kind);
    if (!dir) return reply(fail(fmt::format("The {} folder is not known: the home folder is not set.", kind)));
    reply(Json(dir->lexically_normal().string()));
}

}  // namespace

void register_path(Shell& s) { s.add_plugin("plugin:path|resolve_directory", resolve_directory); }

}  // namespace tazlo::shell::plugins
