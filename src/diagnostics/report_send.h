#pragma once
// Sending a problem report to the maker's report endpoint over HTTPS.
#include <string>

#include "lib/result.h"

namespace tazlo::diagnostics {

inline constexpr std::size_t kReportMaxChars = 200000;

struct ProblemReport {
    std::string description, kind, product = "postgresql", reply_to, report, version;
};

// Where the report goes: `site` is "host" or "host:port"; `ca_file`, when
// set, is the only trust anchor (tests), else the system store is used.
struct ReportTarget {
    std::string site;
    std::string ca_file;
};

// The body, keys sorted, `report` cut to its first 200,000 characters.
std::string report_body(const ProblemReport& r);

// Posts the report (description and report redacted first); the answer is
// the endpoint's reference text, a failure the text the dialog shows.
Result<std::string> send_problem_report(const ReportTarget& target, ProblemReport r);

// The first n characters (code points) of UTF-8 text.
std::string cut_chars(std::string_view text, std::size_t n);

}  // namespace tazlo::diagnostics
