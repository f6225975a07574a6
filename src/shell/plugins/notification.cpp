// The notification plugin: desktop notifications through the session bus's
// notification service.
#include "shell/plugins/args.h"

namespace tazlo::shell::plugins {

namespace {

void on_notified(GObject* source, GAsyncResult* res, gpointer data) {
    // This is the Reply that notify allocated. Both branches below answer through it once, and it
    // is deleted after them.
    auto* reply = static_cast<Reply*>(data);
    GError* err = nullptr;
    GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &err);
    if (r) {
        guint32 id = 0;
        // The service answers with the id it gave the notification, which is passed on to the
        // caller.
        g_variant_get(r, "(u)", &id);
        g_variant_unref(r);
        (*reply)(Json(id));
    } else {
        (*reply)(fail(fmt::format("The desktop notification could not be shown: {}", err ? err->message : "")));
        if (err) g_error_free(err);
    }
    delete reply;
    // Releases the reference to the bus that notify got from g_bus_get_sync. It has to last until
    // the call is finished.
    g_object_unref(source);
}

void notify(const PluginCall& call, Reply reply) {
    // The settings may be nested under "options" or stand directly among the arguments.
    const Json& o = call.args.contains("options") && call.args["options"].is_object() ? call.args["options"] : call.args;
    std::string title = o.value("title", std::string("Tazlo IDE"));
    std::string body = o.value("body", std::string());
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!bus) {
        std::string msg = fmt::format("The desktop notification could not be shown: {}", err ? err->message : "no session bus");
        if (err) g_error_free(err);
        return reply(fail(msg));
    }
    // Neither builder is cleared afterwards: g_variant_new consumes both when it builds the
    // parameters.
    GVariantBuilder actions, hints;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("tazlo-community"));
    // The call does not wait, so notify returns before the service answers. The 0u asks for a new
    // notification instead of replacing one, -1 leaves the display time to the service, and 5000
    // is how many milliseconds to wait for the answer.
    g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify",
                           g_variant_new("(susssasa{sv}i)", "Tazlo IDE", 0u, "tazlo-community", title.c_str(),
                                         body.c_str(), &actions, &hints, -1),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_notified,
                           new Reply(std::move(reply)));
}

void granted(const PluginCall&, Reply reply) { reply(Json(true)); }
// A fixed answer: the user is not asked and no setting is read.
void permission(const PluginCall&, Reply reply) { reply(Json("granted")); }

}  // namespace

void register_notification(Shell& s) {
    s.add_plugin("plugin:notification|notify", notify);
    s.add_plugin("plugin:notification|show", notify);
    s.add_plugin("plugin:notification|is_permission_granted", granted);
    s.add_plugin("plugin:notification|request_permission", permission);
    s.add_plugin("plugin:notification|permission_state", permission);
    s.add_plugin("plugin:notification|check_permissions", permission);
}

}  // namespace tazlo::shell::plugins
