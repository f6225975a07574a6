#pragma once
// The application log (tazlo.log with one rotation), the crash log offer
// (crash.log, crash.seen) and the diagnostics report.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.h"
#include "lib/paths.h"
#include "lib/result.h"

namespace tazlo::diagnostics {

inline constexpr std::uint64_t kRotateBytes = 1048576;

// The per-user local data folder (else the temporary folder) / "tazlo-community".
using lib::paths::log_dir;

// Appends "[time] LEVEL message\n" to dir/tazlo.log, rotating at 1 MiB.
Status append_log(const std::filesystem::path& dir, std::string_view level, std::string_view message);

// Logs on the side into log_dir(); failures are ignored.
void log(std::string_view level, std::string_view message);

// The last n lines of a file ("" when it cannot be read).
std::string tail(const std::filesystem::path& path, std::size_t n);

// Texts of an error and its causes joined with ": ", leaving out a text
// already contained in one kept before.
std::string error_chain(const std::vector<std::string>& chain);

// The explanation of a failed HTTPS request to `site`.
std::string unreachable(const std::vector<std::string>& chain, std::string_view site);

// Crash log offer.
std::string crash_report_pending();
Status crash_report_acknowledge();
// Parses the text of crash.seen; 0 when it is not a number.
std::uint64_t parse_seen_offset(std::string_view text);

Json diagnostics_report();

// Creates the folder with its parents, private to the user (0700).
using lib::paths::create_private_dir;

}  // namespace tazlo::diagnostics
