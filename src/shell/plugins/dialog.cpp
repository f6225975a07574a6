// The dialog plugin: native message, open and save dialogs, modal to the
// calling window, answered when the user closes them.
#include "shell/plugins/args.h"

namespace tazlo::shell::plugins {

namespace {

// What an open dialog keeps until the user answers. It is allocated when the signal is connected,
// and on_response deletes it after its single reply.
struct Pending {
    Reply reply;
    bool multiple = false;
    bool message = false;
};

// Gives null when the calling window is no longer found; the dialog is then created without a
// parent.
GtkWindow* parent_of(const PluginCall& call) {
    Window* w = shell().find(call.label);
    return w ? GTK_WINDOW(w->window) : nullptr;
}

// Callers may nest their settings under "options" or put them directly among the arguments.
Json options_of(const PluginCall& call) {
    if (call.args.contains("options") && call.args["options"].is_object()) return call.args["options"];
    return call.args;
}

// Serves both kinds of dialog. Closing the window without pressing a button also arrives here as a
// response: a message dialog then answers false and a file dialog null.
void on_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* p = static_cast<Pending*>(data);
    Json answer = nullptr;
    if (p->message) {
        answer = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES || response == GTK_RESPONSE_ACCEPT;
    } else if (response == GTK_RESPONSE_ACCEPT) {
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        // The shape follows what was asked, not how much was chosen: with multiple set, one file
        // still gives an array such as ["/a/b.txt"], otherwise the plain string "/a/b.txt".
        if (p->multiple) {
            answer = Json::array();
            GSList* files = gtk_file_chooser_get_filenames(chooser);
            for (GSList* l = files; l; l = l->next) {
                answer.push_back(static_cast<char*>(l->data));
                g_free(l->data);
            }
            // This frees only the list nodes; the names themselves were freed in the loop.
            g_slist_free(files);
        } else if (char* f = gtk_file_chooser_get_filename(chooser)) {
            answer = f;
            g_free(f);
        }
    }
    // The chooser has been read by now, so the dialog can go once the answer is sent.
    p->reply(answer);
    delete p;
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void message(const PluginCall& call, Reply reply) {
    TAZLO_ARG(auto text, arg<std::string>(call, "message"), reply);
    Json o = options_of(call);
    // A value beside the message wins over one in "options": kind "warning" there and "error" in
    // the options gives a warning. Kinds other than "warning" and "error" show as information.
    std::string kind = call.args.value("kind", o.value("kind", std::string("info")));
    std::string title = call.args.value("title", o.value("title", std::string()));
    GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING : kind == "error" ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO;
    // The text is passed through "%s" so that a percent sign in it is shown as it is and not read
    // as a format.
    GtkWidget* d = gtk_message_dialog_new(parent_of(call), GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", text.c_str());
    if (!title.empty()) gtk_window_set_title(GTK_WINDOW(d), title.c_str());
    // The parentheses keep the commas inside the braces from being taken as separators of the
    // macro's arguments.
    g_signal_connect(d, "response", G_CALLBACK(on_response), (new Pending{std::move(reply), false, true}));
    gtk_widget_show_all(d);
}

void add_filters(GtkFileChooser* chooser, const Json& o) {
    if (!o.contains("filters") || !o["filters"].is_array()) return;
    for (const auto& f : o["filters"]) {
        if (!f.is_object()) continue;
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.value("name", std::string()).c_str());
        if (f.contains("extensions") && f["extensions"].is_array())
            for (const auto& e : f["extensions"])
                if (e.is_string()) gtk_file_filter_add_pattern(filter, ("*." + e.get<std::string>()).c_str());
        // The chooser takes over the new filter's floating reference, so there is nothing to
        // release here.
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

// True when it gave the chooser a folder.
bool set_default_path(GtkFileChooser* chooser, const std::string& path, bool save) {
    if (path.empty()) return false;
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) return gtk_file_chooser_set_current_folder(chooser, path.c_str());
    // For "/home/u/a.txt" this gives "/home/u" and "a.txt". When the parent folder does not exist,
    // a save still proposes the name, but the result is false.
    gchar* dir = g_path_get_dirname(path.c_str());
    gchar* base = g_path_get_basename(path.c_str());
    bool folder = g_file_test(dir, G_FILE_TEST_IS_DIR) && gtk_file_chooser_set_current_folder(chooser, dir);
    if (save) gtk_file_chooser_set_current_name(chooser, base);
    else if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) folder = gtk_file_chooser_set_filename(chooser, path.c_str()) || folder;
    g_free(dir);
    g_free(base);
    return folder;
}

void file_dialog(const PluginCall& call, Reply reply, bool save) {
    Json o = options_of(call);
    // A save has one target file, so "directory" and "multiple" are ignored for it.
    bool directory = !save && o.value("directory", false);
    bool multiple = !save && o.value("multiple", false);
    std::string title = o.value("title", std::string(save ? "Save" : directory ? "Choose a folder" : "Open"));
    GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                              : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkWidget* d = gtk_file_chooser_dialog_new(title.c_str(), parent_of(call), action, "_Cancel", GTK_RESPONSE_CANCEL,
                                               save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(d), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(d);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, o);
    bool placed = o.contains("defaultPath") && o["defaultPath"].is_string() &&
                  set_default_path(chooser, o["defaultPath"].get<std::string>(), save);
    // Without a folder of its own GTK may start in "Recent", where a typed
    // path does not open: start in the home folder instead. A save given its
    // folder keeps it: before the dialog is shown GTK answers no current
    // folder even for one just set, and asking would send every save home.
    if (!(placed && save)) {
        gchar* current = gtk_file_chooser_get_current_folder(chooser);
        if (!current) gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
        g_free(current);
    }
    // The reply moves into Pending here. The function returns while the dialog is still open, and
    // on_response answers later.
    g_signal_connect(d, "response", G_CALLBACK(on_response), (new Pending{std::move(reply), multiple, false}));
    gtk_widget_show_all(d);
}

void open(const PluginCall& call, Reply reply) { file_dialog(call, std::move(reply), false); }
void save(const PluginCall& call, Reply reply) { file_dialog(call, std::move(reply), true); }

}  // namespace

void register_dialog(Shell& s) {
    s.add_plugin("plugin:dialog|message", message);
    s.add_plugin("plugin:dialog|open", open);
    s.add_plugin("plugin:dialog|save", save);
}

}  // namespace tazlo::shell::plugins
