// A window whose page process ended (a crash, the kernel's out-of-memory
// killer, WebKit's memory limit) shows nothing and answers nothing: the end
// is logged with its reason and the page loaded again, a few times at most.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>

#include "diagnostics/diagnostics.h"
#include "shell/shell_impl.h"

namespace tazlo::shell {

namespace {

using Clock = std::chrono::steady_clock;

// More ends than this within a minute: the page itself brings the process
// down, and loading it again would only repeat that.
constexpr int kReloadsPerMinute = 3;

std::string_view reason_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: return "crashed or was killed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "went over its memory limit";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "was ended by the program";
    }
    return "ended";
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
    Window* w = shell().find_view(view);
    if (!w) return;
    // A new page registers its listeners again.
    w->listeners.clear();
    std::string what = fmt::format("The page process of the window {} {}", w->label, reason_text(reason));
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
        diagnostics::log("INFO", what + ".");
        return;
    }
    auto now = Clock::now();
    auto& ends = w->page_ends;
    std::erase_if(ends, [&](Clock::time_point t) { return now - t > std::chrono::minutes(1); });
    ends.push_back(now);
    bool reload = static_cast<int>(ends.size()) <= kReloadsPerMinute;
    what += reload ? "; the page is loaded again." : "; it ended too often to load it again.";
    diagnostics::log("ERROR", what);
    // Also on stderr: whoever started the program (a terminal, a test) sees why the window went blank.
    std::fprintf(stderr, "tazlo-community: %s\n", what.c_str());
    std::fflush(stderr);
    if (reload) webkit_web_view_reload(view);
}

}  // namespace

void attach_page_process_watch(Window* w) {
    g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_terminated), nullptr);
}

}  // namespace tazlo::shell
