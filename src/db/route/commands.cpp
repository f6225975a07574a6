#include "db/route/commands.h"

#include <fmt/format.h>

#include "db/route/host_keys.h"
#include "db/route/reach.h"

namespace tazlo::db::route::commands {

Result<Json> trust_ssh_host_key(const lib::Args& args) {
    TAZLO_TRY(auto host, args.required<std::string>("host"));
    TAZLO_TRY(auto port, args.optional<std::uint16_t>("port"));
    // The fingerprint the interface showed: only that key is trusted.
    TAZLO_TRY(auto shown, args.optional<std::string>("fingerprint"));
    TAZLO_CHECK(trust_host_key(std::string(trim(host)), port.value_or(std::uint16_t(22)), shown));
    return Json(nullptr);
}

}  // namespace tazlo::db::route::commands
