/*
 * Reads the link Linux keeps to the running executable; a failed read becomes a failure, not an
 * exception.
 */
#include "mcp/commands.h"

#include <filesystem>
#include <system_error>

namespace tazlo::mcp {

Result<Json> mcp_command(const lib::Args&) {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(ec.message());
    return Json(path.string());
}

}  // namespace tazlo::mcp
