// The app plugin: the application's identity; and the process plugin.
#include <unistd.h>

#include "shell/plugins/args.h"

namespace tazlo::shell::plugins {

namespace {

void name(const PluginCall&, Reply reply) { reply(Json(shell().context().package.name)); }
void version(const PluginCall&, Reply reply) { reply(Json(shell().context().package.version)); }
void identifier(const PluginCall&, Reply reply) { reply(Json(shell().context().config.identifier)); }
void shell_version(const PluginCall&, Reply reply) {
    reply(Json(fmt::format("{} (WebKitGTK {}.{}.{})", TAZLO_VERSION, webkit_get_major_version(),
                           webkit_get_minor_version(), webkit_get_micro_version())));
}
void supports_multiple_windows(const PluginCall&, Reply reply) { reply(Json(true)); }

void exit_app(const PluginCall& call, Reply reply) {
    int code = 0;
    // A code that is missing or not an integer, such as "1" or 1.5, leaves the exit code at 0.
    if (call.args.contains("code") && call.args["code"].is_number_integer()) code = call.args["code"].get<int>();
    // The reply goes out before exit is requested, so the caller gets its answer first.
    reply(Json(nullptr));
    shell().exit(code);
}

void restart(const PluginCall&, Reply reply) {
    char self[4096];
    // readlink writes no terminating zero, so one byte of the buffer is held back for the one set
    // at self[n].
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return reply(fail("The program cannot find its own file to restart."));
    self[n] = '\0';
    std::vector<std::string> args = shell().options().arguments;
    // With no stored arguments a slot is added, so that args[0] exists for the assignment below.
    if (args.empty()) args.push_back(self);
    args[0] = self;
    std::vector<char*> argv;
    // These pointers lead into the strings of args, so args must not change until the spawn is
    // done.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    GError* err = nullptr;
    // The new process is started before this one exits. If that fails, the caller gets the error
    // and the running program carries on.
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &err)) {
        std::string msg = fmt::format("The program could not be restarted: {}", err ? err->message : "");
        if (err) g_error_free(err);
        return reply(fail(msg));
    }
    reply(Json(nullptr));
    shell().exit(0);
}

}  // namespace

void register_app(Shell& s) {
    s.add_plugin("plugin:app|name", name);
    s.add_plugin("plugin:app|version", version);
    s.add_plugin("plugin:app|identifier", identifier);
    s.add_plugin("plugin:app|shell_version", shell_version);
    s.add_plugin("plugin:app|supports_multiple_windows", supports_multiple_windows);
}

void register_process(Shell& s) {
    s.add_plugin("plugin:process|exit", exit_app);
    s.add_plugin("plugin:process|restart", restart);
}

}  // namespace tazlo::shell::plugins
