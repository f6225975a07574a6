// Our windows only ever show our own pages: any other address is refused,
// and a web or mail link the user follows opens in the desktop's programs.
#include <fmt/format.h>

#include "diagnostics/diagnostics.h"
#include "shell/policy/admission.h"
#include "shell/shell_impl.h"

namespace tazlo::shell {

namespace {

bool may_load(std::string_view uri) { return policy::is_own_page(uri) || uri == "about:blank" || uri == "about:srcdoc"; }

// A link the user followed to somewhere else goes to the desktop opener,
// within the opener's address scope.
void hand_to_desktop(WebKitNavigationAction* action, std::string_view uri) {
    if (!webkit_navigation_action_is_user_gesture(action)) return;
    const auto& grant = *shell().context().grant;
    if (!policy::admit_url(grant, "plugin:opener|open_url", uri)) return;
    if (auto st = open_with_desktop(std::string(uri)); !st) diagnostics::log("WARN", st.message());
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // Downloads are not ours to start from a page.
        auto* r = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_mime_type_supported(r)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    std::string_view u = uri ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        if (!may_load(u)) hand_to_desktop(action, u);
        return TRUE;
    }
    if (may_load(u)) return FALSE;
    webkit_policy_decision_ignore(decision);
    hand_to_desktop(action, u);
    return TRUE;
}

// The page's own menus replace the default one; the default one would offer
// reload and history navigation.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* l = items; l; l = l->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(l->data);
        switch (webkit_context_menu_item_get_stock_action(item)) {
            case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
            case WEBKIT_CONTEXT_MENU_ACTION_STOP:
            case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
            case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
            case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
            case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
            case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
            case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
            case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
            case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
                webkit_context_menu_remove(menu, item);
                break;
            default:
                break;
        }
    }
    g_list_free(items);
    return webkit_context_menu_get_n_items(menu) == 0;
}

}  // namespace

void attach_navigation_policy(Window* w) {
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(w->view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

Status open_with_desktop(const std::string& target, const std::string& program) {
    std::string prog = program.empty() ? "xdg-open" : program;
    gchar* argv[] = {prog.data(), const_cast<gchar*>(target.c_str()), nullptr};
    GError* err = nullptr;
    // Detached: the opener's outcome is the desktop's business.
    gboolean ok = g_spawn_async(nullptr, argv, nullptr,
                                GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                            G_SPAWN_STDERR_TO_DEV_NULL),
                                nullptr, nullptr, nullptr, &err);
    if (!ok) {
        std::string msg = fmt::format("{} could not be opened with {}: {}", target, prog, err ? err->message : "");
        if (err) g_error_free(err);
        return fail(msg);
    }
    return {};
}

}  // namespace tazlo::shell
