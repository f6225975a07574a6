#pragma once
// Inside the desktop shell (GUI thread unless a function says otherwise).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "shell/shell.h"

namespace tazlo::shell {

// What worker threads may hold of a web view: records waiting for the next
// main-loop turn, and whether the view still exists.
struct ViewLink {
    std::mutex m;
    WebKitWebView* view = nullptr;  // null once the window is gone
    std::vector<std::pair<std::int64_t, std::string>> pending;  // channel id, record JSON
    bool scheduled = false;
};

struct Window {
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::shared_ptr<ViewLink> link;
    bool decorated = true;
    bool resizable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool minimized = false;
    bool always_on_top = false;
    int min_width = -1, min_height = -1;
    int width = 0, height = 0;
    bool first_frame_pending = false;
    // Events the current page listens for, by listener id.
    std::map<std::int64_t, std::string> listeners;
    // When its page process ended lately (page_process.cpp).
    std::vector<std::chrono::steady_clock::time_point> page_ends;
};

struct WindowSetup {
    std::string label;
    std::string url;  // absolute "tazlo://app/..." address
    std::string title;
    int width = 800, height = 600;
    int min_width = -1, min_height = -1;
    bool center = false, resizable = true, visible = true, decorations = true;
};

// Answers of one call; safe to call from any thread, exactly once.
using Reply = std::function<void(Result<Json>)>;

struct PluginCall {
    std::string command;  // "plugin:window|show"
    std::string label;    // the calling window
    Json args;
};

using PluginHandler = void (*)(const PluginCall& call, Reply reply);

class Shell {
public:
    Shell(app_context::AppContext context, Options options);

    const app_context::AppContext& context() const { return context_; }
    const Options& options() const { return options_; }
    const lib::Dispatcher& dispatcher() const;
    WebKitWebContext* web_context() const { return web_context_; }
    void set_web_context(WebKitWebContext* c) { web_context_ = c; }

    Result<Window*> create_window(const WindowSetup& setup);
    Window* find(std::string_view label);
    Window* find_view(WebKitWebView* view);
    std::vector<Window*> windows();
    void forget(Window* w);  // the GTK window was destroyed

    // Whether the page of `w` has a listener for `event`.
    static bool listens(const Window* w, std::string_view event);
    // Asks the window's page to close it when it listens for the close request,
    // else destroys the window (after this main-loop turn).
    void request_close(Window* w);

    // Sends a window event to one window (or, with an empty label, to all).
    void emit(std::string_view target, std::string_view event, const Json& payload, std::string_view source);

    // Ends the event loop with `status` after the exit hook ran.
    void exit(int status);
    int exit_status() const { return exit_status_; }

    void add_plugin(std::string command, PluginHandler handler);
    PluginHandler plugin(std::string_view command) const;

    bool on_gui_thread() const { return std::this_thread::get_id() == gui_thread_; }

    // Address of a page of ours from an interface-relative one ("index.html?view=debugger").
    static std::string page_address(std::string_view url);

    // Automation: the view a new WebDriver browsing context receives.
    WebKitWebView* automation_view();

private:
    app_context::AppContext context_;
    Options options_;
    WebKitWebContext* web_context_ = nullptr;
    std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
    std::unordered_map<std::string, PluginHandler> plugins_;
    std::thread::id gui_thread_;
    int exit_status_ = 0;
    bool exiting_ = false;
    bool main_handed_to_automation_ = false;
    int automation_windows_ = 0;
};

// The one shell of the process (set while `run` runs).
Shell& shell();

// The bridge (bridge.cpp).
void attach_bridge(Window* w);
void deliver(const std::shared_ptr<ViewLink>& link, std::int64_t id, const Result<Json>& answer);
Reply reply_to(const std::shared_ptr<ViewLink>& link, std::int64_t id);
void run_script(WebKitWebView* view, const std::string& script);

// One step of the start (start-up benchmark only; a no-op otherwise).
void startup_mark(std::string_view name);
std::string js_json(const Json& value);

// The window event a page listens for to decide itself when its window closes.
inline constexpr std::string_view kCloseRequested = "tazlo://close-requested";
// The system asks the program to end (SIGTERM): the page keeps what it must and closes.
inline constexpr std::string_view kTerminate = "tazlo://terminate";
// Files dropped on a window: {type: "drop", paths: [...]}.
inline constexpr std::string_view kDragDrop = "tazlo://drag-drop";

// Dropped files (drop.cpp): a window takes files dragged from other programs
// and hands their paths to its page instead of letting the view open them.
void attach_drop_target(Window* w);
// Sends the local files among `uris` to the page of `w`.
void deliver_drop(Window* w, const std::vector<std::string>& uris);

// A page process that ends is logged and its page loaded again (page_process.cpp).
void attach_page_process_watch(Window* w);

// The asset scheme (scheme.cpp).
void register_asset_scheme(WebKitWebContext* context);

// Navigation: which addresses may load and where web links go (navigation.cpp).
void attach_navigation_policy(Window* w);
// Opens an address with the desktop's opener (argument vector, detached).
Status open_with_desktop(const std::string& target, const std::string& program = "");

// Plugins (plugins/*.cpp).
namespace plugins {
void register_app(Shell& s);
void register_event(Shell& s);
void register_window(Shell& s);
void register_webview(Shell& s);
void register_fs(Shell& s);
void register_opener(Shell& s);
void register_dialog(Shell& s);
void register_notification(Shell& s);
void register_clipboard(Shell& s);
void register_updater(Shell& s);
void register_process(Shell& s);
void register_path(Shell& s);
void register_automation(Shell& s);
// The target window of a window command: the "label" argument, else the caller.
Window* target_window(const PluginCall& call);
}  // namespace plugins

}  // namespace tazlo::shell
