/*
 * Runs the desktop shell: run() starts GTK, builds the one Shell, registers the plugins, prepares
 * the web context, opens the configured windows and then stays in the GTK loop until Shell::exit.
 * GTK and WebKit callbacks carry no Shell pointer; they reach it through shell() and find their
 * window by comparing widgets. The window map owns every Window, and a window's end runs from the
 * widget's destroy signal to forget(). Closing and SIGTERM are first offered to a page that
 * listens for them, and the end of the main window ends the program.
 */
#include "shell/shell.h"

#include <fmt/format.h>
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "diagnostics/diagnostics.h"
#include "lib/paths.h"
#include "shell/policy/admission.h"
#include "shell/shell_impl.h"

namespace tazlo::shell {

namespace fs = std::filesystem;

namespace {

// Points at the Shell on run()'s stack; callbacks use it while the loop is running.
Shell* g_shell = nullptr;

// 1 to 100 ASCII characters: "automation-1" passes, "my window" fails at the space.
// g_ascii_isalnum does not depend on the locale.
bool valid_label(std::string_view label) {
    if (label.empty() || label.size() > 100) return false;
    for (char c : label)
        if (!(g_ascii_isalnum(c) || c == '-' || c == '_' || c == '/' || c == ':')) return false;
    return true;
}

void on_window_destroy(GtkWidget* widget, gpointer) {
    Shell& s = shell();
    for (Window* w : s.windows())
        if (w->window == widget) {
            // forget() frees the Window, so neither `w` nor the list may be used afterwards.
            s.forget(w);
            return;
        }
}

gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer) {
    // The lambda looks up the window and yields null for a widget not in the map, which leaves
    // nothing to update.
    if (Window* w = [&]() -> Window* {
            for (Window* x : shell().windows())
                if (x->window == widget) return x;
            return nullptr;
        }()) {
        auto st = event->new_window_state;
        w->maximized = st & GDK_WINDOW_STATE_MAXIMIZED;
        w->fullscreen = st & GDK_WINDOW_STATE_FULLSCREEN;
        w->minimized = st & GDK_WINDOW_STATE_ICONIFIED;
    }
    // FALSE lets other handlers see the event too.
    return FALSE;
}

// The page's own marks, "name unix-ms" a line: from its performance timeline.
constexpr const char* kPageMarks =
    "performance.getEntriesByType('mark').map(m => m.name + ' ' + (performance.timeOrigin + m.startTime))"
    ".concat(performance.getEntriesByType('resource').map(r => 'fetched:' + new URL(r.name).pathname + ' ' +"
    " (performance.timeOrigin + r.responseEnd))).join('\\n')";

// Prints the page's marks and ends the program: reporting the first frame is a run of its own. If
// the script failed, the marks are missing but the exit still happens.
void on_page_marks(GObject* view, GAsyncResult* result, gpointer) {
    if (JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
        gchar* text = jsc_value_to_string(v);
        for (std::string_view rest = text ? text : ""; !rest.empty();) {
            auto nl = rest.find('\n');
            std::string_view line = rest.substr(0, nl);
            rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
            // The last space splits name from time, since a mark's name may contain spaces itself.
            auto sp = line.rfind(' ');
            if (sp == std::string_view::npos) continue;
            double ms = std::strtod(std::string(line.substr(sp + 1)).c_str(), nullptr);
            // Milliseconds become nanoseconds, the unit of unix_ns: 1700000000000 prints as
            // 1700000000000000000.
            std::printf("mark page:%.*s %lld\n", static_cast<int>(sp), line.data(), static_cast<long long>(ms * 1e6));
        }
        g_free(text);
        g_object_unref(v);
    }
    std::fflush(stdout);
    shell().exit(0);
}

gboolean on_first_draw(GtkWidget* widget, cairo_t*, gpointer) {
    // Clearing the flag makes this a one-time step, and it also silences startup_mark from here
    // on.
    for (Window* w : shell().windows())
        if (w->window == widget && w->first_frame_pending) {
            w->first_frame_pending = false;
            // Let this frame reach the screen, then report.
            g_idle_add(
                [](gpointer view) -> gboolean {
                    std::printf("first-frame %lld\n", unix_ns());
                    std::fflush(stdout);
                    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), kPageMarks, -1, nullptr, nullptr,
                                                        nullptr, on_page_marks, nullptr);
                    return G_SOURCE_REMOVE;
                },
                w->view);
        }
    return FALSE;
}

// The desktop's close (window manager, Alt+F4): the page decides when it
// listens for the close request, so it can settle its work first.
gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer) {
    // TRUE keeps GTK from destroying the window, leaving the close to the page that was just told.
    // FALSE lets GTK destroy it, which leads to on_window_destroy.
    Shell& s = shell();
    for (Window* w : s.windows())
        if (w->window == widget && Shell::listens(w, kCloseRequested)) {
            s.emit(w->label, kCloseRequested, nullptr, w->label);
            return TRUE;
        }
    return FALSE;
}

// SIGTERM (a logout, a process manager): an end like any other, through the
// exit routine. The page writes what it keeps and closes its window; if it
// cannot within a few seconds, the program ends anyway. The status still says
// that a signal ended it, as a shell expects.
bool g_terminating = false;

// GLib calls this from the main loop, not from the signal itself, so GTK calls and allocations are
// allowed here.
gboolean on_sigterm(gpointer) {
    // Set before anything can close the main window, because forget() picks the exit status by it:
    // 128 + 15 = 143 instead of 0.
    g_terminating = true;
    Shell& s = shell();
    Window* main = s.find("main");
    if (main && Shell::listens(main, kTerminate)) {
        s.emit(main->label, kTerminate, nullptr, main->label);
        // The deadline for a page that does not finish. If the program is already exiting,
        // Shell::exit ignores this second call.
        g_timeout_add_seconds(5, [](gpointer) -> gboolean {
            shell().exit(128 + SIGTERM);
            return G_SOURCE_REMOVE;
        }, nullptr);
    } else {
        s.exit(128 + SIGTERM);
    }
    return G_SOURCE_CONTINUE;
}

// A new page (or a restarted web process) has registered no listeners yet;
// keeping the old page's would leave a window that never closes.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_STARTED) startup_mark("load-started");
    if (event == WEBKIT_LOAD_FINISHED) startup_mark("load-finished");
    // Commit is the right moment to clear: at the start the old page is still there and the load
    // may fail, and by the finish the new page may have registered listeners of its own.
    if (event != WEBKIT_LOAD_COMMITTED) return;
    startup_mark("load-committed");
    if (Window* w = shell().find_view(view)) w->listeners.clear();
}

// The page draws its own tooltips (inside the window, gone when a menu opens):
// the web view's own would stand over them.
gboolean on_query_tooltip(GtkWidget* widget, gint, gint, gboolean, GtkTooltip*, gpointer) {
    // Stopping the emission keeps the web view's own handler from running; returning FALSE alone
    // would pass the query on to it.
    g_signal_stop_emission_by_name(widget, "query-tooltip");
    return FALSE;
}

void on_view_close(WebKitWebView* view, gpointer) {
    // Destroying the window, rather than just the view, sends a page's own close through forget()
    // as well.
    if (Window* w = shell().find_view(view)) gtk_widget_destroy(w->window);
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer) {
    return shell().automation_view();
}

// Names the program and its version to the automation session. Version parts that cannot be read
// stay 0.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
    const auto& ctx = shell().context();
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, ctx.config.executable_name.c_str());
    unsigned major = 0, minor = 0, micro = 0;
    std::sscanf(ctx.config.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), nullptr);
}

}  // namespace

// Valid only once run() has set the pointer; startup_mark, which can be called earlier, tests
// g_shell itself.
Shell& shell() { return *g_shell; }

// Wall-clock time, so that these marks line up with the page's, which count from
// performance.timeOrigin.
long long unix_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Prints only in a first-frame run, and only between the creation of the main window and its first
// draw; at other times the call does nothing.
void startup_mark(std::string_view name) {
    if (!g_shell || !g_shell->options().report_first_frame || !g_shell->find("main") ||
        !g_shell->find("main")->first_frame_pending)
        return;
    std::printf("mark %.*s %lld\n", static_cast<int>(name.size()), name.data(), unix_ns());
}

// The thread that constructs the Shell is recorded as the GUI thread, so it must be the one that
// runs GTK.
Shell::Shell(app_context::AppContext context, Options options)
    : context_(std::move(context)), options_(std::move(options)), gui_thread_(std::this_thread::get_id()) {}

const lib::Dispatcher& Shell::dispatcher() const {
    // A static stand-by, so the returned reference stays valid when no dispatcher was given.
    static const lib::Dispatcher none;
    return options_.dispatcher ? *options_.dispatcher : none;
}

std::string Shell::page_address(std::string_view url) {
    if (policy::is_own_page(url)) return std::string(url);
    if (url.find("://") != std::string_view::npos || url.substr(0, 7) == "mailto:" || url.substr(0, 5) == "data:" ||
        url.substr(0, 11) == "javascript:")
        return {};
    while (!url.empty() && url[0] == '/') url.remove_prefix(1);
    return fmt::format("{}/{}", policy::kOrigin, url);
}

// All checks come before the first widget is made, so a refused setup leaves nothing to undo. The
// page is loaded last, when map entry, bridge and navigation policy are in place for its first
// calls.
Result<Window*> Shell::create_window(const WindowSetup& setup) {
    if (!valid_label(setup.label))
        return fail(fmt::format("The window label \"{}\" is not valid: use letters, digits, -, _, / and :.",
                                setup.label));
    if (find(setup.label)) return fail(fmt::format("A window with the label \"{}\" already exists.", setup.label));
    if (!policy::is_own_page(setup.url)) return fail("Windows show only the application's own pages.");

    auto w = std::make_unique<Window>();
    w->label = setup.label;
    w->decorated = setup.decorations;
    w->resizable = setup.resizable;
    w->width = setup.width;
    w->height = setup.height;
    w->min_width = setup.min_width;
    w->min_height = setup.min_height;
    // Shared, so that a holder can outlive the window; forget() empties it under its lock.
    w->link = std::make_shared<ViewLink>();

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    // These properties can be set only at construction, hence g_object_new. The view takes its own
    // reference to the content manager, and ours is dropped.
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                           ucm, "is-controlled-by-automation", options_.automation ? TRUE : FALSE,
                                           nullptr));
    g_object_unref(ucm);
    w->link->view = w->view;

    WebKitSettings* settings = webkit_web_view_get_settings(w->view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, options_.automation);

    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w->window), setup.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(w->window), setup.width, setup.height);
    gtk_window_set_decorated(GTK_WINDOW(w->window), setup.decorations);
    gtk_window_set_resizable(GTK_WINDOW(w->window), setup.resizable);
    // GTK gives a fixed-size window the size its content requests and not the default size, so the
    // wanted size is set as a request.
    if (!setup.resizable) gtk_widget_set_size_request(w->window, setup.width, setup.height);
    else if (setup.min_width > 0 || setup.min_height > 0)
        gtk_widget_set_size_request(w->window, setup.min_width, setup.min_height);
    if (setup.center) gtk_window_set_position(GTK_WINDOW(w->window), GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
    g_signal_connect(w->window, "destroy", G_CALLBACK(on_window_destroy), nullptr);
    g_signal_connect(w->window, "window-state-event", G_CALLBACK(on_window_state), nullptr);
    g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete), nullptr);
    g_signal_connect(w->view, "close", G_CALLBACK(on_view_close), nullptr);
    g_signal_connect(w->view, "query-tooltip", G_CALLBACK(on_query_tooltip), nullptr);
    g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    if (options_.report_first_frame && setup.label == "main") {
        w->first_frame_pending = true;
        // Connected after the default handler, so the callback runs once the window's content has
        // been drawn.
        g_signal_connect_after(w->window, "draw", G_CALLBACK(on_first_draw), nullptr);
    }

    // The map owns the Window from here on; the raw pointer stays good until forget() erases the
    // entry.
    Window* raw = w.get();
    windows_.emplace(setup.label, std::move(w));
    attach_bridge(raw);
    attach_navigation_policy(raw);
    attach_drop_target(raw);
    attach_page_process_watch(raw);

    // The view is marked visible even in a hidden window, so showing the window later is enough.
    // Realizing creates the native window without putting it on the screen.
    gtk_widget_show(GTK_WIDGET(raw->view));
    if (setup.visible) gtk_widget_show_all(raw->window);
    else gtk_widget_realize(raw->window);
    webkit_web_view_load_uri(raw->view, setup.url.c_str());
    return raw;
}

Window* Shell::find(std::string_view label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

Window* Shell::find_view(WebKitWebView* view) {
    for (auto& [_, w] : windows_)
        if (w->view == view) return w.get();
    return nullptr;
}

// A copy of the pointers, so callers can loop over it while a handler changes the map.
std::vector<Window*> Shell::windows() {
    std::vector<Window*> out;
    for (auto& [_, w] : windows_) out.push_back(w.get());
    return out;
}

void Shell::forget(Window* w) {
    {
        // Holders of the link see a null view from now on, and pending entries are dropped. The
        // block ends the lock before the erase below can destroy the Window.
        std::lock_guard lock(w->link->m);
        w->link->view = nullptr;
        w->link->pending.clear();
    }
    // Copied, because the erase frees `w` and its label with it.
    std::string label = w->label;
    windows_.erase(label);
    // Only the main window's end ends the program; others just go.
    if (label == "main") exit(g_terminating ? 128 + SIGTERM : 0);
}

bool Shell::listens(const Window* w, std::string_view event) {
    for (const auto& [_, name] : w->listeners)
        if (name == event) return true;
    return false;
}

// A listening page is only told and decides itself; otherwise the window is destroyed without
// asking.
void Shell::request_close(Window* w) {
    if (listens(w, kCloseRequested)) {
        emit(w->label, kCloseRequested, nullptr, w->label);
        return;
    }
    // After this turn, so an answer still reaches a page closing its own window.
    g_idle_add(
        [](gpointer widget) -> gboolean {
            gtk_widget_destroy(GTK_WIDGET(widget));
            g_object_unref(widget);
            return G_SOURCE_REMOVE;
        },
        g_object_ref(w->window));
}

// An empty target reaches every window, a label just that one. The script does nothing in a page
// where window.__tazlo is not set.
void Shell::emit(std::string_view target, std::string_view event, const Json& payload, std::string_view source) {
    std::string script = fmt::format("window.__tazlo&&window.__tazlo.event({},{},{})", js_json(Json(event)),
                                     js_json(payload), js_json(Json(source)));
    bool delivered = false;
    for (auto& [label, w] : windows_)
        if (target.empty() || label == target) {
            run_script(w->view, script);
            delivered = true;
        }
    // Only an event for a named window is logged as dropped; a broadcast with no window open
    // passes silently.
    if (!delivered && !target.empty())
        diagnostics::log("INFO", fmt::format("The event {} for the window {} was dropped: no such window is open.",
                                             event, target));
}

// The first call wins: its status is kept, and later ones, also from inside on_exit, return at
// once. It only ends the GTK loop; the status travels back through run().
void Shell::exit(int status) {
    if (exiting_) return;
    exiting_ = true;
    exit_status_ = status;
    if (options_.on_exit) options_.on_exit();
    gtk_main_quit();
}

// A second handler for the same command replaces the first.
void Shell::add_plugin(std::string command, PluginHandler handler) { plugins_[std::move(command)] = handler; }

PluginHandler Shell::plugin(std::string_view command) const {
    auto it = plugins_.find(std::string(command));
    return it == plugins_.end() ? nullptr : it->second;
}

// The first request gets the main window, later ones open "automation-1", "automation-2" and so
// on. The flag is set even if no main window was found.
WebKitWebView* Shell::automation_view() {
    // The first browsing context a session asks for is the main window.
    if (!main_handed_to_automation_) {
        main_handed_to_automation_ = true;
        if (Window* m = find("main")) return m->view;
    }
    WindowSetup setup;
    setup.label = fmt::format("automation-{}", ++automation_windows_);
    setup.url = page_address("index.html");
    setup.title = context_.config.product_name;
    auto w = create_window(setup);
    return w ? (*w)->view : nullptr;
}

Result<int> run(app_context::AppContext context, Options options) {
    long long t0 = unix_ns();
    // gtk_init_check reports a missing display, where gtk_init would end the process without this
    // message.
    if (!gtk_init_check(nullptr, nullptr)) return fail(
        "The display cannot be opened: GTK could not start. Start the IDE in a desktop session "
        "(DISPLAY or WAYLAND_DISPLAY set); --run-task, --list-tasks and --mcp need no display.");
    // A blinking caret repaints the page twice a second for as long as a field
    // has the focus; drawn in software, that keeps a core busy in an idle
    // window. The web view takes its caret from these settings.
    g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", FALSE, nullptr);
    Shell s(std::move(context), std::move(options));
    // Set before plugins and windows, whose callbacks go through shell().
    g_shell = &s;
    if (s.options().report_first_frame) {
        for (const auto& [name, ns] : s.options().early_marks) std::printf("mark %s %lld\n", name.c_str(), ns);
        std::printf("mark gtk-init-begun %lld\n", t0);
        std::printf("mark gtk-ready %lld\n", unix_ns());
    }
    g_unix_signal_add(SIGTERM, on_sigterm, nullptr);

    const auto& icon = s.context().icon;
    // Four bytes a pixel: 32 x 32 needs 4096 bytes, with rows of 128. Any other size leaves the
    // default icon alone. The pixbuf does not copy the pixels, which belong to the context inside
    // `s`.
    if (icon.rgba.size() == static_cast<std::size_t>(icon.width * icon.height * 4)) {
        GdkPixbuf* pix = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                  icon.height, icon.width * 4, nullptr, nullptr);
        gtk_window_set_default_icon(pix);
        g_object_unref(pix);
    }

    // Registered before any window opens, so a page's first call finds its command.
    plugins::register_opener(s);
    plugins::register_dialog(s);
    plugins::register_fs(s);
    plugins::register_notification(s);
    plugins::register_clipboard(s);
    plugins::register_updater(s);
    plugins::register_process(s);
    plugins::register_app(s);
    plugins::register_event(s);
    plugins::register_window(s);
    plugins::register_webview(s);
    plugins::register_path(s);
    if (s.options().automation) plugins::register_automation(s);

    // The web view's own storage (local storage of the interface) lives in the
    // application's data folder; without one it is kept for this run only.
    WebKitWebsiteDataManager* data = nullptr;
    if (auto dir = lib::paths::app_data_dir()) {
        std::string base = (*dir / "webview").string();
        std::string cache = (fs::path(g_get_user_cache_dir()) / lib::paths::kExecutableName / "webview").string();
        data = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                                        base.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    } else {
        data = webkit_website_data_manager_new_ephemeral();
    }
    WebKitWebContext* wc = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
    // The web context holds its own reference to the data manager.
    g_object_unref(data);
    s.set_web_context(wc);
    register_asset_scheme(wc);
    if (s.options().automation) {
        webkit_web_context_set_automation_allowed(wc, TRUE);
        g_signal_connect(wc, "automation-started", G_CALLBACK(on_automation_started), nullptr);
    }

    // Opened in configured order; the first one that fails ends the start with its message.
    for (const auto& wc_cfg : s.context().config.windows) {
        WindowSetup setup;
        setup.label = wc_cfg.label;
        setup.url = Shell::page_address(wc_cfg.url);
        setup.title = wc_cfg.title;
        setup.width = wc_cfg.width;
        setup.height = wc_cfg.height;
        setup.center = wc_cfg.center;
        setup.resizable = wc_cfg.resizable;
        setup.visible = wc_cfg.visible;
        setup.decorations = wc_cfg.decorations;
        auto w = s.create_window(setup);
        if (!w) return fail(w.message());
    }

    startup_mark("windows-created");
    // Setup hook: the settings folder, once the main window exists.
    if (auto dir = lib::paths::settings_dir()) lib::paths::set_settings_folder(*dir);

    // Blocks until Shell::exit quits the loop; the status is then read while `s` still exists.
    gtk_main();
    int status = s.exit_status();
    g_shell = nullptr;
    return status;
}

}  // namespace tazlo::shell
