// The clipboard plugin: PNG images onto the desktop's clipboard (text goes
// through the web view's own clipboard).
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <cstring>

#include "shell/plugins/args.h"

namespace tazlo::shell::plugins {

namespace {

void write_image(const PluginCall& call, Reply reply) {
    TAZLO_ARG(std::string base64, arg<std::string>(call, "base64"), reply);
    gsize size = 0;
    guchar* bytes = g_base64_decode(base64.c_str(), &size);
    static const guchar kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The size is tested before memcmp, so data shorter than the eight signature bytes is not read
    // past its end.
    if (!bytes || size < sizeof kPng || std::memcmp(bytes, kPng, sizeof kPng) != 0) {
        g_free(bytes);
        return reply(fail("The image could not be copied to the clipboard: it is not a PNG image."));
    }
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    GError* err = nullptr;
    // Closing tells the loader that the data is complete, so a truncated image shows up here. The
    // && stops at the first failure, so err is set at most once.
    bool ok = loader && gdk_pixbuf_loader_write(loader, bytes, size, &err) && gdk_pixbuf_loader_close(loader, &err);
    g_free(bytes);
    // The loader owns this pixbuf and no reference is taken here, so the loader must stay alive
    // until the clipboard has been given the image.
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (!pixbuf) {
        std::string why = err ? err->message : "it could not be read";
        if (err) g_error_free(err);
        if (loader) g_object_unref(loader);
        return reply(fail(fmt::format("The image could not be copied to the clipboard: {}", why)));
    }
    gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), pixbuf);
    g_object_unref(loader);
    reply(Json(nullptr));
}

}  // namespace

void register_clipboard(Shell& s) { s.add_plugin("plugin:clipboard-manager|write_image", write_image); }

}  // namespace tazlo::shell::plugins
