// The webview plugin: opening further windows of our own pages.
#include "shell/plugins/args.h"

namespace tazlo::shell::plugins {

namespace {

int int_option(const Json& o, const char* key, int fallback) {
    return o.contains(key) && o[key].is_number() ? static_cast<int>(o[key].get<double>()) : fallback;
}

// Only a JSON true or false counts; 1 or "true" gives the fallback.
bool bool_option(const Json& o, const char* key, bool fallback) {
    return o.contains(key) && o[key].is_boolean() ? o[key].get<bool>() : fallback;
}

// Builds a window from the page's options, each of which has a default, so a call with nothing but
// a label opens index.html at 800 × 600. Options that are not an object are treated as if none
// were given.
void create_webview_window(const PluginCall& call, Reply reply) {
    TAZLO_ARG(auto label, arg<std::string>(call, "label"), reply);
    Json options = call.args.contains("options") && call.args["options"].is_object() ? call.args["options"]
                                                                                      : Json::object();
    WindowSetup setup;
    setup.label = label;
    std::string url = options.value("url", std::string("index.html"));
    setup.url = Shell::page_address(url);
    // An empty address is how page_address turns down a url, so this test must come before the
    // window is created.
    if (setup.url.empty()) return reply(fail(fmt::format("Windows show only the application's own pages, not {}.", url)));
    setup.title = options.value("title", shell().context().config.product_name);
    setup.width = int_option(options, "width", 800);
    setup.height = int_option(options, "height", 600);
    // -1 stands for no minimum, the same value the window plugin stores when a minimum is removed.
    setup.min_width = int_option(options, "minWidth", -1);
    setup.min_height = int_option(options, "minHeight", -1);
    setup.center = bool_option(options, "center", false);
    setup.resizable = bool_option(options, "resizable", true);
    setup.decorations = bool_option(options, "decorations", true);
    setup.visible = bool_option(options, "visible", true);
    auto w = shell().create_window(setup);
    if (!w) return reply(std::move(w).error());
    reply(Json(nullptr));
}

void get_all_webviews(const PluginCall&, Reply reply) {
    Json out = Json::array();
    // Each Window holds a single view, so one label names both the view and its window.
    for (Window* w : shell().windows()) out.push_back(Json{{"label", w->label}, {"windowLabel", w->label}});
    reply(out);
}

void set_webview_zoom(const PluginCall& call, Reply reply) {
    Window* w = target_window(call);
    if (!w) return reply(fail("There is no such window."));
    TAZLO_ARG(double z, arg<double>(call, "value"), reply);
    // Written as "not within the range" so that NaN, for which both comparisons are false, is
    // refused as well.
    if (!(z >= 0.2 && z <= 10)) return reply(fail(fmt::format("The zoom factor {} is not valid.", z)));
    webkit_web_view_set_zoom_level(w->view, z);
    reply(Json(nullptr));
}

// Gives the view's current allocation in GTK's logical pixels, leaving out whatever else the
// window holds.
void webview_size(const PluginCall& call, Reply reply) {
    Window* w = target_window(call);
    if (!w) return reply(fail("There is no such window."));
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(w->view), &a);
    reply(Json{{"width", a.width}, {"height", a.height}});
}

// The answer is the same for every window; the lookup only serves to refuse an unknown label.
void webview_position(const PluginCall& call, Reply reply) {
    if (!target_window(call)) return reply(fail("There is no such window."));
    reply(Json{{"x", 0}, {"y", 0}});
}

// The view hands key events to the page one at a time, but a click goes on
// its own and can overtake keys typed just before it. A key no keyboard
// sends (F35 with every modifier, no key code) queued behind them tells the
// page when all of them have arrived.
void send_key_marker(const PluginCall& call, Reply reply) {
    Window* w = target_window(call);
    if (!w || !w->view) return reply(fail("There is no such window."));
    GtkWidget* view = GTK_WIDGET(w->view);
    GdkWindow* gw = gtk_widget_get_window(view);
    // A widget has no GdkWindow until it is realized, and a key event must name one.
    if (!gw) return reply(fail("The window is not shown yet."));
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gw));
    GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr;
    // Press and release are sent as a pair, so the page is not left with a key that seems held
    // down.
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* ev = gdk_event_new(type);
        // gdk_event_free drops the event's reference to its window, so each event needs one of its
        // own; without it the view's window would lose a reference at every call.
        ev->key.window = GDK_WINDOW(g_object_ref(gw));
        ev->key.send_event = TRUE;
        ev->key.time = GDK_CURRENT_TIME;
        ev->key.keyval = GDK_KEY_F35;
        ev->key.state = static_cast<GdkModifierType>(GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_META_MASK);
        ev->key.hardware_keycode = 0;
        // GTK 3 expects an event to name its input device. A seat without a keyboard leaves the
        // field unset.
        if (keyboard) gdk_event_set_device(ev, keyboard);
        // Hands the event to the view directly, whichever widget or window has the focus.
        gtk_widget_event(view, ev);
        gdk_event_free(ev);
    }
    // This says only that the marker was handed over. The page knows its earlier keys have arrived
    // when it sees the F35 event itself.
    reply(Json(nullptr));
}

}  // namespace

void register_webview(Shell& s) {
    s.add_plugin("plugin:webview|create_webview_window", create_webview_window);
    s.add_plugin("plugin:webview|get_all_webviews", get_all_webviews);
    s.add_plugin("plugin:webview|set_webview_zoom", set_webview_zoom);
    s.add_plugin("plugin:webview|webview_size", webview_size);
    s.add_plugin("plugin:webview|webview_position", webview_position);
    s.add_plugin("plugin:webview|send_key_marker", send_key_marker);
}

}  // namespace tazlo::shell::plugins
