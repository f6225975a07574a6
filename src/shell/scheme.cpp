// Serves our pages from the asset table under tazlo://app/ (a secure,
// CORS-enabled scheme, so modules, fetch and workers work as on https).
#include "shell/policy/admission.h"
#include "shell/policy/asset_request.h"
#include "shell/shell_impl.h"

#include <fmt/format.h>

namespace tazlo::shell {

namespace {

// `data` is the vector object, not its bytes, so deleting it frees both.
void free_buffer(gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }

// Answers one page request, and each path finishes it exactly once: with an error for a foreign
// address or a missing asset, otherwise with status 200, also when a fallback page answered.
void on_request(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!policy::is_own_page(uri ? uri : "")) {
        GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown address %s", uri ? uri : "");
        webkit_uri_scheme_request_finish_error(request, err);
        g_error_free(err);
        return;
    }
    startup_mark(fmt::format("asked:{}", policy::request_path(uri)));
    auto answer = policy::resolve_asset(shell().context().assets, uri);
    if (!answer) {
        // The literal form is needed because the message contains the requested path, where a "%"
        // would be read as a format.
        GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, answer.message().c_str());
        webkit_uri_scheme_request_finish_error(request, err);
        g_error_free(err);
        return;
    }
    // The buffer is handed to the stream; it dies with the request.
    auto* body = new std::vector<std::uint8_t>(std::move(answer->body));
    // GBytes points into the vector without copying and calls free_buffer when its last reference
    // goes.
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(), free_buffer, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_content_type(response, answer->content_type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // Each object holds its own reference to the one below it (response, stream, bytes), so
    // dropping ours leaves the data alive until WebKit has read it.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace

// Has to run before the first page load in this context, or the address would be unknown.
void register_asset_scheme(WebKitWebContext* context) {
    // A copy, because the C calls need a terminated string and a string_view promises none.
    std::string scheme(policy::kScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace tazlo::shell
