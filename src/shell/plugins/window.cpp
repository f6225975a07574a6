// The window plugin: the commands the interface uses on windows by label.
#include "shell/plugins/args.h"

namespace tazlo::shell::plugins {

namespace {

// Finds the window a command is meant for and, when there is none, sends the failure itself. A
// null result therefore means that the call has been answered: the handler must return without
// replying again. The reply is taken by reference, so on success the handler still owns it and may
// move it on.
Window* require(const PluginCall& call, const Reply& reply) {
    Window* w = target_window(call);
    if (!w) {
        std::string label = call.args.value("label", call.label);
        reply(fail(fmt::format("There is no window with the label \"{}\".", label)));
    }
    return w;
}

Json size_json(int w, int h) { return Json{{"width", w}, {"height", h}}; }
Json point_json(int x, int y) { return Json{{"x", x}, {"y", y}}; }

// A window has no GdkWindow until it is realized; until then the primary monitor stands in, or the
// display's first one where no primary is named, as can happen on Wayland. The result may still be
// null when there is no monitor, which center and monitor_json both accept.
GdkMonitor* monitor_of(Window* w) {
    GdkDisplay* d = gtk_widget_get_display(w->window);
    GdkWindow* gw = gtk_widget_get_window(w->window);
    GdkMonitor* m = gw ? gdk_display_get_monitor_at_window(d, gw) : nullptr;
    return m ? m : gdk_display_get_primary_monitor(d) ? gdk_display_get_primary_monitor(d)
                                                        : gdk_display_get_monitor(d, 0);
}

// No monitor becomes JSON null. GDK gives the geometry in logical pixels, so a 2560 × 1440 panel
// at scale factor 2 appears as 1280 × 720. The position counts from the origin of the whole
// desktop, not of this monitor.
Json monitor_json(GdkMonitor* m) {
    if (!m) return nullptr;
    GdkRectangle r;
    gdk_monitor_get_geometry(m, &r);
    const char* model = gdk_monitor_get_model(m);
    return Json{{"name", model ? Json(model) : Json(nullptr)},
                {"size", size_json(r.width, r.height)},
                {"position", point_json(r.x, r.y)},
                {"scaleFactor", gdk_monitor_get_scale_factor(m)}};
}

// Uses the work area, which leaves out panels and docks, and adds its origin so that the window
// lands on the right monitor. A window of 800 × 600 in a work area of 1920 × 1050 that starts at
// 0, 30 moves to x = 0 + 1120 / 2 = 560 and y = 30 + 450 / 2 = 255. Without a monitor the window
// stays where it is.
void center(Window* w) {
    GdkMonitor* m = monitor_of(w);
    if (!m) return;
    GdkRectangle area;
    gdk_monitor_get_workarea(m, &area);
    // The size last asked for: a resize just requested may not have reached
    // the window yet.
    int width = w->width, height = w->height;
    // Zero or less means that no size is recorded, so GTK's own figure is used.
    if (width <= 0 || height <= 0) gtk_window_get_size(GTK_WINDOW(w->window), &width, &height);
    gtk_window_move(GTK_WINDOW(w->window), area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

// A window that may not be resized keeps exactly its size; one that may
// keeps only its minimum.
void apply_size(Window* w) {
    // A minimum of -1 means none and skips the adjustment. With min_width 400 a width of 300 is
    // stored as 400, so center later reckons with the size the window really takes.
    if (w->resizable) {
        // the size asked for stops at the minimum, as the window does
        if (w->min_width > 0 && w->width < w->min_width) w->width = w->min_width;
        if (w->min_height > 0 && w->height < w->min_height) w->height = w->min_height;
    }
    // The size request is the floor GTK enforces: the full size for a fixed window, only the
    // minimum for a resizable one, where -1 clears it. It is set again on every change; otherwise
    // a window once fixed at 800 × 600 could not shrink below that after becoming resizable.
    if (!w->resizable) gtk_widget_set_size_request(w->window, w->width, w->height);
    else gtk_widget_set_size_request(w->window, w->min_width, w->min_height);
    gtk_window_resize(GTK_WINDOW(w->window), w->width, w->height);
}

Result<bool> bool_value(const PluginCall& call) { return arg<bool>(call, "value"); }

// Declares w in the handler and leaves the handler when there is no such window; require has
// answered by then. It expects parameters named call and reply, and being several statements it
// cannot be the unbraced body of an if.
#define WINDOW_OR_RETURN(w)          \
    Window* w = require(call, reply); \
    if (!w) return

// A window shown for the first time answers once its first frame is drawn
// (or after a second, whichever comes first): work the page starts after
// showing would otherwise hold up that frame.
struct FirstFrameReply {
    Reply reply;
    // Weak, because the window may be destroyed before the timer fires. It must be initialised
    // before the destructor clears it and must keep its address in between, so the object is made
    // once on the heap and shared, not copied.
    GWeakRef window;
    gulong handler = 0;
    bool done = false;

    ~FirstFrameReply() { g_weak_ref_clear(&window); }

    // Called by the draw handler and by the timer; the later of the two finds done set and does
    // nothing, which matters because reply has been moved out by then. Both run on the main loop,
    // so a plain bool is enough.
    void answer() {
        if (done) return;
        done = true;
        // g_weak_ref_get returns a strong reference, released after the disconnect, or null once
        // the window is gone. In that case there is no handler left to remove, but the caller
        // still gets its answer.
        if (GtkWidget* widget = static_cast<GtkWidget*>(g_weak_ref_get(&window))) {
            if (handler) g_signal_handler_disconnect(widget, handler);
            g_object_unref(widget);
        }
        handler = 0;
        // after this turn, so the frame just drawn reaches the screen first
        g_idle_add(
            [](gpointer data) -> gboolean {
                // The idle callback owns this heap copy of the reply and frees it after its single
                // call.
                auto* r = static_cast<Reply*>(data);
                (*r)(Json(nullptr));
                delete r;
                return G_SOURCE_REMOVE;
            },
            new Reply(std::move(reply)));
    }
};

// The signal and the timer each own a separate heap-allocated shared_ptr. GLib has this called
// when it lets go of either one, and the FirstFrameReply itself goes with the last.
void release_first_frame_reply(gpointer data) {
    auto* held = static_cast<std::shared_ptr<FirstFrameReply>*>(data);
    delete held;
}

void show(const PluginCall& call, Reply reply) {
    WINDOW_OR_RETURN(w);
    startup_mark("show-asked");
    // Has to be read before show_all, which maps the window. A window already on screen may have
    // nothing new to draw, so it is answered at once; one that was hidden is unmapped and waits
    // for a frame again.
    const bool first = !gtk_widget_get_mapped(w->window);
    gtk_widget_show_all(w->window);
    gtk_window_present(GTK_WINDOW(w->window));
    if (!first) {
        reply(Json(nullptr));
        return;
    }
    auto state = std::make_shared<FirstFrameReply>();
    state->reply = std::move(reply);
    g_weak_ref_init(&state->window, w->window);
    // Connected after the default handler, so the contents are drawn by the time it runs.
    state->handler = g_signal_connect_data(
        w->window, "draw",
        G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer data) -> gboolean {
            auto keep = *static_cast<std::shared_ptr<FirstFrameReply>*>(data);  // the disconnect below frees data
            keep->answer();
            return FALSE;
        }),
        new std::shared_ptr<FirstFrameReply>(state), [](gpointer data, GClosure*) { release_first_frame_reply(data); },
        G_CONNECT_AFTER);
    // Answers for a window that gets no draw within a second. The timer is not cancelled when a
    // frame comes first: it fires once, finds the reply sent and releases its share of the state.
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 1000,
        [](gpointer data) -> gboolean {
            (*static_cast<std::shared_ptr<FirstFrameReply>*>(data))->answer();
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<FirstFrameReply>(state), release_first_frame_reply);
}

// Asks the page first when it listens for the close request.
void close(const PluginCall& call, Reply reply) {
    WINDOW_OR_RETURN(w);
    // The answer confirms only that the request was taken; the window may still be open when it
    // arrives.
    reply(Json(nullptr));
    shell().request_close(w);
}

// Always closes: the page's own end of its close routine.
void destroy(const PluginCall& call, Reply reply) {
    WINDOW_OR_RETURN(w);
    reply(Json(nullptr));
    // After this turn, so the answer still reaches a page closing its own window.
    g_idle_add(
        [](gpointer widget) -> gboolean {
            // The reference taken when this was queued keeps the pointer valid even if the window
            // is destroyed in the meantime; it is given back right after.
            gtk_widget_destroy(GTK_WIDGET(widget));
            g_object_unref(widget);
            return G_SOURCE_REMOVE;
        },
        g_object_ref(w->window));
}

void center_cmd(const PluginCall& call, Reply reply) {
    WINDOW_OR_RETURN(w);
    center(w);
    reply(Json(nullptr));
}

void maximize(const PluginCall& call, Reply reply) {
    WINDOW_OR_RETURN(w);
    gtk_window_maximize(GTK_WINDOW(w->window));
    reply(Json(nullptr));
}

void unmaximize(const PluginCall& call, Reply reply) {
    WINDOW_OR_RETURN(w);
    gtk_window_unmaximize(GTK_WINDOW(w->window));
    reply(Json(nullptr));
}

void toggle_maximize(const PluginCall& call, Reply reply) {
    WINDOW_OR_RETURN(w);
    // Asks GTK instead of a stored flag, so a window the user maximized by hand is restored too.
    if (gtk_window_is_maximized(GTK_WINDOW(w->window))) gtk_window_unmaximize(GTK_WINDOW(w->window));
    else gtk_window_maximize(GTK_WINDOW(w->window));
    reply(Json(nullptr));
}

void set_decorations(const PluginCall& call, Reply reply) {
    WINDOW_OR_RETURN(w);
    TAZLO_ARG(bool v, bool_value(call), reply);
    w->decorated = v;
    gtk_window_set_decorated(GTK_WINDOW(w->window), v);
    reply(Json(nullptr));
}

void set_resizable(const PluginCall& call, Reply reply) {
    WINDOW_OR_RETURN(w);
    TAZLO_ARG(bool v, bool_value(call), reply);
    w->resizable = v;
    // The user may have dragged the window to another size, and apply_size works from the stored
    // width and height. Without this reading, turning resizing off would snap the window back to
    // the size last asked for.
    gtk_window_get_size(GTK_WINDOW(w->window), &w->width, &w->height);
    gtk_window_set_resizable(GTK_WINDOW(w->window), v);
    apply_size(w);
    reply(Json(nullptr));
}

void set_size(const PluginCall& call, Reply reply) {
    WINDOW_OR_RETURN(w);
    // {width, height}, or the same object under "value".
    const Json& v = call.args.contains("value") && call.args["value"].is_object() ? call.args["value"] : call.args;
    if (!v.contains("width") || !v.contains("height") || !v["width"].is_number() || !v["height"].is_number())
        return reply(fail("plugin:window|set_size needs a width and a height"));
    // Fractions are cut before the range is tested: 800.7 becomes 800, while 0.9 becomes 0 and is
    // refused.
    int width = static_cast<int>(v["width"].get<double>()), height = static_cast<int>(v["height"].get<double>());
    if (width < 1 || height < 1 || width > 100000 || height > 100000)
        return reply(fail(fmt::format("The size {} × {} is not valid.", width, height)));
    w->width = width;
    w->height = height;
    apply_size(w);
    reply(Json(nullptr));
}

// The smallest size the user may give a resizable window ({width, height}; 0 for none).
void set_min_size(const PluginCall& call, Reply reply) {
    WINDOW_OR_RETURN(w);
    const Json& v = call.args.contains("value") && call.args["value"].is_object() ? call.args["value"] : call.args;
    if (!v.contains("width") || !v.contains("height") || !v["width"].is_number() || !v["height"].is_number())
        return reply(fail("plugin:window|set_min_size needs a width and a height"));
    int width = static_cast<int>(v["width"].get<double>()), height = static_cast<int>(v["height"].get<double>());
    if (width < 0 || height < 0 || width > 100000 || height > 100000)
        return reply(fail(fmt::format("The size {} × {} is not valid.", width, height)));
    // -1 is GTK's value for no size request, so 0 removes the minimum in that direction and leaves
    // the other one alone.
    w->min_width = width > 0 ? width : -1;
    w->min_height = height > 0 ? height : -1;
    // A fixed window only stores the minimum; it takes effect when set_resizable calls apply_size.
    // For a resizable one the live size is read first, so a larger minimum grows the window and a
    // smaller one leaves its size as it is.
    if (w->resizable) {
        gtk_window_get_size(GTK_WINDOW(w->window), &w->width, &w->height);
        apply_size(w);
    }
    reply(Json(nullptr));
}

void set_title(const PluginCall& call, Reply reply) {
    WINDOW_OR_RETURN(w);
    TAZLO_ARG(auto title, arg<std::string>(call, "value"), reply);
    gtk_window_set_title(GTK_WINDOW(w->window), title.c_str());
    reply(Json(nullptr));
}

void set_focus(const PluginCall& call, Reply reply) {
    WINDOW_OR_RETURN(w);
    gtk_window_present(GTK_WINDOW(w->window));
    // Raising the window does not by itself put the keyboard focus on the page, so the view takes
    // it explicitly.
    gtk_widget_grab_focus(GTK_WIDGET(w->view));
    reply(Json(nullptr));
}

void set_fullscreen(const PluginCall& call, Reply reply) {
    WINDOW_OR_RETURN(w);
    TAZLO_ARG(bool v, bool_value(call), reply);
    if (v) gtk_window_fullscreen(GTK_WINDOW(w->window));
    else gtk_window_unfullscreen(GTK_WINDOW(w->window));
    // is_fullscreen answers from this flag, so it reports the requested state without waiting for
    // the window manager.
    w->fullscreen = v;
    reply(Json(nullptr));
}

// The preference belongs to the GTK settings of the whole application: the label must name an
// existing window, but the change reaches all of them. Only the string "dark" selects dark; a
// missing value, null or any other text means light.
void set_theme(const PluginCall& call, Reply reply) {
    WINDOW_OR_RETURN(w);
    (void)w;
    const Json& v = call.args.contains("value") ? call.args["value"] : Json();
    gboolean dark = v.is_string() && v.get<std::string>() == "dark";
    // Setting it, even to the value it has, makes GTK load its theme again:
    // tens of milliseconds of the main loop, at every start.
    gboolean now = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &now, nullptr);
    if (now != dark) g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
    reply(Json(nullptr));
}

// Reads back the application-wide preference that set_theme writes, so the answer does not depend
// on the window named.
void theme(const PluginCall& call, Reply reply) {
    WINDOW_OR_RETURN(w);
    (void)w;
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    reply(Json(dark ? "dark" : "light"));
}

void title(const PluginCall& call, Reply reply) {
    WINDOW_OR_RETURN(w);
    // Null when no title was set; the page then gets an empty string.
    const char* t = gtk_window_get_title(GTK_WINDOW(w->window));
    reply(Json(t ? t : ""));
}

void is_visible(const PluginCall& call, Reply reply) {
    WINDOW_OR_RETURN(w);
    reply(Json(static_cast<bool>(gtk_widget_get_visible(w->window))));
}

void is_maximized(const PluginCall& call, Reply reply) {
    WINDOW_OR_RETURN(w);
    reply(Json(static_cast<bool>(gtk_window_is_maximized(GTK_WINDOW(w->window)))));
}

// Read from the flag kept on Window, since GtkWindow in GTK 3 has no getter for this state.
void is_minimized(const PluginCall& call, Reply reply) {
    WINDOW_OR_RETURN(w);
    reply(Json(w->minimized));
}

void is_fullscreen(const PluginCall& call, Reply reply) {
    WINDOW_OR_RETURN(w);
    reply(Json(w->fullscreen));
}

void is_focused(const PluginCall& call, Reply reply) {
    WINDOW_OR_RETURN(w);
    reply(Json(static_cast<bool>(gtk_window_is_active(GTK_WINDOW(w->window)))));
}

void is_decorated(const PluginCall& call, Reply reply) {
    WINDOW_OR_RETURN(w);
    reply(Json(static_cast<bool>(gtk_window_get_decorated(GTK_WINDOW(w->window)))));
}

void is_resizable(const PluginCall& call, Reply reply) {
    WINDOW_OR_RETURN(w);
    reply(Json(static_cast<bool>(gtk_window_get_resizable(GTK_WINDOW(w->window)))));
}

// There is no separate setting for this: a window counts as maximizable exactly when it is
// resizable.
void is_maximizable(const PluginCall& call, Reply reply) {
    WINDOW_OR_RETURN(w);
    reply(Json(static_cast<bool>(gtk_window_get_resizable(GTK_WINDOW(w->window)))));
}

// Serves is_minimizable and is_closable, which have no state behind them; an unknown label is
// still refused.
void is_true(const PluginCall& call, Reply reply) {
    WINDOW_OR_RETURN(w);
    (void)w;
    reply(Json(true));
}

void is_enabled(const PluginCall& call, Reply reply) {
    WINDOW_OR_RETURN(w);
    reply(Json(static_cast<bool>(gtk_widget_get_sensitive(w->window))));
}

void is_always_on_top(const PluginCall& call, Reply reply) {
    WINDOW_OR_RETURN(w);
    reply(Json(w->always_on_top));
}

void inner_size(const PluginCall& call, Reply reply) {
    WINDOW_OR_RETURN(w);
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(w->view), &a);
    // Before its first layout a widget has an allocation of 1 × 1, which says nothing about the
    // page, so the window's size stands in.
    if (!gtk_widget_get_realized(GTK_WIDGET(w->view)) || a.width <= 1) {
        gtk_window_get_size(GTK_WINDOW(w->window), &a.width, &a.height);
    }
    reply(size_json(a.width, a.height));
}

void outer_size(const PluginCall& call, Reply reply) {
    WINDOW_OR_RETURN(w);
    GdkWindow* gw = gtk_widget_get_window(w->window);
    int width, height;
    // The frame extents include a title bar and borders drawn by the window manager. A window that
    // is hidden or not realized has no frame to measure, so its plain size is given.
    if (gw && gtk_widget_get_visible(w->window)) {
        GdkRectangle r;
        gdk_window_get_frame_extents(gw, &r);
        width = r.width;
        height = r.height;
    } else {
        gtk_window_get_size(GTK_WINDOW(w->window), &width, &height);
    }
    reply(size_json(width, height));
}

// Registered for both inner_position and outer_position, so the two give the same point.
void position(const PluginCall& call, Reply reply) {
    WINDOW_OR_RETURN(w);
    int x, y;
    gtk_window_get_position(GTK_WINDOW(w->window), &x, &y);
    reply(point_json(x, y));
}

void scale_factor(const PluginCall& call, Reply reply) {
    WINDOW_OR_RETURN(w);
    reply(Json(gtk_widget_get_scale_factor(w->window)));
}

void current_monitor(const PluginCall& call, Reply reply) {
    WINDOW_OR_RETURN(w);
    reply(monitor_json(monitor_of(w)));
}

// The window serves only to find the display; the answer does not depend on which monitor it is
// on.
void primary_monitor(const PluginCall& call, Reply reply) {
    WINDOW_OR_RETURN(w);
    GdkDisplay* d = gtk_widget_get_display(w->window);
    GdkMonitor* m = gdk_display_get_primary_monitor(d);
    reply(monitor_json(m ? m : gdk_display_get_monitor(d, 0)));
}

void available_monitors(const PluginCall& call, Reply reply) {
    WINDOW_OR_RETURN(w);
    GdkDisplay* d = gtk_widget_get_display(w->window);
    Json out = Json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) out.push_back(monitor_json(gdk_display_get_monitor(d, i)));
    reply(out);
}

void cursor_position(const PluginCall& call, Reply reply) {
    WINDOW_OR_RETURN(w);
    GdkDisplay* d = gtk_widget_get_display(w->window);
    GdkSeat* seat = gdk_display_get_default_seat(d);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    int x = 0, y = 0;
    // Desktop coordinates, comparable with the monitor positions. A seat without a pointer leaves
    // them at 0, 0.
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    reply(point_json(x, y));
}

// Takes no label and so has no failure to report. The list holds plain label strings, where
// get_all_webviews gives objects.
void get_all_windows(const PluginCall&, Reply reply) {
    Json out = Json::array();
    for (Window* w : shell().windows()) out.push_back(w->label);
    reply(out);
}

}  // namespace

// A string label among the arguments picks the window; otherwise the command applies to the window
// it came from. A page in "main" that passes the label "help" acts on "help". An unknown label
// gives null, which callers must check. It stands outside the unnamed namespace because the
// webview plugin uses it too.
Window* target_window(const PluginCall& call) {
    if (call.args.contains("label") && call.args["label"].is_string())
        return shell().find(call.args["label"].get<std::string>());
    return shell().find(call.label);
}

void register_window(Shell& s) {
    const std::pair<const char*, PluginHandler> table[] = {
        {"show", show},
        {"close", close},
        {"destroy", destroy},
        {"center", center_cmd},
        {"maximize", maximize},
        {"unmaximize", unmaximize},
        {"internal_toggle_maximize", toggle_maximize},
        {"set_decorations", set_decorations},
        {"set_resizable", set_resizable},
        {"set_size", set_size},
        {"set_min_size", set_min_size},
        {"set_title", set_title},
        {"set_focus", set_focus},
        {"set_fullscreen", set_fullscreen},
        {"set_theme", set_theme},
        {"theme", theme},
        {"title", title},
        {"is_visible", is_visible},
        {"is_maximized", is_maximized},
        {"is_minimized", is_minimized},
        {"is_fullscreen", is_fullscreen},
        {"is_focused", is_focused},
        {"is_decorated", is_decorated},
        {"is_resizable", is_resizable},
        {"is_maximizable", is_maximizable},
        {"is_minimizable", is_true},
        {"is_closable", is_true},
        {"is_enabled", is_enabled},
        {"is_always_on_top", is_always_on_top},
        {"inner_size", inner_size},
        {"outer_size", outer_size},
        {"inner_position", position},
        {"outer_position", position},
        {"scale_factor", scale_factor},
        {"current_monitor", current_monitor},
        {"primary_monitor", primary_monitor},
        {"available_monitors", available_monitors},
        {"cursor_position", cursor_position},
        {"get_all_windows", get_all_windows},
        // Refused by the grant, served should it ever allow them.
        {"minimize", [](const PluginCall& call, Reply reply) {
             WINDOW_OR_RETURN(w);
             gtk_window_iconify(GTK_WINDOW(w->window));
             reply(Json(nullptr));
         }},
    };
    // The page calls each entry by its prefixed name, such as plugin:window|set_size. Names need
    // not match the functions: internal_toggle_maximize runs toggle_maximize.
    for (const auto& [name, handler] : table) s.add_plugin(std::string("plugin:window|") + name, handler);
}

}  // namespace tazlo::shell::plugins
