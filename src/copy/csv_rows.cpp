/*
 * Turns a delimited text file into rows of strings. read_delimited_text settles the encoding and
 * returns the whole file as one string; a CsvRows takes such a string over and hands out one
 * record for each next() call until that returns false. The read position and the line counter
 * stay in the object between calls, so the text is passed over once, front to back.
 */
#include "copy/csv_rows.h"

#include <cstring>

#include "lib/utf8.h"
#include "worksheet/files/source.h"

namespace tazlo::copy {

namespace {
constexpr std::string_view kMark = "\xEF\xBB\xBF";
}

Result<std::string> read_delimited_text(const std::string& path, const std::string& encoding) {
    auto read = worksheet::files::read_bytes(path, worksheet::files::kSourceFileLimit);
    if (!read) return fail("Could not open " + path + ": " + read.message());
    std::string bytes = std::move(read).value();
    // An unrecognised setting is settled by the bytes: "caf\xE9" is not valid UTF-8 and has no
    // mark, so it reads as Windows-1252. A leading mark settles for UTF-8 even when later bytes
    // are broken.
    const bool ansi = encoding == "ansi" ||
                      (encoding != "utf8" && encoding != "utf8bom" &&
                       std::string_view(bytes).substr(0, 3) != kMark && !lib::is_utf8(bytes));
    if (ansi) return worksheet::files::decode_windows1252(bytes);
    if (std::string_view(bytes).substr(0, 3) == kMark) bytes.erase(0, 3);
    return bytes;
}

CsvRows::CsvRows(std::string text, std::string_view delimiter) : text_(std::move(text)), delimiter_(delimiter) {
    if (delimiter_.empty()) delimiter_ = ",";
    if (std::string_view(text_).substr(0, 3) == kMark) at_ = 3;
    for (unsigned char c : {'"', '\r', '\n'}) special_[c] = true;
    // Only the delimiter's first byte is flagged; next() compares the remaining bytes once the
    // scan stops there.
    special_[static_cast<unsigned char>(delimiter_[0])] = true;
}

bool CsvRows::next(std::vector<std::string>& row, std::uint64_t& line) {
    const char* s = text_.data();
    const std::size_t n = text_.size();
    const std::size_t dn = delimiter_.size();
    std::size_t fields = 0;  // the fields of `row` in use; the last is being filled
    auto slot = [&]() -> std::string& {
        if (fields == row.size()) row.emplace_back();
        else row[fields].clear();
        return row[fields++];
    };
    // A pointer, taken again with each slot() call, because emplace_back may move the strings of
    // `row`.
    std::string* field = &slot();
    std::uint64_t start = line_;
    bool quoted = false;
    // A row of one empty field is a blank line: dropped, and the next one read.
    auto ended = [&]() -> bool {
        // Drops fields left over from a longer previous row.
        row.resize(fields);
        if (fields == 1 && row[0].empty()) {
            fields = 0;
            field = &slot();
            start = line_;
            return false;
        }
        line = start;
        return true;
    };
    while (at_ < n) {
        if (quoted) {
            const char* q = static_cast<const char*>(std::memchr(s + at_, '"', n - at_));
            const std::size_t end = q ? std::size_t(q - s) : n;
            for (std::size_t i = at_; i < end; ++i) {
                if (s[i] == '\n') ++line_;
                // a CR LF pair inside quotes reads as LF, as the editor's reading gives it
                if (s[i] == '\r' && i + 1 < n && s[i + 1] == '\n') continue;
                field->push_back(s[i]);
            }
            at_ = end;
            if (at_ >= n) break;
            // A doubled quote stands for one and the field stays quoted, so "a""b" reads as a"b.
            if (at_ + 1 < n && s[at_ + 1] == '"') {
                field->push_back('"');
                at_ += 2;
            } else {
                quoted = false;
                ++at_;
            }
            continue;
        }
        std::size_t run = at_;
        while (run < n && !special_[static_cast<unsigned char>(s[run])]) ++run;
        field->append(s + at_, run - at_);
        at_ = run;
        if (at_ >= n) break;
        const char c = s[at_];
        if (c == '"') {
            quoted = true;
            ++at_;
        } else if (at_ + dn <= n && std::memcmp(s + at_, delimiter_.data(), dn) == 0) {
            at_ += dn;
            field = &slot();
        } else if (c == '\r') {
            ++at_;  // dropped outside quotes
        } else if (c == '\n') {
            ++at_;
            ++line_;
            if (ended()) return true;
        } else {
            field->push_back(c);  // the first byte of a character like the delimiter's
            ++at_;
        }
    }
    // The last record may lack a line break. "a," still gives two fields, the second empty, while
    // a lone empty field is no row.
    if (!field->empty() || fields > 1) {
        row.resize(fields);
        line = start;
        return true;
    }
    return false;
}

}  // namespace tazlo::copy
