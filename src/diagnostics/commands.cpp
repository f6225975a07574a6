/*
 * Adapts the log, the crash report, the problem report and the build's settings to the dispatcher,
 * which passes arguments and takes JSON back. The handlers that need arguments read them by name
 * and fail on the first missing one, before anything is written or sent. The work itself is done
 * by the diagnostics functions they call. Commands with nothing to tell return a JSON null, and
 * failures pass through unchanged.
 */
#include "diagnostics/commands.h"

#include "diagnostics/diagnostics.h"
#include "diagnostics/report_send.h"
#include "lib/runtime.h"

#ifndef TAZLO_AI_MODEL_HUB
// The guard tests the hub's address alone: a build that defines it must define the other five
// values too, or they stay undefined.
#define TAZLO_AI_MODEL_HUB "https://huggingface.co"
#define TAZLO_AI_DOWNLOAD_PAGE "https://www.halvane.com/tazlo/ai"
#define TAZLO_AI_SUGGESTIONS_SHA256 ""
#define TAZLO_AI_SUGGESTIONS_SIZE 1646573056ULL
#define TAZLO_AI_OPTIMIZER_SHA256 ""
#define TAZLO_AI_OPTIMIZER_SIZE 4683073536ULL
#endif

namespace tazlo::diagnostics::commands {

Result<Json> write_app_log(const lib::Args& args) {
    TAZLO_TRY(auto level, args.required<std::string>("level"));
    TAZLO_TRY(auto message, args.required<std::string>("message"));
    // The level is not checked against a list; it is written in upper case as given.
    TAZLO_CHECK(append_log(log_dir(), level, message));
    return Json(nullptr);
}

Result<Json> diagnostics_report(const lib::Args&) { return diagnostics::diagnostics_report(); }

Result<Json> crash_report_pending(const lib::Args&) { return Json(diagnostics::crash_report_pending()); }

Result<Json> crash_report_acknowledge(const lib::Args&) {
    TAZLO_CHECK(diagnostics::crash_report_acknowledge());
    return Json(nullptr);
}

Result<Json> problem_report_send(const lib::Args& args) {
    ProblemReport r;
    TAZLO_TRY(r.kind, args.required<std::string>("kind"));
    TAZLO_TRY(r.version, args.required<std::string>("version"));
    TAZLO_TRY(r.description, args.required<std::string>("description"));
    TAZLO_TRY(r.reply_to, args.required<std::string>("replyTo"));
    TAZLO_TRY(r.report, args.required<std::string>("report"));
    ReportTarget target{TAZLO_MAKER_SITE, ""};
    // Sending blocks until the site answers, so it goes through block_in_place. The report is
    // moved into the call and must not be used after it.
    TAZLO_TRY(auto reference,
              lib::runtime::block_in_place([&] { return send_problem_report(target, std::move(r)); }));
    return Json(reference);
}

// The values are compiled in, so the answer is the same for the whole life of the process.
Result<Json> build_settings(const lib::Args&) {
    return Json{{"site", TAZLO_MAKER_SITE},         {"supportEmail", TAZLO_SUPPORT_EMAIL},
                {"website", TAZLO_WEBSITE},         {"copyrightHolder", TAZLO_COPYRIGHT_HOLDER},
                {"copyrightYear", TAZLO_COPYRIGHT_YEAR}, {"updateFeed", TAZLO_UPDATE_FEED},
                {"aiHub", TAZLO_AI_MODEL_HUB},      {"aiDownloadPage", TAZLO_AI_DOWNLOAD_PAGE},
                {"aiModels",
                 {{"suggestions", {{"sha256", TAZLO_AI_SUGGESTIONS_SHA256}, {"size", TAZLO_AI_SUGGESTIONS_SIZE}}},
                  {"optimizer", {{"sha256", TAZLO_AI_OPTIMIZER_SHA256}, {"size", TAZLO_AI_OPTIMIZER_SIZE}}}}}};
}

}  // namespace tazlo::diagnostics::commands
