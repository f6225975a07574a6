// Short dates in a streamed export: a timestamp column in which no value has
// a time of day is written as dates alone. Whether that is so is known only
// after the last row, so such a file is rewritten once at the end.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "copy/copy.h"
#include "copy/short_dates.h"

namespace tazlo::copy {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }
bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Whether s[p..] is a time of day with its zone and nothing after it.
bool time_suffix_at(std::string_view s, std::size_t p) {
    const std::size_t n = s.size();
    std::size_t i = p;
    if (i >= n || (s[i] != ' ' && s[i] != 'T')) return false;
    while (i < n && (s[i] == ' ' || s[i] == 'T')) ++i;
    std::size_t d = 0;
    while (i < n && d < 2 && digit(s[i])) ++i, ++d;
    // One or two hour digits, then a colon and two minute digits. The length test comes first so
    // the reads up to s[i + 2] stay inside the text.
    if (d == 0 || i + 3 > n || s[i] != ':' || !digit(s[i + 1]) || !digit(s[i + 2])) return false;
    i += 3;
    if (i + 3 <= n && s[i] == ':' && digit(s[i + 1]) && digit(s[i + 2])) {
        i += 3;
        if (i + 1 < n && s[i] == '.' && digit(s[i + 1])) {
            ++i;
            while (i < n && digit(s[i])) ++i;
        }
    }
    // k looks past spaces while i stays put until a marker matches, so trailing spaces alone leave
    // i short of n and the text is refused.
    std::size_t k = i;
    while (k < n && space(s[k])) ++k;
    if (k < n && (s[k] == 'A' || s[k] == 'a' || s[k] == 'P' || s[k] == 'p')) {
        std::size_t m = k + 1;
        if (m < n && s[m] == '.') ++m;
        if (m < n && (s[m] == 'M' || s[m] == 'm')) {
            ++m;
            if (m < n && s[m] == '.') ++m;
            i = m;
        }
    }
    k = i;
    while (k < n && space(s[k])) ++k;
    if (k < n && (s[k] == '+' || s[k] == '-') && k + 2 < n && digit(s[k + 1]) && digit(s[k + 2])) {
        std::size_t m = k + 3;
        // The minutes of an offset may follow with or without a colon: +05, +0530 and +05:30 all
        // end at n. For "+05:" m stays on the colon, so the final test fails.
        std::size_t c = m < n && s[m] == ':' ? m + 1 : m;
        if (c + 1 < n && digit(s[c]) && digit(s[c + 1])) m = c + 2;
        i = m;
    } else if (k < n && s[k] == 'Z') {
        i = k + 1;
    } else if (k < n && letter(s[k])) {
        std::size_t m = k + 1;
        while (m < n && (letter(s[m]) || s[m] == '_' || s[m] == '/')) ++m;
        i = m;
    }
    return i == n;
}

}  // namespace

Status write_all(int fd, std::string_view data) {
    // write may take only part of the data, so the loop goes on with the rest, and a call
    // interrupted by a signal is repeated.
    while (!data.empty()) {
        const ssize_t w = ::write(fd, data.data(), data.size());
        if (w < 0) {
            if (errno == EINTR) continue;
            return fail(std::strerror(errno));
        }
        data.remove_prefix(std::size_t(w));
    }
    return {};
}

// Cuts at the first space or T from which the whole rest reads as a time: "2024-01-05 00:00:00+02"
// matches at 10 and gives "2024-01-05". Text without such an ending comes back whole. The result
// is a view into the argument.
std::string_view strip_time(std::string_view text) {
    for (std::size_t p = 0; p < text.size(); ++p)
        if ((text[p] == ' ' || text[p] == 'T') && time_suffix_at(text, p)) return text.substr(0, p);
    return text;
}

void ShortDates::see(std::size_t k, std::string_view value) {
    // The values that have an ISO form: "YYYY-MM-DD HH:MM:SS[.f][zone]".
    if (value.size() <= 18 || value[10] != ' ') return;
    Column& c = columns_[k];
    c.any = true;
    // One value with a time settles the column, so later values need no look.
    if (c.timed) return;
    // The digit pairs at 11, 14 and 17 are hours, minutes and seconds; the length test above keeps
    // index 18 in range. The zone isn't looked at, so midnight with +02 still counts as a date
    // alone.
    const auto two = [&](std::size_t at) { return value[at] != '0' || value[at + 1] != '0'; };
    bool timed = two(11) || two(14) || two(17);
    // A fraction counts as well: 00:00:00.000 is no time of day, 00:00:00.001 is.
    if (!timed && value.size() > 19 && value[19] == '.')
        for (std::size_t i = 20; i < value.size() && digit(value[i]); ++i)
            if (value[i] != '0') timed = true;
    c.timed = timed;
}

// A column in which no value had the ISO form stays false and is left as written. Column numbers
// given to see must be below width, since out[k] is not checked.
std::vector<bool> ShortDates::dates_only(std::size_t width) const {
    std::vector<bool> out(width, false);
    for (const auto& [k, c] : columns_) out[k] = c.any && !c.timed;
    return out;
}

// Parses the file with the format it was written in, so f must be that same format. The first
// skip_bytes bytes are copied unparsed, and the first field after them counts as column 0.
Status rewrite_dates_only(int in_fd, int out_fd, const DelimitedFormat& f, const std::vector<bool>& strip,
                          std::size_t skip_bytes) {
    struct stat st {};
    if (::fstat(in_fd, &st) != 0) return fail(std::strerror(errno));
    const std::size_t size = std::size_t(st.st_size);
    std::string out;
    auto flush = [&]() -> Status {
        TAZLO_CHECK(write_all(out_fd, out));
        out.clear();
        return {};
    };
    // mmap refuses a length of zero, so an empty file ends here with nothing written.
    if (size == 0) return {};
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, in_fd, 0);
    if (map == MAP_FAILED) return fail(std::strerror(errno));
    struct Unmap {
        void* p;
        std::size_t n;
        ~Unmap() { ::munmap(p, n); }
    } unmap{map, size};
    const std::string_view text(static_cast<const char*>(map), size);
    const std::string_view q = f.quote, d = f.delimiter, t = f.line_terminator;
    out.append(text.substr(0, skip_bytes));
    std::size_t i = skip_bytes, field = 0;
    const DelimitedText writer(f);
    while (i < size) {
        // One field: quoted (inner quotes doubled) or up to the next delimiter or line end.
        std::string value;
        // start keeps the field's raw beginning, quotes included, so a field that isn't cut is
        // copied byte for byte.
        std::size_t start = i;
        bool quoted = false;
        if (text.substr(i, q.size()) == q) {
            quoted = true;
            i += q.size();
            for (;;) {
                const std::size_t at = text.find(q, i);
                if (at == std::string_view::npos) return fail("the written file could not be read back");
                value.append(text.substr(i, at - i));
                i = at + q.size();
                // A second quote right after the first is an escaped one: "a""b" gives a"b.
                // Otherwise the field is closed and i stands just behind it.
                if (text.substr(i, q.size()) != q) break;
                value.append(q);
                i += q.size();
            }
        } else {
            std::size_t end = i;
            while (end < size && text.substr(end, d.size()) != d && text.substr(end, t.size()) != t) ++end;
            value.assign(text.substr(i, end - i));
            i = end;
        }
        const bool cut = field < strip.size() && strip[field];
        // NULL stays the NULL text; an empty text stays quoted.
        if (cut && (quoted || value != f.null_text)) writer.field(out, strip_time(value), f.keep_empty && quoted && value.empty());
        else out.append(text.substr(start, i - start));
        if (text.substr(i, d.size()) == d) {
            out.append(d);
            i += d.size();
            ++field;
        } else if (text.substr(i, t.size()) == t) {
            out.append(t);
            i += t.size();
            field = 0;
        } else if (i < size) {
            // After a field only a delimiter, a line end or the end of the file may follow; other
            // text, such as letters after a closing quote, stops the rewrite.
            return fail("the written file could not be read back");
        }
        // Output is gathered to about 1 MiB per write, so memory stays small for large files. The
        // last part goes out after the loop.
        if (out.size() >= (1u << 20)) TAZLO_CHECK(flush());
    }
    return flush();
}

}  // namespace tazlo::copy
