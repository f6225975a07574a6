// The bridge between pages and the core: a page posts {id, cmd, args} to the
// script message handler "tazlo"; answers go back through
// window.__tazlo.resolve(id, ok, value) and channel records, gathered per
// main-loop turn, through window.__tazlo.channel(id, [records]).
//
// Small JSON texts travel inside the script as JSON.parse('…') literals.
// Large ones travel as arguments of an async-function call: the text reaches
// the page as a string, so it is neither escaped here nor lexed there, and
// the page parses it once. Both kinds of call are run by the page in the
// order they are sent.
#include <fmt/format.h>

#include "diagnostics/diagnostics.h"
#include "lib/json_write.h"
#include "lib/script_json.h"
#include "shell/policy/admission.h"
#include "shell/shell_impl.h"

namespace tazlo::shell {

namespace {

std::thread::id g_gui_thread;

// Texts from this size on go as call arguments. Below it the script literal
// costs no more, and a flood of small records runs faster that way.
constexpr std::size_t kArgumentFrom = 1024 * 1024;

void drop_text(gpointer data) { delete static_cast<std::string*>(data); }

// A string value that takes the text over without copying or checking it
// (JSON texts of ours are valid UTF-8 and hold no NUL).
GVariant* string_value(std::string&& text) {
    auto* owned = new std::string(std::move(text));
    // The serialised form of a string is its bytes and a closing NUL.
    GBytes* bytes = g_bytes_new_with_free_func(owned->c_str(), owned->size() + 1, drop_text, owned);
    GVariant* value = g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, bytes, TRUE);
    g_bytes_unref(bytes);
    return value;
}

// Runs `body` as an async function of the page whose arguments j0, j1, …
// are the given JSON texts as strings.
void run_with_texts(WebKitWebView* view, const std::string& body, std::vector<std::string>&& texts) {
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    for (std::size_t i = 0; i < texts.size(); ++i)
        g_variant_builder_add(&args, "{sv}", fmt::format("j{}", i).c_str(), string_value(std::move(texts[i])));
    webkit_web_view_call_async_javascript_function(view, body.data(), static_cast<gssize>(body.size()),
                                                   g_variant_builder_end(&args), nullptr, nullptr, nullptr, nullptr,
                                                   nullptr);
}

// The page's expression for one JSON text: a parsed literal in `script`, or
// a parse of the next call argument.
void append_json(std::string& script, std::vector<std::string>& texts, std::string&& json) {
    if (json.size() < kArgumentFrom) return lib::append_parsed_json(script, json);
    script += fmt::format("JSON.parse(j{})", texts.size());
    texts.push_back(std::move(json));
}

void run(WebKitWebView* view, const std::string& script, std::vector<std::string>&& texts) {
    if (texts.empty()) return run_script(view, script);
    run_with_texts(view, script, std::move(texts));
}

void flush(ViewLink& link) {
    std::vector<std::pair<std::int64_t, std::string>> batch;
    WebKitWebView* view;
    {
        std::lock_guard lock(link.m);
        batch.swap(link.pending);
        link.scheduled = false;
        view = link.view;
    }
    if (!view || batch.empty()) return;
    std::string script = "(function(t){if(!t)return;";
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < batch.size();) {
        std::int64_t id = batch[i].first;
        std::size_t size = 2;
        for (std::size_t k = i; k < batch.size() && batch[k].first == id; ++k) size += batch[k].second.size() + 1;
        std::string records;
        records.reserve(size);
        records += '[';
        bool first = true;
        for (; i < batch.size() && batch[i].first == id; ++i) {
            if (!first) records += ',';
            first = false;
            records += batch[i].second;
        }
        records += ']';
        script += fmt::format("t.channel({},", id);
        append_json(script, texts, std::move(records));
        script += ");";
    }
    script += "})(window.__tazlo)";
    run(view, script, std::move(texts));
}

gboolean flush_idle(gpointer data) {
    flush(**static_cast<std::shared_ptr<ViewLink>*>(data));
    return G_SOURCE_REMOVE;
}

void drop_link(gpointer data) { delete static_cast<std::shared_ptr<ViewLink>*>(data); }

// An answer made on a worker thread, already written as JSON text there.
struct PendingAnswer {
    std::shared_ptr<ViewLink> link;
    std::int64_t id;
    bool ok;
    std::string text;
};

std::string answer_text(const Result<Json>& answer) {
    return answer ? js_json(*answer) : js_json(Json(answer.message()));
}

void deliver_text(const std::shared_ptr<ViewLink>& link, std::int64_t id, bool ok, std::string&& text) {
    // Records sent before the answer arrive before it.
    flush(*link);
    WebKitWebView* view;
    {
        std::lock_guard lock(link->m);
        view = link->view;
    }
    if (!view) {
        diagnostics::log("INFO", fmt::format("The answer to request {} was dropped: its window is closed.", id));
        return;
    }
    std::string script = fmt::format("window.__tazlo&&window.__tazlo.resolve({},{},", id, ok ? "true" : "false");
    std::vector<std::string> texts;
    append_json(script, texts, std::move(text));
    script += ')';
    run(view, script, std::move(texts));
}

gboolean answer_idle(gpointer data) {
    auto* p = static_cast<PendingAnswer*>(data);
    deliver_text(p->link, p->id, p->ok, std::move(p->text));
    return G_SOURCE_REMOVE;
}

void drop_answer(gpointer data) { delete static_cast<PendingAnswer*>(data); }

lib::Channel make_channel(const std::shared_ptr<ViewLink>& link, const Json& reference) {
    if (!reference.is_object() || !reference.contains("$channel") || !reference["$channel"].is_number_integer()) {
        diagnostics::log("WARN", "A channel argument is not a channel reference; what is sent on it is dropped.");
        return lib::Channel([](const Json&) { return false; });
    }
    std::int64_t id = reference["$channel"].get<std::int64_t>();
    auto text = [link, id](std::string record) {
        std::lock_guard lock(link->m);
        if (!link->view) return false;
        link->pending.emplace_back(id, std::move(record));
        if (!link->scheduled) {
            link->scheduled = true;
            g_idle_add_full(G_PRIORITY_DEFAULT, flush_idle, new std::shared_ptr<ViewLink>(link), drop_link);
        }
        return true;
    };
    return lib::Channel([text](const Json& record) { return text(js_json(record)); }, text);
}

void call_plugin(Window* w, std::string cmd, Json args, Reply reply) {
    Shell& s = shell();
    // Test hooks exist only under --automation and are no part of the grant.
    bool hook = s.options().automation && cmd.rfind("plugin:automation|", 0) == 0;
    if (auto st = hook ? Status{} : policy::admit_command(*s.context().grant, cmd, w->label); !st)
        return reply(std::move(st).error());
    PluginHandler handler = s.plugin(cmd);
    if (!handler) return reply(fail(fmt::format("{} is not available in this version.", cmd)));
    PluginCall call{std::move(cmd), w->label, args.is_object() ? std::move(args) : Json::object()};
    Reply keep = reply;
    try {
        handler(call, std::move(reply));
    } catch (const std::exception& e) {
        // A malformed argument that slipped past a reader.
        diagnostics::log("ERROR", fmt::format("{} failed: {}", call.command, e.what()));
        keep(fail(fmt::format("{} failed: {}", call.command, e.what())));
    }
}

void on_message(WebKitUserContentManager* ucm, WebKitJavascriptResult* result, gpointer) {
    auto* view = static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(ucm), "tazlo-view"));
    Window* w = view ? shell().find_view(view) : nullptr;
    if (!w) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    Json msg = Json::parse(text ? text : "", nullptr, false);
    g_free(text);
    if (!msg.is_object() || !msg.contains("id") || !msg["id"].is_number_integer()) return;
    std::int64_t id = msg["id"].get<std::int64_t>();
    Reply reply = reply_to(w->link, id);
    if (!msg.contains("cmd") || !msg["cmd"].is_string()) return reply(fail("The call names no command."));
    std::string cmd = msg["cmd"].get<std::string>();
    startup_mark("called:" + cmd);
    // Moved, not copied: the arguments can be a whole file.
    Json args = msg.contains("args") ? std::move(msg["args"]) : Json::object();

    const char* uri = webkit_web_view_get_uri(w->view);
    Shell& s = shell();
    if (auto st = policy::admit_caller(*s.context().grant, w->label, uri ? uri : ""); !st)
        return reply(std::move(st).error());

    if (cmd.rfind("plugin:", 0) == 0) return call_plugin(w, std::move(cmd), std::move(args), std::move(reply));

    lib::CallContext ctx;
    ctx.window_label = w->label;
    ctx.make_channel = [link = w->link](const Json& reference) { return make_channel(link, reference); };
    s.dispatcher().dispatch(cmd, std::move(args), std::move(ctx), [reply](Result<Json> r) { reply(std::move(r)); });
}

}  // namespace

std::string js_json(const Json& value) {
    return lib::json_text_of(value);
}

void run_script(WebKitWebView* view, const std::string& script) {
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void deliver(const std::shared_ptr<ViewLink>& link, std::int64_t id, const Result<Json>& answer) {
    deliver_text(link, id, static_cast<bool>(answer), answer_text(answer));
}

Reply reply_to(const std::shared_ptr<ViewLink>& link, std::int64_t id) {
    return [link, id](Result<Json> answer) {
        if (std::this_thread::get_id() == g_gui_thread) return deliver(link, id, answer);
        // The text is written here, off the GUI thread, and the value freed here.
        auto* pending = new PendingAnswer{link, id, static_cast<bool>(answer), answer_text(answer)};
        g_idle_add_full(G_PRIORITY_HIGH, answer_idle, pending, drop_answer);
    };
}

void attach_bridge(Window* w) {
    g_gui_thread = std::this_thread::get_id();
    WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(w->view);
    g_object_set_data(G_OBJECT(ucm), "tazlo-view", w->view);
    g_signal_connect(ucm, "script-message-received::tazlo", G_CALLBACK(on_message), nullptr);
    webkit_user_content_manager_register_script_message_handler(ucm, "tazlo");
    // The page learns its window's label before any of its scripts run.
    std::string source = fmt::format("window.__tazloLabel={};", js_json(Json(w->label)));
    const char* allow[] = {"tazlo://app/*", nullptr};
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
}

}  // namespace tazlo::shell
