// The opener plugin: addresses and files handed to the desktop's programs,
// always as an argument vector.
#include <filesystem>

#include "shell/plugins/args.h"
#include "shell/policy/admission.h"

namespace tazlo::shell::plugins {

namespace {

void open_url(const PluginCall& call, Reply reply) {
    TAZLO_ARG(auto url, arg<std::string>(call, "url"), reply);
    TAZLO_ARG(auto with, opt_arg<std::string>(call, "with"), reply);
    // Admission comes first, and nothing is launched until both the address and the program name
    // have passed.
    if (auto st = policy::admit_url(*shell().context().grant, call.command, url); !st)
        return reply(std::move(st).error());
    // A name that starts with a dash could be read as an option instead of a program. Leaving
    // "with" out is fine, but giving it empty is refused.
    if (with && (with->empty() || (*with)[0] == '-'))
        return reply(fail(fmt::format("The program \"{}\" is not valid.", *with)));
    if (auto st = open_with_desktop(url, with.value_or("")); !st) return reply(std::move(st).error());
    reply(Json(nullptr));
}

// Asks the file manager to show the files selected, else opens their folder.
void reveal_item_in_dir(const PluginCall& call, Reply reply) {
    std::vector<std::string> paths;
    // An array under "paths" wins even when it is empty: with paths [] and path "/a" the call
    // fails for want of paths.
    if (call.args.contains("paths") && call.args["paths"].is_array()) {
        for (const auto& p : call.args["paths"])
            if (p.is_string()) paths.push_back(p.get<std::string>());
    } else if (call.args.contains("path") && call.args["path"].is_string()) {
        paths.push_back(call.args["path"].get<std::string>());
    }
    if (paths.empty()) return reply(fail("plugin:opener|reveal_item_in_dir needs the paths to show"));
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const auto& p : paths) {
        std::error_code ec;
        // One relative or missing path refuses the whole request before the file manager is asked.
        // An error during the check counts as missing.
        if (!std::filesystem::path(p).is_absolute() || !std::filesystem::exists(p, ec)) {
            g_variant_builder_clear(&uris);
            return reply(fail(fmt::format("The file {} does not exist.", p)));
        }
        gchar* uri = g_filename_to_uri(p.c_str(), nullptr, nullptr);
        if (uri) g_variant_builder_add(&uris, "s", uri);
        g_free(uri);
    }
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (bus) {
        // This waits at most 3000 milliseconds. No file manager is started for it: if the service
        // is not running, the call fails and the folder is opened below.
        GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                  "org.freedesktop.FileManager1", "ShowItems",
                                                  g_variant_new("(ass)", &uris, ""), nullptr,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, 3000, nullptr, &err);
        g_object_unref(bus);
        if (r) {
            g_variant_unref(r);
            return reply(Json(nullptr));
        }
    } else {
        // Only needed without a bus; otherwise g_variant_new has already consumed the builder.
        g_variant_builder_clear(&uris);
    }
    if (err) g_error_free(err);
    // The fallback opens one folder, that of the first path: "/a/b.txt" and "/c/d.txt" open "/a".
    std::string folder = std::filesystem::path(paths.front()).parent_path().string();
    if (auto st = open_with_desktop(folder); !st) return reply(std::move(st).error());
    reply(Json(nullptr));
}

}  // namespace

void register_opener(Shell& s) {
    s.add_plugin("plugin:opener|open_url", open_url);
    s.add_plugin("plugin:opener|reveal_item_in_dir", reveal_item_in_dir);
}

}  // namespace tazlo::shell::plugins
