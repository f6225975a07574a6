// Argument vectors of pg_dump, pg_dumpall, pg_restore and psql.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <fmt/format.h>

#include "db/sql/sql.h"
#include "pgtools/pgtools.h"

namespace tazlo::pgtools {

namespace {

std::string trim(std::string_view text) {
    auto chars = db::sql::to_chars(text);
    std::size_t b = 0, e = chars.size();
    while (b < e && db::sql::is_white_space(chars[b])) ++b;
    while (e > b && db::sql::is_white_space(chars[e - 1])) --e;
    return db::sql::to_utf8(std::u32string_view(chars).substr(b, e - b));
}

std::string quote_name(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace

// Null means no level was chosen. Whole numbers from 0 to 255 pass, 300 or -1 fail as out of
// range, and anything else fails as the wrong type.
Result<std::optional<std::uint8_t>> Level::read(const Json& v) {
    if (v.is_null()) return std::optional<std::uint8_t>{};
    if (v.is_number_integer() || v.is_number_unsigned()) {
        bool negative = v.is_number_integer() && v.get<std::int64_t>() < 0;
        if (negative || v.get<std::uint64_t>() > 255)
            return fail(fmt::format("invalid value: {}, expected u8", lib::describe_json_value(v)));
        return std::optional<std::uint8_t>(static_cast<std::uint8_t>(v.get<std::uint64_t>()));
    }
    return lib::invalid_type(v, "u8");
}

// Splits at the first dot only, so public.my.table becomes "public"."my.table". The quotes make
// pg_dump match case exactly and take * and ? as plain characters.
std::string table_pattern(std::string_view entry) {
    auto dot = entry.find('.');
    if (dot == std::string_view::npos) return quote_name(entry);
    return quote_name(entry.substr(0, dot)) + "." + quote_name(entry.substr(dot + 1));
}

// Turns the options into one pg_dump or pg_dumpall call. Options that the chosen format cannot use
// are left out silently; only an empty file name or an unknown format is an error.
Result<Invocation> backup_args(const BackupOptions& o) {
    std::string file = trim(o.file);
    if (file.empty()) return fail("Choose the file to write the backup to.");
    Invocation inv;
    auto& a = inv.args;
    // Joined with "=" into a single argument, so a file name that begins with "-" is not taken for
    // an option.
    a.push_back("--file=" + file);
    a.push_back("--verbose");
    // Returns early: the filters, compression, jobs and encoding below are not passed to
    // pg_dumpall.
    if (o.format == "globals") {
        a.push_back("--globals-only");
        if (o.no_role_passwords) a.push_back("--no-role-passwords");
        if (o.no_privileges) a.push_back("--no-privileges");
        inv.program = "pg_dumpall";
        return inv;
    }
    char letter;
    if (o.format.empty() || o.format == "custom") letter = 'c';
    else if (o.format == "plain") letter = 'p';
    else if (o.format == "directory") letter = 'd';
    else if (o.format == "tar") letter = 't';
    else return fail(fmt::format("Unknown backup format {}.", o.format));
    a.push_back(fmt::format("--format={}", letter));
    // A level may be as high as 255 when read, so 12 is passed as 9. Tar gets none because pg_dump
    // cannot compress that format.
    if (o.compression && letter != 't') a.push_back(fmt::format("--compress={}", std::min<int>(*o.compression, 9)));
    if (o.content == "data") a.push_back("--data-only");
    else if (o.content == "schema") a.push_back("--schema-only");
    for (const auto& s : o.schemas) a.push_back("--schema=" + quote_name(s));
    for (const auto& s : o.exclude_schemas) a.push_back("--exclude-schema=" + quote_name(s));
    for (const auto& t : o.tables) a.push_back("--table=" + table_pattern(t));
    for (const auto& t : o.exclude_tables) a.push_back("--exclude-table=" + table_pattern(t));
    for (const auto& t : o.exclude_table_data) a.push_back("--exclude-table-data=" + table_pattern(t));
    if (o.no_owner) a.push_back("--no-owner");
    if (o.no_privileges) a.push_back("--no-privileges");
    // These options shape the script itself. For the archive formats the same choice is made at
    // restore time, in restore_args.
    if (letter == 'p') {
        if (o.clean) {
            a.push_back("--clean");
            // Nested because pg_dump refuses --if-exists without --clean.
            if (o.if_exists) a.push_back("--if-exists");
        }
        if (o.create) a.push_back("--create");
    }
    if (o.data_as == "inserts") a.push_back("--inserts");
    else if (o.data_as == "columnInserts") a.push_back("--column-inserts");
    // This option alone makes pg_dump write INSERT statements, so it must stay away when the data
    // goes out as COPY, which is also what an empty data_as means.
    if (o.rows_per_insert && *o.rows_per_insert >= 2 && !o.data_as.empty() && o.data_as != "copy")
        a.push_back(fmt::format("--rows-per-insert={}", *o.rows_per_insert));
    // pg_dump can work in parallel only for the directory format; one job is its default and needs
    // no argument.
    if (o.jobs && *o.jobs >= 2 && letter == 'd') a.push_back(fmt::format("--jobs={}", *o.jobs));
    std::string encoding = trim(o.encoding);
    if (!encoding.empty()) a.push_back("--encoding=" + encoding);
    inv.program = "pg_dump";
    return inv;
}

// Judges the kind of file only. A path that stat cannot reach passes, and the tool started later
// reports it.
Status archive_is_readable(const std::filesystem::path& path) {
    struct stat st {};
    // A FIFO or a device would keep the reader waiting or reading for ever.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return fail(fmt::format("{} is neither a file nor a folder.", path.string()));
    return {};
}

// Decides between psql (true) and pg_restore (false). Folders, files that cannot be opened or
// read, and files with an archive signature give false; other regular files count as scripts.
bool is_plain_script(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false;
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    // Checked again on the open descriptor, so the answer is about the very file that is read
    // next.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // Just enough to reach the end of the tar signature: five bytes at offset 257.
    char head[262];
    ssize_t n;
    do n = ::read(fd, head, 5);
    while (n < 0 && errno == EINTR);
    // Custom archives begin with PGDMP. With fewer than five bytes read there is nothing to
    // compare, and the file ends up as a script below.
    if (n < 0 || (n == 5 && std::memcmp(head, "PGDMP", 5) == 0)) {
        ::close(fd);
        return false;
    }
    // Exactly 262 bytes from the start (short files are scripts).
    std::size_t got = 0;
    bool ok = ::lseek(fd, 0, SEEK_SET) == 0;
    // A read may return less than asked for, so it repeats until the buffer is full, the file ends
    // or an error comes.
    while (ok && got < sizeof head) {
        ssize_t r = ::read(fd, head + got, sizeof head - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    ::close(fd);
    // A file of 200 bytes, or an empty one, cannot hold the tar signature. This test also keeps
    // the comparison below from reading bytes that were never filled.
    if (!ok || got < sizeof head) return true;
    return std::memcmp(head + 257, "ustar", 5) != 0;
}

// The file's content, not its name, picks the program. For a script, the database, the item list
// and the other pg_restore options are not used.
Result<Invocation> restore_args(const RestoreOptions& o, std::string_view database,
                                const std::optional<std::filesystem::path>& item_list) {
    std::string file = trim(o.file);
    if (file.empty()) return fail("Choose the backup to restore.");
    TAZLO_CHECK(archive_is_readable(file));
    Invocation inv;
    auto& a = inv.args;
    if (is_plain_script(file)) {
        inv.program = "psql";
        a = {"--no-psqlrc", "--file=" + file, "--echo-errors"};
        // Without this variable psql carries on after a failed statement.
        if (o.exit_on_error) a.push_back("--set=ON_ERROR_STOP=1");
        if (o.single_transaction) a.push_back("--single-transaction");
        return inv;
    }
    std::string db = trim(database);
    if (db.empty()) return fail("Choose the database to restore into.");
    a.push_back("--verbose");
    // A name that libpq would read as a connection string goes as one
    // keyword value: it names a database, nothing else.
    if (db.find('=') != std::string::npos || db.starts_with("postgres://") || db.starts_with("postgresql://")) {
        std::string value;
        // Inside a quoted libpq value, backslash and quote need a backslash: the name o'b=c
        // becomes --dbname=dbname='o\'b=c'.
        for (char c : db) {
            if (c == '\\' || c == '\'') value += '\\';
            value += c;
        }
        a.push_back("--dbname=dbname='" + value + "'");
    } else {
        a.push_back("--dbname=" + db);
    }
    if (o.content == "data") a.push_back("--data-only");
    else if (o.content == "schema") a.push_back("--schema-only");
    if (o.clean) {
        a.push_back("--clean");
        if (o.if_exists) a.push_back("--if-exists");
    }
    if (o.create) a.push_back("--create");
    // pg_restore refuses several jobs within a single transaction, so the transaction wins and
    // jobs is ignored.
    if (o.single_transaction) a.push_back("--single-transaction");
    else if (o.jobs && *o.jobs >= 2) a.push_back(fmt::format("--jobs={}", *o.jobs));
    if (o.exit_on_error) a.push_back("--exit-on-error");
    if (o.no_owner) a.push_back("--no-owner");
    if (o.no_privileges) a.push_back("--no-privileges");
    // Not quoted, unlike in backup_args: pg_restore compares the plain name here and would take
    // quotes as part of it.
    for (const auto& s : o.schemas) a.push_back("--schema=" + s);
    if (item_list) a.push_back("--use-list=" + item_list->string());
    // The one positional argument: a name beginning with "-" is no option.
    a.push_back(file.starts_with("-") ? "./" + file : file);
    inv.program = "pg_restore";
    return inv;
}

}  // namespace tazlo::pgtools
