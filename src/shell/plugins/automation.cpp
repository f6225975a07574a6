// Hooks for end-to-end tests, present only under --automation: they stand in
// for desktop input a test display cannot produce.
#include "shell/plugins/args.h"

namespace tazlo::shell::plugins {

namespace {

// Files dropped from another program on the target window ({uris: [...]}).
void drop_files(const PluginCall& call, Reply reply) {
    Window* w = target_window(call);
    if (!w) return reply(fail("There is no such window."));
    TAZLO_ARG(auto uris, arg<std::vector<std::string>>(call, "uris"), reply);
    deliver_drop(w, uris);
    reply(Json(nullptr));
}

}  // namespace

void register_automation(Shell& s) { s.add_plugin("plugin:automation|drop_files", drop_files); }

}  // namespace tazlo::shell::plugins
