#pragma once
// The CSV import wizard's delimited text, read in the core: the file read
// once as its encoding setting says, then cut into rows one at a time with
// the wizard's own rules (the quote is always the double quote, blank lines
// are dropped, each row knows the file line its record starts on).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace tazlo::copy {

// A regular file of at most the editor's limit (a FIFO or a device is
// refused without waiting). "ansi" decodes Windows-1252; "utf8" and
// "utf8bom" keep the bytes as they are, so bytes that are not UTF-8 reach
// the server, which refuses their rows, instead of being silently replaced;
// anything else reads UTF-8 when the bytes are, else Windows-1252. A UTF-8
// byte order mark goes.
Result<std::string> read_delimited_text(const std::string& path, const std::string& encoding);

class CsvRows {
public:
    // `delimiter` is one character (UTF-8); empty means a comma.
    CsvRows(std::string text, std::string_view delimiter);
    // The next row (its fields replace `row`'s) and the 1-based file line
    // its record starts on; false at the end.
    bool next(std::vector<std::string>& row, std::uint64_t& line);

private:
    std::string text_;
    std::string delimiter_;
    bool special_[256] = {};
    std::size_t at_ = 0;
    std::uint64_t line_ = 1;
};

}  // namespace tazlo::copy
