// Files dragged onto a window from other programs. The view would otherwise
// take them itself (and could open a dropped file in place of the interface);
// drags that start inside the page stay the view's own.
#include "diagnostics/diagnostics.h"
#include "shell/shell_impl.h"

namespace tazlo::shell {

namespace {

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

// A drag from another program that carries a list of addresses.
bool is_outside_file_drag(GdkDragContext* context) {
    if (gtk_drag_get_source_widget(context)) return false;
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
        if (GDK_POINTER_TO_ATOM(t->data) == uri_list()) return true;
    return false;
}

gboolean on_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!is_outside_file_drag(context)) return FALSE;
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

void on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer) {
    if (is_outside_file_drag(context)) g_signal_stop_emission_by_name(widget, "drag-leave");
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!is_outside_file_drag(context)) return FALSE;
    gtk_drag_get_data(widget, context, uri_list(), time);
    return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time,
             gpointer) {
    if (!is_outside_file_drag(context)) return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    std::vector<std::string> uris;
    if (gchar** list = gtk_selection_data_get_uris(data)) {
        for (gchar** u = list; *u; ++u) uris.emplace_back(*u);
        g_strfreev(list);
    }
    if (Window* w = shell().find_view(WEBKIT_WEB_VIEW(widget))) deliver_drop(w, uris);
    gtk_drag_finish(context, !uris.empty(), FALSE, time);
}

}  // namespace

void deliver_drop(Window* w, const std::vector<std::string>& uris) {
    Json paths = Json::array();
    for (const auto& uri : uris) {
        // Only local files have a path the page can open.
        gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
        if (!path) continue;
        if (g_path_is_absolute(path)) {
            gchar* utf8 = g_filename_to_utf8(path, -1, nullptr, nullptr, nullptr);
            if (utf8) paths.push_back(utf8);
            else diagnostics::log("WARN", "A dropped file's name is not valid UTF-8; it was left out.");
            g_free(utf8);
        }
        g_free(path);
    }
    if (paths.empty()) return;
    shell().emit(w->label, kDragDrop, Json{{"type", "drop"}, {"paths", std::move(paths)}}, w->label);
}

void attach_drop_target(Window* w) {
    g_signal_connect(w->view, "drag-motion", G_CALLBACK(on_motion), nullptr);
    g_signal_connect(w->view, "drag-leave", G_CALLBACK(on_leave), nullptr);
    g_signal_connect(w->view, "drag-drop", G_CALLBACK(on_drop), nullptr);
    g_signal_connect(w->view, "drag-data-received", G_CALLBACK(on_data), nullptr);
}

}  // namespace tazlo::shell
