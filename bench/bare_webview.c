/* The peer of the shell benchmarks: a bare GTK + WebKitGTK window.
 *   tazlo-bench-bare first-frame   static page; prints "first-frame <unix ns>" once drawn
 *   tazlo-bench-bare echo          a message handler that echoes each message back; the
 *                                  page times round trips and prints its figures as JSON
 *   tazlo-bench-bare type textarea TEXT
 *   tazlo-bench-bare type monaco TEXT MONACO_MIN_DIR
 *                                  a field filling the window (a plain <textarea>, or the
 *                                  editor alone from its AMD build) waits for TEXT to be
 *                                  typed: prints "ready" when empty and focused, and
 *                                  "done <epoch ms>" at the second frame after the field
 *                                  holds all of TEXT, then empties it for the next round;
 *                                  BARE_SIZE=WxH sets the window's size (default 1000x600) */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <webkit2/webkit2.h>

/* Loaded as it stands, not through a printf format, so a percent sign here would need no doubling. */
static const char *kStatic =
    "<!doctype html><html><head><meta charset=utf-8><title>Bare</title></head>"
    "<body><h1>Tazlo IDE for PostgreSQL</h1><p>linux x86_64</p></body></html>";

/* Each call gets an id and a promise waiting in the map; the echoed message brings the id back and
   resolves it. The calls run one after another: 200 to warm up, then 2000 timed, and the figure is
   their mean, so 1000 ms in total would be 0.5 ms per round trip. */
static const char *kEcho =
    "<!doctype html><meta charset=utf-8><body><script>"
    "const pending = new Map(); let next = 1;"
    "window.__r = (m) => { const p = pending.get(m.id); pending.delete(m.id); p(m.args); };"
    "function call(cmd, args) { const id = next++; return new Promise((res) => { pending.set(id, res);"
    "  window.webkit.messageHandlers.echo.postMessage(JSON.stringify({id, cmd, args})); }); }"
    "(async () => { const N = 2000;"
    "  for (let i = 0; i < 200; i++) await call('echo', {i});"
    "  let t = performance.now(); for (let i = 0; i < N; i++) await call('echo', {i, text: 'hello'});"
    "  const rt = (performance.now() - t) / N;"
    "  window.webkit.messageHandlers.result.postMessage(JSON.stringify({roundTripMs: rt}));"
    "})();"
    "</script>";

/* Both fields share the round logic: __round() is called on each change. */
static const char *kTypeScript =
    "const post = (m) => window.webkit.messageHandlers.typed.postMessage(m);"
    "let waiting = true;"
    "window.__round = (value, clear) => {"
    "  if (!waiting || value !== window.__text) return;"
    "  waiting = false;"
    "  requestAnimationFrame(() => requestAnimationFrame(() => {"
    "    post('done ' + (performance.timeOrigin + performance.now()).toFixed(1));"
    "    setTimeout(() => { clear(); waiting = true; requestAnimationFrame(() => post('ready')); }, 200);"
    "  }));"
    "};";

/* A printf format, hence the doubled percent signs. Its two arguments are the text as a JavaScript
   literal and then the shared script, which has to come before the code that uses post and
   __round. Emptying the field by assigning t.value raises no input event, so a clear doesn't start
   a round. */
static const char *kTextarea =
    "<!doctype html><meta charset=utf-8><title>typing-peer-textarea</title>"
    "<style>html,body{margin:0;height:100%%}textarea{box-sizing:border-box;width:100%%;height:100%%;"
    "font:14px monospace;border:0}</style><body><textarea id=t autofocus></textarea><script>"
    "window.__text = %s; %s"
    "const t = document.getElementById('t');"
    "t.addEventListener('input', () => window.__round(t.value, () => { t.value = ''; }));"
    "t.focus(); requestAnimationFrame(() => post('ready'));"
    "</script>";

/* Takes the same two arguments in the same order as the textarea page, because one call fills in
   either. The vs paths are relative and resolve against the base address given at loading. Here
   setValue('') does raise a change, but __round ignores it: waiting is still false while clear()
   runs. */
static const char *kMonaco =
    "<!doctype html><meta charset=utf-8><title>typing-peer-monaco</title>"
    "<link rel=stylesheet href='vs/editor/editor.main.css'>"
    "<style>html,body,#e{margin:0;width:100%%;height:100%%}</style><body><div id=e></div>"
    "<script src='vs/loader.js'></script><script>"
    "window.__text = %s; %s"
    "require.config({paths: {vs: 'vs'}});"
    "require(['vs/editor/editor.main'], () => {"
    "  const ed = monaco.editor.create(document.getElementById('e'), {value: '', language: 'sql',"
    "    automaticLayout: true, minimap: {enabled: false}});"
    "  const m = ed.getModel();"
    "  m.onDidChangeContent(() => window.__round(m.getValue(), () => m.setValue('')));"
    "  ed.focus(); requestAnimationFrame(() => post('ready'));"
    "});"
    "</script>";

/* A message of the page as one line of standard output. */
static void print_message(WebKitJavascriptResult *r) {
    /* The string is a new allocation, released with g_free below. */
    char *text = jsc_value_to_string(webkit_javascript_result_get_js_value(r));
    printf("%s\n", text);
    /* Standard output is buffered in blocks when it goes to a pipe, so without the flush a reader
       waiting for "ready" or "done" would not see the line in time. */
    fflush(stdout);
    g_free(text);
}

static void on_typed(WebKitUserContentManager *m, WebKitJavascriptResult *r, gpointer data) {
    (void)m, (void)data;
    print_message(r);
}

/* TEXT as a JavaScript string literal (the benchmark's text is plain ASCII). */
static char *js_string(const char *text) {
    /* A backslash is put before each quote and backslash, so it's becomes 'it\'s' with the outer
       quotes included. */
    GString *out = g_string_new("'");
    for (const char *c = text; *c; c++) {
        if (*c == '\'' || *c == '\\') g_string_append_c(out, '\\');
        g_string_append_c(out, *c);
    }
    g_string_append_c(out, '\'');
    /* FALSE keeps the character buffer and hands it to the caller, who frees it with g_free. */
    return g_string_free(out, FALSE);
}

/* State shared by the callbacks, which run on the GTK main loop. on_load sets loaded, on_draw
   reads it and sets reported so that one report is made, and main sets marks before the first
   mark() call. */
static gboolean loaded = FALSE, reported = FALSE, marks = FALSE;

/* A step of the start, as the application prints its own (first-frame mode only). */
static void mark(const char *name) {
    /* In the other modes the output holds only the page's messages, so the marks stay silent
       there. */
    if (!marks) return;
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    /* The seconds are widened before the multiplication, so the product is computed in 64 bits: 2
       s and 5 ns give 2000000005. The line isn't flushed here; report() flushes it along with its
       own. */
    printf("mark %s %lld\n", name, (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec);
}

/* Runs from the idle queue once the drawing handler has returned. It prints the time, ends the
   main loop and removes itself, so it runs once. */
static gboolean report(gpointer data) {
    (void)data;
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    printf("first-frame %lld\n", (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec);
    fflush(stdout);
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

static gboolean on_draw(GtkWidget *w, cairo_t *cr, gpointer data) {
    (void)w, (void)cr, (void)data;
    /* Draws made before the page has loaded don't count, and reported keeps later draws from
       queuing a second report. */
    if (loaded && !reported) {
        reported = TRUE;
        g_idle_add(report, NULL);
    }
    /* FALSE lets the drawing go on to any other handler. */
    return FALSE;
}

static void on_load(WebKitWebView *v, WebKitLoadEvent e, gpointer window) {
    (void)v;
    if (e == WEBKIT_LOAD_COMMITTED) mark("load-committed");
    if (e == WEBKIT_LOAD_FINISHED) {
        mark("load-finished");
        loaded = TRUE;
        /* The load can finish after the last draw. Asking for a new one makes sure that on_draw
           runs with loaded set; otherwise the report could wait for some unrelated redraw. */
        gtk_widget_queue_draw(GTK_WIDGET(window));
    }
}

/* The message is JSON text, which is also a valid JavaScript expression, so it goes into the call
   without quotes: {"id":1,...} becomes window.__r({"id":1,...}). That call resolves the promise
   waiting under the id. */
static void on_echo(WebKitUserContentManager *m, WebKitJavascriptResult *r, gpointer view) {
    (void)m;
    char *text = jsc_value_to_string(webkit_javascript_result_get_js_value(r));
    char *script = g_strdup_printf("window.__r(%s)", text);
    /* The length of -1 means that the script ends at its zero byte. No callback is given, since
       the page itself notices the answer. */
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script, -1, NULL, NULL, NULL, NULL, NULL);
    g_free(script);
    g_free(text);
}

static void on_result(WebKitUserContentManager *m, WebKitJavascriptResult *r, gpointer view) {
    (void)m, (void)view;
    print_message(r);
    /* The page sends its figures once, at the end, so this message also ends the program. */
    gtk_main_quit();
}

int main(int argc, char **argv) {
    /* The argument count is tested before argv is read. Arguments that match neither mode, such as
       "type textarea" without a TEXT, fall through to the static page. */
    int echo = argc > 1 && strcmp(argv[1], "echo") == 0;
    int type = argc > 3 && strcmp(argv[1], "type") == 0;
    int monaco = type && strcmp(argv[2], "monaco") == 0;
    if (monaco && argc < 5) {
        fprintf(stderr, "usage: tazlo-bench-bare type monaco TEXT MONACO_MIN_DIR\n");
        return 2;
    }
    /* Has to be set before the first mark(), or that step would be missing from the output. */
    marks = !echo && !type;
    mark("main-entered");
    /* gtk_init may take its own options out of argc and argv, so the mode is worked out before it. */
    gtk_init(&argc, &argv);
    mark("gtk-ready");
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    int width = type ? 1000 : 600, height = type ? 600 : 350;
    const char *size = getenv("BARE_SIZE");
    /* sscanf writes only the numbers it can read, so the defaults stand for the rest: 1280x720
       sets both, 800 only the width. */
    if (type && size) sscanf(size, "%dx%d", &width, &height);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    /* The manager is created first because a web view accepts it only at construction. */
    WebKitUserContentManager *ucm = webkit_user_content_manager_new();
    GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, NULL));
    gtk_container_add(GTK_CONTAINER(window), view);
    if (type) {
        char *title = g_strdup_printf("typing-peer-%s", argv[2]);
        gtk_window_set_title(GTK_WINDOW(window), title);
        g_free(title);
        /* The signal is connected before the handler is registered, so that no message can arrive
           unheard. The detail after the colons has to match the name the page uses under
           messageHandlers. */
        g_signal_connect(ucm, "script-message-received::typed", G_CALLBACK(on_typed), NULL);
        webkit_user_content_manager_register_script_message_handler(ucm, "typed");
        char *text = js_string(argv[3]);
        char *page = g_strdup_printf(monaco ? kMonaco : kTextarea, text, kTypeScript);
        char *base = monaco ? g_strdup_printf("file://%s/", argv[4]) : g_strdup("about:blank");
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, base);
        g_free(base);
        g_free(page);
        g_free(text);
        gtk_widget_show_all(window);
        /* No callback of this mode leaves the main loop, so the process serves round after round
           until it is ended from outside. */
        gtk_main();
        return 0;
    }
    if (echo) {
        g_signal_connect(ucm, "script-message-received::echo", G_CALLBACK(on_echo), view);
        g_signal_connect(ucm, "script-message-received::result", G_CALLBACK(on_result), view);
        webkit_user_content_manager_register_script_message_handler(ucm, "echo");
        webkit_user_content_manager_register_script_message_handler(ucm, "result");
    } else {
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load), window);
        /* Connected to run after the window's default handler, which paints the children, so the
           web view has been drawn by the time on_draw is called. */
        g_signal_connect_after(window, "draw", G_CALLBACK(on_draw), NULL);
    }
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), echo ? kEcho : kStatic, "about:blank");
    gtk_widget_show_all(window);
    mark("window-shown");
    gtk_main();
    return 0;
}
