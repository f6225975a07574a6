// The bridge between pages and the core: a page posts {id, cmd, args} to the
// script message handler "tazlo"; answers go back through
// window.__tazlo.resolve(id, ok, value) and channel records, gathered per
// main-loop turn, through window.__tazlo.channel(id, [records]).
#include <fmt/format.h>

#include "diagnostics/diagnostics.h"
#include "lib/json_write.h"
#include "lib/script_json.h"
#include "shell/policy/admission.h"
#include "shell/shell_impl.h"

namespace tazlo::shell {

namespace {

std::thread::id g_gui_thread;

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
    std::string records;
    for (std::size_t i = 0; i < batch.size();) {
        std::int64_t id = batch[i].first;
        records = "[";
        bool first = true;
        for (; i < batch.size() && batch[i].first == id; ++i) {
            if (!first) records += ',';
            first = false;
            records += batch[i].second;
        }
        records += ']';
        script += fmt::format("t.channel({},", id);
        lib::append_parsed_json(script, records);
        script += ");";
    }
    script += "})(window.__tazlo)";
    run_script(view, script);
}

gboolean flush_idle(gpointer data) {
    flush(**static_cast<std::shared_ptr<ViewLink>*>(data));
    return G_SOURCE_REMOVE;
}

void drop_link(gpointer data) { delete static_cast<std::shared_ptr<ViewLink>*>(data); }

struct PendingAnswer {
    std::shared_ptr<ViewLink> link;
    std::int64_t id;
    Result<Json> answer;
};

gboolean answer_idle(gpointer data) {
    auto* p = static_cast<PendingAnswer*>(data);
    deliver(p->link, p->id, p->answer);
    return G_SOURCE_REMOVE;
}

void drop_answer(gpointer data) { delete static_cast<PendingAnswer*>(data); }

lib::Channel make_channel(const std::shared_ptr<ViewLink>& link, const Json& reference) {
    if (!reference.is_object() || !reference.contains("$channel") || !reference["$channel"].is_number_integer())
        return lib::Channel([](const Json&) { return false; });
    std::int64_t id = reference["$channel"].get<std::int64_t>();
    return lib::Channel([link, id](const Json& record) {
        std::string text = js_json(record);
        std::lock_guard lock(link->m);
        if (!link->view) return false;
        link->pending.emplace_back(id, std::move(text));
        if (!link->scheduled) {
            link->scheduled = true;
            g_idle_add_full(G_PRIORITY_DEFAULT, flush_idle, new std::shared_ptr<ViewLink>(link), drop_link);
        }
        return true;
    });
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
    Json args = msg.contains("args") ? msg["args"] : Json::object();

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
    // Records sent before the answer arrive before it.
    flush(*link);
    WebKitWebView* view;
    {
        std::lock_guard lock(link->m);
        view = link->view;
    }
    if (!view) return;
    std::string script = fmt::format("window.__tazlo&&window.__tazlo.resolve({},{},", id, answer ? "true" : "false");
    lib::append_parsed_json(script, answer ? js_json(*answer) : js_json(Json(answer.message())));
    script += ')';
    run_script(view, script);
}

Reply reply_to(const std::shared_ptr<ViewLink>& link, std::int64_t id) {
    return [link, id](Result<Json> answer) {
        if (std::this_thread::get_id() == g_gui_thread) return deliver(link, id, answer);
        g_idle_add_full(G_PRIORITY_HIGH, answer_idle, new PendingAnswer{link, id, std::move(answer)}, drop_answer);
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
