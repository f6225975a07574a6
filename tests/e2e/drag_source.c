/* Another program's window to drag files from, for the drop tests:
 *   drag_source X Y URI...
 * shows a 100 x 100 window at X, Y whose drags carry the URIs as a
 * text/uri-list; prints "ready" once shown, "accepted" once a window under
 * the pointer has taken the drag (a drop there is then delivered), and ends
 * after one drag. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>

static gchar** uris;

static void on_get(GtkWidget* w, GdkDragContext* c, GtkSelectionData* data, guint info, guint time, gpointer p) {
    (void)w; (void)c; (void)info; (void)time; (void)p;
    gtk_selection_data_set_uris(data, uris);
}

static GdkDragContext* dragging;

/* The target answers the source's positions with the action it would take. */
static gboolean watch_target(gpointer p) {
    (void)p;
    if (!dragging) return G_SOURCE_REMOVE;
    if (gdk_drag_context_get_selected_action(dragging)) {
        printf("accepted\n");
        fflush(stdout);
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

static void on_begin(GtkWidget* w, GdkDragContext* c, gpointer p) {
    (void)w; (void)p;
    dragging = c;
    g_timeout_add(20, watch_target, NULL);
}

static void on_end(GtkWidget* w, GdkDragContext* c, gpointer p) {
    (void)w; (void)c; (void)p;
    dragging = NULL;
    g_timeout_add(200, (GSourceFunc)gtk_main_quit, NULL);
}

static gboolean on_shown(gpointer p) {
    (void)p;
    printf("ready\n");
    fflush(stdout);
    return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 4) return 2;
    uris = argv + 3;
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(win), "drag source");
    gtk_window_set_default_size(GTK_WINDOW(win), 100, 100);
    gtk_window_move(GTK_WINDOW(win), atoi(argv[1]), atoi(argv[2]));
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(win), box);
    GtkTargetEntry targets[] = {{(gchar*)"text/uri-list", 0, 0}};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(on_get), NULL);
    g_signal_connect(box, "drag-begin", G_CALLBACK(on_begin), NULL);
    g_signal_connect(box, "drag-end", G_CALLBACK(on_end), NULL);
    g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(win);
    g_timeout_add(300, on_shown, NULL);
    gtk_main();
    return 0;
}
