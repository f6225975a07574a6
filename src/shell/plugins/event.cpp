// The event plugin: window events addressed by label.
#include "shell/plugins/args.h"

namespace tazlo::shell::plugins {

namespace {

Result<std::string> event_name(const PluginCall& call) {
    auto name = arg<std::string>(call, "event");
    if (!name) return name;
    if (name->empty() || name->size() > 200) return fail("The event name is not valid.");
    for (char c : *name)
        if (!(g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_' || c == '.'))
            return fail(fmt::format("The event name {} is not valid.", *name));
    return name;
}

void emit(const PluginCall& call, Reply reply) {
    TAZLO_ARG(auto name, event_name(call), reply);
    Json payload = call.args.contains("payload") ? call.args["payload"] : Json(nullptr);
    shell().emit("", name, payload, call.label);
    reply(Json(nullptr));
}

void emit_to(const PluginCall& call, Reply reply) {
    TAZLO_ARG(auto name, event_name(call), reply);
    std::string target;
    if (call.args.contains("target") && call.args["target"].is_string()) target = call.args["target"].get<std::string>();
    else if (call.args.contains("target") && call.args["target"].is_object())
        target = call.args["target"].value("label", std::string());
    if (target.empty()) return reply(fail("plugin:event|emit_to needs the target window's label"));
    Json payload = call.args.contains("payload") ? call.args["payload"] : Json(nullptr);
    // A window that is not open does not receive it; that is no failure.
    shell().emit(target, name, payload, call.label);
    reply(Json(nullptr));
}

// The page keeps its handlers; the shell keeps which events each page listens
// for, since some change what the shell does (the close request).
void listen(const PluginCall& call, Reply reply) {
    TAZLO_ARG(auto name, event_name(call), reply);
    Window* w = shell().find(call.label);
    if (!w) return reply(fail(fmt::format("There is no window with the label \"{}\".", call.label)));
    static std::int64_t next = 1;
    std::int64_t id = next++;
    w->listeners.emplace(id, std::move(name));
    reply(Json(id));
}

void unlisten(const PluginCall& call, Reply reply) {
    TAZLO_ARG(auto id, arg<std::int64_t>(call, "eventId"), reply);
    // Unknown ids are no failure: the page may have been reloaded since.
    if (Window* w = shell().find(call.label)) w->listeners.erase(id);
    reply(Json(nullptr));
}

}  // namespace

void register_event(Shell& s) {
    s.add_plugin("plugin:event|emit", emit);
    s.add_plugin("plugin:event|emit_to", emit_to);
    s.add_plugin("plugin:event|listen", listen);
    s.add_plugin("plugin:event|unlisten", unlisten);
}

}  // namespace tazlo::shell::plugins
