#include "db/route/commands.h"

#include <fmt/format.h>

#include "db/route/host_keys.h"
#include "db/route/reach.h"

namespace tazlo::db::route::commands {

Result<Json> trust_ssh_host_key(const lib::Args& args) {
    TAZLO_TRY(auto host, args.required<std::string>("host"));
    TAZLO_TRY(auto raw, args.optional<Json>("port"));
    if (raw && raw->is_number_integer() &&
        (raw->is_number_unsigned() ? raw->get<std::uint64_t>() > 65535 : raw->get<std::int64_t>() < 0))
        return args.invalid("port", fmt::format("invalid value: integer `{}`, expected u16", raw->dump()));
    TAZLO_TRY(auto port, args.optional<std::uint64_t>("port"));
    // The fingerprint the interface showed: only that key is trusted.
    TAZLO_TRY(auto shown, args.optional<std::string>("fingerprint"));
    TAZLO_CHECK(trust_host_key(std::string(trim(host)), port ? std::uint16_t(*port) : std::uint16_t(22), shown));
    return Json(nullptr);
}

}  // namespace tazlo::db::route::commands
