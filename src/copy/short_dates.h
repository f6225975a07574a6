#pragma once
// Timestamp columns written as dates alone when no value has a time of day
// (the interface's short dates), for exports streamed to a file.
#include <cstddef>
#include <map>
#include <string_view>
#include <vector>

#include "copy/copy.h"

namespace tazlo::copy {

// Writes all of `data` to `fd`; the message is the system's text.
Status write_all(int fd, std::string_view data);

// The text without a trailing time of day and zone ("2026-01-02 00:00:00+00" -> "2026-01-02").
std::string_view strip_time(std::string_view text);

// What the values of the watched columns (export positions) showed.
class ShortDates {
public:
    void watch(std::size_t k) { columns_[k]; }
    bool watching() const { return !columns_.empty(); }
    bool watches(std::size_t k) const { return columns_.count(k) > 0; }
    void see(std::size_t k, std::string_view value);
    // Per export position: a watched column with values, none with a time of day.
    std::vector<bool> dates_only(std::size_t width) const;

private:
    struct Column {
        bool any = false;
        bool timed = false;
    };
    std::map<std::size_t, Column> columns_;
};

// Copies the delimited text of `in_fd` to `out_fd` with the fields marked in
// `strip` written without their time; the first `skip_bytes` (mark, header)
// are copied as they are. Needs a quote character with doubled inner quotes.
Status rewrite_dates_only(int in_fd, int out_fd, const DelimitedFormat& format, const std::vector<bool>& strip,
                          std::size_t skip_bytes);

}  // namespace tazlo::copy
