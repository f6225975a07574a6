/*
 * Unpacks the arguments of the two listener commands and passes them on with the call's order,
 * which settles a listen and a stop of one id that cross. Both answer null on success, and a
 * missing argument returns before any listener is touched.
 */
#include "notify/commands.h"

#include "notify/notify.h"

namespace tazlo::notify {

namespace commands {

Result<Json> notify_stop(const lib::Args& args) {
    TAZLO_TRY(auto id, args.required<std::string>("listenerId"));
    notify::notify_stop(id, args.context().order);
    return Json(nullptr);
}

Result<Json> notify_listen(const lib::Args& args) {
    TAZLO_TRY(auto profile, args.required<connection::model::Connection>("connection"));
    TAZLO_TRY(auto id, args.required<std::string>("listenerId"));
    TAZLO_TRY(auto channels, args.required<std::vector<std::string>>("channels"));
    TAZLO_TRY(auto events, args.channel("events"));
    TAZLO_TRY(auto keep, args.optional<std::uint64_t>("keep"));
    TAZLO_CHECK(notify::notify_listen(profile, id, channels, std::move(events), keep, args.context().order));
    return Json(nullptr);
}

}  // namespace commands

}  // namespace tazlo::notify
