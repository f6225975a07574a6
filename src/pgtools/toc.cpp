// The table of contents pg_dump writes at the head of an archive (custom
// file, directory's toc.dat, tar's toc.dat member): the exact names behind
// a listing whose fields are joined by blanks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstring>
#include <unordered_map>

#include "connection/child/child.h"
#include "pgtools/pgtools.h"

namespace tazlo::pgtools {

namespace fs = std::filesystem;

namespace {

// Buffered reads of a regular file, never past its end.
class Reader {
public:
    // Takes ownership of fd and closes it in the destructor; size bounds how much is ever read
    // from it.
    explicit Reader(int fd, std::uint64_t size) : fd_(fd), left_(size) {}
    ~Reader() { ::close(fd_); }
    // A copy would close the same descriptor twice.
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Copies exactly n bytes, refilling the buffer as often as needed. On false the input ended
    // early, and out may be partly written.
    bool bytes(char* out, std::size_t n) {
        while (n) {
            if (pos_ == buf_.size()) {
                if (!fill()) return false;
            }
            std::size_t k = std::min(n, buf_.size() - pos_);
            std::memcpy(out, buf_.data() + pos_, k);
            pos_ += k, out += k, n -= k;
        }
        return true;
    }
    std::optional<unsigned char> byte() {
        char c;
        if (!bytes(&c, 1)) return std::nullopt;
        return static_cast<unsigned char>(c);
    }
    // Counts the buffered bytes as well as those still in the file. The parser checks lengths and
    // counts against it before it allocates.
    std::uint64_t remaining() const { return left_ + (buf_.size() - pos_); }
    // n counts from the current position, so what is already buffered is taken off first: with
    // 65024 bytes buffered and n = 100000, 34976 more may come from the file. If the buffer holds
    // n or more, no further read takes place.
    void limit(std::uint64_t n) { left_ = std::min(left_, n > buf_.size() - pos_ ? n - (buf_.size() - pos_) : 0); }

private:
    // Overwrites the buffer, so it may be called only when pos_ has reached its end.
    bool fill() {
        if (left_ == 0) return false;
        buf_.resize(std::min<std::uint64_t>(left_, 1 << 16));
        ssize_t got;
        do got = ::read(fd_, buf_.data(), buf_.size());
        while (got < 0 && errno == EINTR);
        // An error and an unexpected end, as when the file shrank after fstat, both count as the
        // end of input.
        if (got <= 0) return false;
        // A short read is normal; the buffer shrinks to what arrived so that its size always marks
        // the end of valid bytes.
        buf_.resize(static_cast<std::size_t>(got));
        left_ -= static_cast<std::uint64_t>(got);
        pos_ = 0;
        return true;
    }
    int fd_;
    std::uint64_t left_;
    std::string buf_;
    std::size_t pos_ = 0;
};

// A regular file opened without waiting on a FIFO or a device.
std::unique_ptr<Reader> open_regular(const fs::path& p) {
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat st {};
    // Checked on the open descriptor rather than the path, so the file tested is the one that is
    // read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<Reader>(fd, static_cast<std::uint64_t>(st.st_size));
}

struct Archive {
    // Borrowed: the Reader must outlive the Archive.
    Reader& in;
    unsigned version = 0;  // major * 10000 + minor * 100 + revision
    // These come from the header and must be set before read_int, which takes its width from
    // int_size.
    unsigned int_size = 0, off_size = 0, format = 0;

    // One sign byte, then int_size bytes with the lowest first. With int_size 4, the bytes 00 2C
    // 01 00 00 give 300 and 01 05 00 00 00 give -5.
    std::optional<long long> read_int() {
        auto sign = in.byte();
        if (!sign) return std::nullopt;
        unsigned long long v = 0;
        for (unsigned b = 0; b < int_size; ++b) {
            auto c = in.byte();
            if (!c) return std::nullopt;
            // Bytes past the eighth are read but not stored, since a shift of 64 or more is
            // undefined.
            if (b < 8) v |= static_cast<unsigned long long>(*c) << (8 * b);
        }
        // Clearing the top bit keeps the value within long long, so neither the conversion nor the
        // negation can overflow.
        long long n = static_cast<long long>(v & 0x7fffffffffffffffULL);
        return *sign ? -n : n;
    }
    // A string, or nothing for NULL; false when the archive ends or lies.
    bool read_str(std::optional<std::string>& out) {
        // The length comes first: negative means NULL and resets out, while 0 gives an empty
        // string, a difference the dependency loop in read_from relies on.
        auto n = read_int();
        if (!n) return false;
        if (*n < 0) {
            out.reset();
            return true;
        }
        // Checked before the allocation, so a damaged length cannot ask for more memory than the
        // archive has bytes left.
        if (static_cast<std::uint64_t>(*n) > in.remaining()) return false;
        std::string s(static_cast<std::size_t>(*n), '\0');
        if (!in.bytes(s.data(), s.size())) return false;
        out = std::move(s);
        return true;
    }
    // Reads and discards in pieces of up to 16 bytes: 20 bytes go as 16 and 4.
    bool skip(std::size_t n) {
        char c[16];
        while (n) {
            std::size_t k = std::min(n, sizeof c);
            if (!in.bytes(c, k)) return false;
            n -= k;
        }
        return true;
    }
};

// Same scale as Archive::version with revision 0: v(1, 14) is 11400.
constexpr unsigned v(unsigned major, unsigned minor) { return major * 10000 + minor * 100; }

// The archive formats' codes in the header.
constexpr unsigned kCustom = 1, kTar = 3, kDirectory = 5;

// The fields carry no markers, so each one must be read in its exact order and width even when its
// value is dropped; one read too many or too few would shift all that follows.
Result<std::vector<TocEntry>> read_from(Reader& in) {
    char magic[5];
    if (!in.bytes(magic, 5) || std::memcmp(magic, "PGDMP", 5) != 0) return fail("not an archive");
    Archive a{in};
    // The initialisers of one declaration run from left to right, which matches the order of the
    // bytes in the header.
    auto major = in.byte(), minor = in.byte(), rev = in.byte(), isz = in.byte(), osz = in.byte(), fmt = in.byte();
    if (!major || !minor || !rev || !isz || !osz || !fmt) return fail("short header");
    a.version = *major * 10000 + *minor * 100 + *rev;
    a.int_size = *isz, a.off_size = *osz, a.format = *fmt;
    // Versions written by pg_dump 11 and later; others are read by the listing alone.
    if (a.version < v(1, 12) || a.version >= v(1, 17) || a.int_size < 1 || a.int_size > 8 || a.off_size > 16)
        return fail("archive version not read");
    if (a.format != kCustom && a.format != kTar && a.format != kDirectory) return fail("unknown format");
    // The compression field is a single byte from 1.15 on and an integer before that.
    if (a.version >= v(1, 15)) {
        if (!in.byte()) return fail("short header");
    } else if (!a.read_int()) {
        return fail("short header");
    }
    // Seven integers and three strings are passed over only to reach the entry count.
    for (int i = 0; i < 7; ++i)
        if (!a.read_int()) return fail("short header");
    std::optional<std::string> ignored;
    for (int i = 0; i < 3; ++i)
        if (!a.read_str(ignored)) return fail("short header");
    auto count = a.read_int();
    // An entry takes more than one byte, so a count above the bytes left cannot be true.
    if (!count || *count < 0 || static_cast<std::uint64_t>(*count) > in.remaining()) return fail("bad count");
    std::vector<TocEntry> out;
    for (long long i = 0; i < *count; ++i) {
        TocEntry e;
        auto id = a.read_int();
        if (!id || !a.read_int()) return fail("short entry");
        e.id = std::to_string(*id);
        std::optional<std::string> tableoid, oid, tag, desc, ns, tablespace, am, owner, with_oids;
        // The && chain keeps the reading order and stops at the first failure, leaving ok false
        // for the check further down.
        bool ok = a.read_str(tableoid) && a.read_str(oid) && a.read_str(tag) && a.read_str(desc) && a.read_int() &&
                  a.read_str(ignored) && a.read_str(ignored) && a.read_str(ignored) && a.read_str(ns) &&
                  a.read_str(tablespace);
        // Present only from 1.14 on, as is the integer below from 1.16 on; reading either in an
        // older archive would consume part of the owner.
        if (ok && a.version >= v(1, 14)) ok = a.read_str(am);
        if (ok && a.version >= v(1, 16)) ok = a.read_int().has_value();
        ok = ok && a.read_str(owner) && a.read_str(with_oids);
        // The dependencies are a list of strings closed by a NULL: "12", "15", NULL takes three
        // reads. A failed read ends the loop too, through ok.
        for (std::optional<std::string> dep; ok;) {
            ok = a.read_str(dep);
            if (!dep) break;
        }
        // Custom archives store 1 + off_size raw bytes here, 9 when off_size is 8; the other two
        // formats store a string.
        if (ok) ok = a.format == kCustom ? a.skip(1 + a.off_size) : a.read_str(ignored);
        if (!ok) return fail("short entry");
        // NULL ids become "0" and other NULL fields become empty, the form apply_toc needs to
        // rebuild the listed line.
        e.tableoid = tableoid.value_or("0");
        e.oid = oid.value_or("0");
        e.desc = desc.value_or("");
        e.schema = ns.value_or("");
        e.tag = tag.value_or("");
        e.owner = owner.value_or("");
        out.push_back(std::move(e));
    }
    return out;
}

// The listing writes a field with its line breaks as blanks.
std::string as_listed(std::string s, bool hyphen) {
    // Only an empty schema is listed as a hyphen; the callers pass false for tag and owner, which
    // stay empty.
    if (s.empty() && hyphen) return "-";
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

// The size of a tar member's header field, read as octal.
std::optional<std::uint64_t> octal(const char* field, std::size_t n) {
    // Stops at a NUL, a blank or the end of the field: "00000001750" gives 1000. A field without
    // digits gives nothing rather than 0.
    std::uint64_t v = 0;
    bool any = false;
    for (std::size_t i = 0; i < n && field[i] && field[i] != ' '; ++i) {
        if (field[i] < '0' || field[i] > '7') return std::nullopt;
        v = v * 8 + static_cast<unsigned>(field[i] - '0');
        any = true;
    }
    if (!any) return std::nullopt;
    return v;
}

}  // namespace

// A directory is read through its toc.dat; for a file the first bytes decide between a custom
// archive and a tar.
Result<std::vector<TocEntry>> read_toc(const fs::path& archive) {
    std::error_code ec;
    // With ec the test does not throw; a path that cannot be examined counts as no directory and
    // fails in open_regular instead.
    if (fs::is_directory(archive, ec)) {
        auto in = open_regular(archive / "toc.dat");
        if (!in) return fail("no toc.dat");
        return read_from(*in);
    }
    auto in = open_regular(archive);
    if (!in) return fail("not a regular file");
    char head[512];
    if (!in->bytes(head, 5)) return fail("short file");
    // read_from checks these five bytes itself and a Reader cannot go back, so the file is opened
    // afresh.
    if (std::memcmp(head, "PGDMP", 5) == 0) {
        in = open_regular(archive);
        if (!in) return fail("not a regular file");
        return read_from(*in);
    }
    // tar: pg_dump writes toc.dat as the first member.
    if (!in->bytes(head + 5, sizeof head - 5)) return fail("short file");
    if (std::strncmp(head, "toc.dat", 100) != 0) return fail("not an archive");
    // In a tar header the size field starts at byte 124 and is 12 bytes long.
    auto size = octal(head + 124, 12);
    if (!size) return fail("not an archive");
    // The 512-byte header is consumed, so the Reader stands at the member's first byte; the limit
    // makes remaining() reflect this member, not the whole tar.
    in->limit(*size);
    return read_from(*in);
}

// Replaces the names split from a listing line with the exact ones. "public my table bob" can be
// split in several ways, the archive's separate fields cannot. An item without a certain match
// keeps what it has.
void apply_toc(std::vector<ArchiveItem>& items, const std::vector<TocEntry>& toc) {
    std::unordered_map<std::string, const TocEntry*> by_id;
    // The map points into toc, which must stay unchanged meanwhile; of two entries with one id the
    // first is kept.
    for (const auto& e : toc) by_id.emplace(e.id, &e);
    for (auto& item : items) {
        auto found = by_id.find(item.id);
        if (found == by_id.end() || item.kind != found->second->desc) continue;
        const TocEntry& e = *found->second;
        // Taken only when the line is exactly what pg_restore printed for it.
        const std::string expected =
            fmt::format("{} {} {} {} {} {}", e.tableoid, e.oid, e.desc, as_listed(e.schema, true), as_listed(e.tag, false),
                        as_listed(e.owner, false));
        std::string_view rest(item.line);
        // "215; 1259 16385 TABLE public t bob" is cut after the semicolon. Without one, npos + 1
        // wraps to 0 and nothing is removed.
        rest.remove_prefix(std::min(rest.size(), rest.find(';') + 1));
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
        if (rest != expected) continue;
        // Here an empty schema stays empty: the hyphen belongs only to the printed line.
        item.schema = as_listed(e.schema, false);
        item.name = as_listed(e.tag, false);
        item.owner = as_listed(e.owner, false);
    }
}

}  // namespace tazlo::pgtools
