// The import job: several files into tables in one transaction.
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>

#include <fmt/format.h>

#include "copy/copy.h"
#include "copy/session.h"
#include "db/sql/sql.h"
#include "lib/paths.h"

namespace tazlo::copy {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChunk = 262144;
constexpr std::size_t kHeaderBuffer = 8192;
constexpr auto kEventGap = std::chrono::milliseconds(250);
// Added to errors that occur while the transaction is open, after rollback() has been called.
constexpr const char* kRolledBack = "\n\nNothing was imported: the transaction was rolled back.";

// `item` points into the request's own list, so the request must outlive the plan. `size` is the
// file's length at planning time and serves the progress total and the byte count of the outcome.
struct PlanEntry {
    const ImportItem* item;
    std::string statement;
    std::uint64_t size = 0;
};

// Closes the descriptor on every return path, early failures included.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// PostgreSQL's encoding names (as it compares them: case and punctuation
// ignored) for the converter's.
std::string converter_name(std::string_view pg) {
    // Only letters and digits are kept, in lower case, so "ISO_8859-1" and "iso-8859-1" both
    // become "iso88591".
    std::string key;
    for (char c : pg)
        if (std::isalnum(static_cast<unsigned char>(c))) key += char(std::tolower(static_cast<unsigned char>(c)));
    // From LATIN5 on, PostgreSQL's LATIN numbers part from the ISO 8859 part numbers: latin5 is
    // part 9 and latin10 is part 16. They are therefore listed one by one and not computed.
    static const std::pair<const char*, const char*> kNames[] = {
        {"utf8", "UTF-8"},          {"unicode", "UTF-8"},       {"sqlascii", "UTF-8"},
        {"latin1", "ISO-8859-1"},   {"latin2", "ISO-8859-2"},   {"latin3", "ISO-8859-3"},
        {"latin4", "ISO-8859-4"},   {"latin5", "ISO-8859-9"},   {"latin6", "ISO-8859-10"},
        {"latin7", "ISO-8859-13"},  {"latin8", "ISO-8859-14"},  {"latin9", "ISO-8859-15"},
        {"latin10", "ISO-8859-16"}, {"iso88591", "ISO-8859-1"}, {"iso88592", "ISO-8859-2"},
        {"iso88593", "ISO-8859-3"}, {"iso88594", "ISO-8859-4"}, {"iso88599", "ISO-8859-9"},
        {"iso885910", "ISO-8859-10"}, {"iso885913", "ISO-8859-13"}, {"iso885914", "ISO-8859-14"},
        {"iso885915", "ISO-8859-15"}, {"iso885916", "ISO-8859-16"}, {"iso88595", "ISO-8859-5"},
        {"iso88596", "ISO-8859-6"}, {"iso88597", "ISO-8859-7"}, {"iso88598", "ISO-8859-8"},
        {"win866", "CP866"},        {"win874", "CP874"},        {"win1250", "CP1250"},
        {"win1251", "CP1251"},      {"win1252", "CP1252"},      {"win1253", "CP1253"},
        {"win1254", "CP1254"},      {"win1255", "CP1255"},      {"win1256", "CP1256"},
        {"win1257", "CP1257"},      {"win1258", "CP1258"},      {"koi8r", "KOI8-R"},
        {"koi8", "KOI8-R"},         {"koi8u", "KOI8-U"},        {"eucjp", "EUC-JP"},
        {"euccn", "EUC-CN"},        {"euckr", "EUC-KR"},        {"euctw", "EUC-TW"},
        {"eucjis2004", "EUC-JISX0213"}, {"sjis", "SHIFT_JIS"},  {"shiftjis", "SHIFT_JIS"},
        {"shiftjis2004", "SHIFT_JISX0213"}, {"big5", "BIG5"},   {"gbk", "GBK"},
        {"gb18030", "GB18030"},     {"uhc", "CP949"},           {"johab", "JOHAB"},
    };
    for (const auto& [k, v] : kNames)
        if (key == k) return v;
    // "windows" has to be tried before "win", or "windows1252" would turn into "CPdows1252"
    // instead of "CP1252". A bare prefix with nothing after it is passed over.
    for (const char* prefix : {"windows", "win", "cp"})
        if (key.rfind(prefix, 0) == 0 && key.size() > std::strlen(prefix)) return "CP" + key.substr(std::strlen(prefix));
    // An unknown name is passed on as written; if the converter does not know it either, the
    // conversion fails and header_line_names reports that.
    return std::string(pg);
}

bool is_utf8_name(const std::string& name) { return name == "UTF-8"; }

}  // namespace

// Reads just far enough to have the first line, decodes it to UTF-8, trims it and splits it by the
// format's delimiter and quote. The raw fields go through header_names, whose result is returned.
Result<std::vector<std::string>> header_line_names(const std::string& path, const CopyFormat& format) {
    auto sys = [&](const std::string& text) { return fail(fmt::format("{}: {}", path, text)); };
    if (lib::paths::has_nul(path)) return sys(lib::paths::kNulInPath);
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) return sys(std::strerror(errno));
    std::string line;
    char buf[kHeaderBuffer];
    for (bool found = false; !found;) {
        ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return sys(std::strerror(errno));
        }
        // A file without any line feed is taken whole as the header line.
        if (n == 0) break;
        const char* lf = static_cast<const char*>(std::memchr(buf, '\n', std::size_t(n)));
        // The line feed itself is included: at offset 11, 12 bytes are taken. It is trimmed off
        // again after decoding.
        std::size_t take = lf ? std::size_t(lf - buf) + 1 : std::size_t(n);
        line.append(buf, take);
        found = lf != nullptr;
    }
    // Decoded from the file's encoding when one is named, else UTF-8.
    std::string conv = format.encoding.empty() ? "UTF-8" : converter_name(format.encoding);
    std::string text;
    if (is_utf8_name(conv)) {
        // The length is passed explicitly, so a NUL byte in the line makes it invalid instead of
        // ending the check early.
        if (!g_utf8_validate(line.data(), gssize(line.size()), nullptr))
            return sys("stream did not contain valid UTF-8");
        text = line;
    } else {
        GError* err = nullptr;
        gsize written = 0;
        // The result belongs to this function and is freed with g_free once copied. `written`
        // gives its length, so the copy does not depend on a terminator.
        gchar* out = g_convert(line.data(), gssize(line.size()), "UTF-8", conv.c_str(), nullptr, &written, &err);
        if (!out) {
            std::string why = err ? err->message : "conversion failed";
            if (err) g_error_free(err);
            return sys(fmt::format("the header line cannot be read as {}: {}", format.encoding, why));
        }
        text.assign(out, written);
        g_free(out);
    }

    // Split by characters and not by bytes, so a delimiter or quote outside ASCII is compared as
    // one unit.
    std::u32string chars = db::sql::to_chars(text);
    std::size_t a = 0, b = chars.size();
    while (a < b && chars[a] == U'\uFEFF') ++a;
    while (b > a && (chars[b - 1] == U'\r' || chars[b - 1] == U'\n')) --b;

    const char32_t quote = format.quote.empty() ? U'"' : db::sql::to_chars(format.quote)[0];
    char32_t delim = U',';
    // The setting may spell a tab as the two characters backslash and t; otherwise the first
    // character of the setting counts.
    if (format.delimiter == "\\t") delim = U'\t';
    else if (!format.delimiter.empty()) delim = db::sql::to_chars(format.delimiter)[0];

    std::vector<std::string> fields;
    std::u32string field;
    bool quoted = false;
    for (std::size_t i = a; i < b; ++i) {
        char32_t c = chars[i];
        if (quoted) {
            if (c == quote) {
                // Two quotes in a row inside quotes stand for one, and the extra ++i skips the
                // second. The line "a ""b""",c gives the fields a "b" and c.
                if (i + 1 < b && chars[i + 1] == quote) {
                    field += quote;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == delim) {
            fields.push_back(db::sql::to_utf8(field));
            field.clear();
        } else if (c == quote) {
            quoted = true;
        } else {
            field += c;
        }
    }
    // The last field has no delimiter after it, so it is added here; an empty line therefore
    // yields one empty field.
    fields.push_back(db::sql::to_utf8(field));
    return header_names(std::move(fields));
}

// Sends one file through COPY FROM STDIN and ends in a failure, Stopped, or Done with the row
// count. It neither begins nor ends the transaction; copy_import does both.
Result<StreamEnd> import_one_here(db::conn::DbConn& session, const std::string& statement, const fs::path& path,
                                  std::uint64_t size, const Job& job, const EventSink& events) {
    const std::string shown = path.string();
    auto sys = [&](int e) { return fail(fmt::format("{}: {}", shown, std::strerror(e))); };
    // Opened before the COPY starts, so a file that cannot be read never puts the session into
    // copy mode.
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) return sys(errno);
    return db::conn::outside_runtime([&]() -> Result<StreamEnd> {
        auto writer = session.copy_in(statement, job.flag());
        if (!writer) return fail(db::conn::describe_error(writer.error()));
        if (!writer.value()) return StreamEnd{Stopped{}};
        std::vector<char> buf(kChunk);
        std::uint64_t count = 0;
        bool first = true;
        auto timer = std::chrono::steady_clock::now();
        while (!job.cancelled()) {
            ssize_t n = ::read(f.fd, buf.data(), buf.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return sys(errno);
            }
            if (n == 0) {
                // Rows count only once finish() has succeeded: the server can still refuse the
                // data at this point, and a stop can still arrive, which shows as an empty value.
                auto rows = writer.value()->finish();
                if (!rows) return fail(db::conn::describe_error(rows.error()));
                if (!rows.value()) return StreamEnd{Stopped{}};
                // The last timed event may lie up to a quarter of a second back, so this one
                // brings the progress to its full total.
                events(BytesEvent{.done = size, .total = size});
                return StreamEnd{Done{*rows.value()}};
            }
            const char* data = buf.data();
            std::size_t len = std::size_t(n);
            // The mark is dropped from the first chunk alone; sent along, it would become part of
            // the first value or column name. Later chunks may hold the same three bytes as data.
            if (first && len >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
                data += 3;
                len -= 3;
            }
            first = false;
            auto sent = writer.value()->write(data, len);
            if (!sent) {
                // A failed write often says only that the copy broke off, so finish() is asked
                // first for the server's own reason. The write's error is reported when finish()
                // has none to give.
                auto reason = writer.value()->finish();
                if (!reason) return fail(db::conn::describe_error(reason.error()));
                if (!reason.value()) return StreamEnd{Stopped{}};
                return fail(db::conn::describe_error(sent.error()));
            }
            if (!sent.value()) break;  // stopped while the server took nothing
            // Counts the bytes read, not those sent, to stay in step with the file size: a first
            // chunk of 262144 bytes with a mark sends 262141 but counts in full.
            count += std::uint64_t(n);
            auto now = std::chrono::steady_clock::now();
            if (now - timer >= kEventGap) {
                events(BytesEvent{.done = count, .total = size});
                timer = now;
            }
        }
        writer.value().reset();  // the server is told the copy failed
        return StreamEnd{Stopped{}};
    });
}

// Plans every file before connecting, then loads them in order inside one transaction, so either
// all files go in or none does. Failures and stops during the loop roll back before returning.
Result<CopyOutcome> copy_import(const connection::model::Connection& profile, const ImportRequest& request,
                                const EventSink& events) {
    if (request.items.empty()) return fail("Choose at least one file.");
    std::vector<PlanEntry> plan;
    for (const auto& item : request.items) {
        // Columns named in the item win. The header line is read only for csv with a header and
        // with columns_from_header set; otherwise an empty list goes to import_sql as it is.
        std::vector<std::string> columns = item.columns;
        if (columns.empty() && request.columns_from_header && request.format.header &&
            request.format.format == "csv") {
            TAZLO_TRY(columns, header_line_names(item.path, request.format));
        }
        for (const auto& c : columns)
            if (c.empty()) return fail(fmt::format("{}: the header has an empty column name.", item.path));
        if (lib::paths::has_nul(item.path)) return fail(fmt::format("{}: {}", item.path, lib::paths::kNulInPath));
        struct stat st {};
        if (::stat(item.path.c_str(), &st) != 0) return fail(fmt::format("{}: {}", item.path, std::strerror(errno)));
        TAZLO_TRY(auto statement, import_sql(item.table, columns, request.format));
        // `item` is a reference into request.items and not a loop copy, so its address stays valid
        // after the loop.
        plan.push_back(PlanEntry{&item, std::move(statement), std::uint64_t(st.st_size)});
    }

    Job job = Job::start(request.job_id);
    TAZLO_TRY(auto session, open_job_session(profile));
    TAZLO_CHECK(session->batch("BEGIN"));
    // Kept in step with the server: set once BEGIN has succeeded, cleared after a rollback or a
    // successful COMMIT.
    session->transaction_open = true;
    // The result of ROLLBACK is ignored so that callers report the error that led here and not a
    // second one from a broken connection.
    auto rollback = [&] {
        (void)session->batch("ROLLBACK");
        session->transaction_open = false;
    };

    CopyOutcome outcome;
    std::set<std::pair<std::string, std::string>> emptied;
    const std::uint64_t n = plan.size();
    for (std::uint64_t i = 1; i <= n; ++i) {
        const PlanEntry& e = plan[i - 1];
        const ImportItem& item = *e.item;
        const std::string label = fmt::format("{}.{}", item.table.schema, item.table.name);
        events(TableEvent{.index = i, .count = n, .schema = item.table.schema, .name = item.table.name,
                          .file = item.path});
        // emplace() reports true only the first time a table is seen. When two files go into one
        // table, the second must not truncate it again, or the rows of the first would be lost.
        if (request.truncate && emptied.emplace(item.table.schema, item.table.name).second) {
            // PostgreSQL's TRUNCATE is transactional, so a later rollback brings the old rows
            // back.
            auto t = session->batch("TRUNCATE " + table_sql(item.table));
            if (!t) {
                rollback();
                return fail(fmt::format("{}: {}{}", label, t.message(), kRolledBack));
            }
        }
        auto end = import_one_here(*session, e.statement, item.path, e.size, job, events);
        if (!end) {
            rollback();
            return fail(fmt::format("{} from {}:\n{}{}", label, item.path, end.message(), kRolledBack));
        }
        if (std::holds_alternative<Stopped>(*end)) {
            rollback();
            events(LogEvent{.lines = {"Stopped: nothing was imported (the transaction was rolled back)."}});
            // `tables` tells how many files had gone through before the stop, while `rows` returns
            // to 0 because the rollback undid them: a stop in the third file gives 2 and 0.
            outcome.tables = i - 1;
            outcome.rows = 0;
            outcome.cancelled = true;
            return outcome;
        }
        const std::uint64_t r = std::get<Done>(*end).count;
        outcome.bytes += e.size;
        outcome.rows += r;
        events(LogEvent{.lines = {fmt::format("{}: {} rows from {}", label, r, item.path)}});
    }
    // Reached only when every file has gone in, so this one COMMIT keeps them all together.
    TAZLO_CHECK(session->batch("COMMIT"));
    session->transaction_open = false;
    outcome.tables = n;
    return outcome;
}

}  // namespace tazlo::copy
