#include "worksheet/grid/cell.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "connection/child/child.h"
#include "lib/base64.h"
#include "lib/paths.h"
#include "worksheet/files/source.h"
#include "db/query/query.h"

namespace tazlo::worksheet::grid {

namespace fs = std::filesystem;
using connection::child::os_error;

namespace {

constexpr const char* kBadBinary = "The binary value could not be read.";

std::uint64_t characters(std::string_view utf8) {
    std::uint64_t n = 0;
    for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

Status write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// A file of our own in the temporary folder: whatever had the name goes
// first, and the new file is created exclusively without following a link.
Status write_fresh(const fs::path& path, std::string_view bytes) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(os_error(errno));
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(os_error(errno));
    Status written = write_all(fd, bytes);
    if (written && ::fsync(fd) != 0) written = fail(os_error(errno));
    if (::close(fd) != 0 && written) written = fail(os_error(errno));
    return written;
}

bool in_temp_folder(const fs::path& path) {
    auto folder = temp_folder();
    if (!folder) return false;
    std::error_code ec;
    fs::path parent = fs::absolute(path, ec).lexically_normal().parent_path();
    return parent == folder->lexically_normal();
}

}  // namespace

Result<CellRead> read_one_cell(db::conn::DbConn& conn, const std::string& sql, std::uint64_t row_index,
                               std::uint64_t column, const db::sql::BindMap& binds) {
    TAZLO_TRY(std::string query, db::query::query_sql(sql));
    // A bytea cell is asked for in binary form: half the bytes on the wire
    // and no hex to decode. The statement is only prepared to learn that;
    // when it cannot be, the text read below gives the answer and its errors.
    bool as_bytes = false;
    const std::string executed = db::sql::substitute_binds(query, binds);
    if (db::sql::is_pageable_query(executed) &&
        db::sql::transaction_effect(executed) == db::sql::TransactionEffect::ReadOnly &&
        !conn.protocol_transaction_state().second) {
        // In a frame of its own: a statement that fails to prepare must not
        // abort the user's open transaction.
        if (auto frame = db::query::ReadOnlyFrame::enter(conn)) {
            auto described = conn.describe(executed);
            as_bytes = described && column < described->size() && (*described)[column].second == "bytea";
            frame.value().leave();
        }
    }
    auto page = db::query::query_window_located(conn, query, row_index, 1, binds, db::query::LobMode::Full, true, as_bytes);
    if (!page) return fail(page.error().message);
    auto& result = page.value();
    if (column >= result.columns.size()) return fail("The column does not exist.");
    if (result.rows.empty()) return fail("The row no longer exists (the data changed since it was fetched).");
    CellRead read;
    read.binary = column < result.column_meta.size() && result.column_meta[column].data_type == "bytea";
    read.bytes = as_bytes && read.binary;
    const auto& nulls = result.nulls.empty() ? std::vector<std::uint32_t>{} : result.nulls[0];
    if (std::find(nulls.begin(), nulls.end(), column) == nulls.end() && column < result.rows[0].size())
        read.text = std::move(result.rows[0][column]);
    return read;
}

Result<CellValue> cell_value(CellRead read, std::uint64_t max_bytes) {
    CellValue v;
    v.is_binary = read.binary;
    if (!read.text) {
        v.is_null = true;
        return v;
    }
    if (!read.binary) {
        v.size = characters(*read.text);
        v.text = std::move(read.text);
        return v;
    }
    std::string bytes = std::move(*read.text);
    if (!read.bytes && !db::sql::bytea_decode_in_place(bytes)) return fail(kBadBinary);
    v.size = bytes.size();
    if (v.size <= max_bytes) {
        std::string encoded = lib::base64_encode(bytes);
        bytes = std::string();  // the raw bytes go before the answer is built
        v.base64 = std::move(encoded);
    }
    return v;
}

Result<std::string> cell_bytes(CellRead read) {
    if (!read.text) return std::string();
    std::string bytes = std::move(*read.text);
    if (read.binary && !read.bytes && !db::sql::bytea_decode_in_place(bytes)) return fail(kBadBinary);
    return bytes;
}

Result<std::uint64_t> write_file_bytes(const std::string& path, std::string_view bytes) {
    Status written = lib::paths::has_nul(path) ? Status(fail(lib::paths::kNulInPath))
                     : in_temp_folder(path)    ? write_fresh(path, bytes)
                                               : files::replace_contents(path, bytes);
    if (!written) return fail(fmt::format("Could not write {}: {}", path, written.message()));
    return static_cast<std::uint64_t>(bytes.size());
}

bool is_quoted_name(std::string_view name) {
    // Quoted identifiers as the server reads them: a doubled quote stands
    // for one, nothing between the quotes is refused, dots inside are text.
    std::size_t i = 0;
    for (;;) {
        if (i >= name.size() || name[i] != '"') return false;
        std::size_t length = 0;
        for (++i;; ++i) {
            if (i >= name.size() || name[i] == '\0') return false;
            if (name[i] == '"') {
                if (i + 1 < name.size() && name[i + 1] == '"') {
                    ++i;
                } else {
                    break;
                }
            }
            ++length;
        }
        ++i;  // the closing quote
        if (length == 0) return false;
        if (i == name.size()) return true;
        if (name[i] != '.') return false;
        ++i;
    }
}

Result<std::string> lob_bytes(const std::string& table, const std::string& column, const std::string& path) {
    if (!is_quoted_name(table) || !is_quoted_name(column)) return fail("Invalid table or column name.");
    auto bytes = files::read_bytes(path, files::kCellFileLimit);
    if (!bytes) return fail(fmt::format("Could not read {}: {}", path, bytes.message()));
    return std::move(bytes).value();
}

Result<std::uint64_t> load_lob(db::conn::DbConn& conn, const std::string& table, const std::string& column,
                               const std::string& where_sql, const db::sql::BindMap& binds, const std::string& path) {
    TAZLO_TRY(std::string bytes, lob_bytes(table, column, path));
    const std::uint64_t length = bytes.size();
    // The bytes travel as one binary parameter: no hex text to build, send
    // and parse. The key condition keeps its binds as literals.
    const std::string sql =
        fmt::format("update {} set {} = $1 where {}", table, column, db::sql::substitute_binds(where_sql, binds));

    // A statement that changed other than one row is undone: inside the
    // user's transaction by a savepoint of its own (the transaction stays
    // usable), else by a transaction committed only for exactly one row.
    const bool inside = conn.protocol_transaction_state().first;
    const std::string open = inside ? fmt::format("savepoint {}", db::query::kSavepoint) : std::string("begin");
    const std::string keep = inside ? fmt::format("release savepoint {}", db::query::kSavepoint) : std::string("commit");
    const std::string undo = inside ? fmt::format("rollback to savepoint {}; release savepoint {}", db::query::kSavepoint, db::query::kSavepoint)
                                    : std::string("rollback");
    if (auto r = conn.simple(open); !r) return fail(db::conn::describe_error(r.error()));
    auto ran = conn.query_with_bytes(sql, bytes);
    bytes = std::string();
    if (!ran) {
        std::string message = db::conn::describe_error(ran.error());
        (void)conn.simple(undo);
        return fail(message);
    }
    const std::uint64_t n = ran->affected.value_or(0);
    if (n != 1) {
        (void)conn.simple(undo);
        return fail(fmt::format("Expected exactly one row, found {}. Nothing was loaded.", n));
    }
    if (auto r = conn.simple(keep); !r) {
        std::string message = db::conn::describe_error(r.error());
        if (!inside) (void)conn.simple("rollback");
        return fail(message);
    }
    return length;
}

Result<fs::path> temp_folder() {
    // A private folder, once made, serves the rest of the run (for the
    // temporary folder it was made in).
    static std::mutex mutex;
    static std::optional<std::pair<fs::path, fs::path>> private_folder;
    std::lock_guard lock(mutex);
    const fs::path base = lib::paths::temp_dir();
    if (private_folder && private_folder->first == base) return private_folder->second;
    std::error_code ec;
    fs::create_directories(base, ec);
    const fs::path shared = base / kTempFolderName;
    if (::mkdir(shared.c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error(errno));
    struct stat st {};
    // Another user's folder, a link, or one others may enter would let
    // them see or swap the files written there.
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) == 0)
        return shared;
    std::string tmpl = (base / (std::string(kTempFolderName) + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) return fail(os_error(errno));
    private_folder.emplace(base, fs::path(tmpl));
    return private_folder->second;
}

std::string sanitise_file_name(std::string_view name) {
    std::string out;
    const char* p = name.data();
    const char* end = p + name.size();
    while (p < end) {
        // Names come through JSON, so they are valid UTF-8; NUL is a character too.
        const char* next = g_utf8_find_next_char(p, end);
        if (!next) next = end;
        gunichar c = *p == '\0' ? 0 : g_utf8_get_char_validated(p, next - p);
        const GUnicodeType type = g_unichar_type(c);
        const bool keep = c != 0 && c != static_cast<gunichar>(-1) && c != static_cast<gunichar>(-2) &&
                          (g_unichar_isalpha(c) || type == G_UNICODE_DECIMAL_NUMBER ||
                           type == G_UNICODE_LETTER_NUMBER || type == G_UNICODE_OTHER_NUMBER ||
                           (c < 0x80 && std::string_view(" ._-()").find(static_cast<char>(c)) != std::string_view::npos));
        if (keep) out.append(p, next);
        else out += '_';
        p = next;
    }
    return out;
}

Result<std::string> temp_file_path(const std::string& name) {
    const std::string clean = sanitise_file_name(name);
    if (clean.empty() || clean == "." || clean == "..")
        return fail(fmt::format("\"{}\" cannot be used as the name of a temporary file.", name));
    TAZLO_TRY(fs::path folder, temp_folder());
    return (folder / clean).string();
}

Status open_with_default(const std::string& path) {
    if (lib::paths::has_nul(path)) return fail(lib::paths::kNulInPath);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(os_error(errno));
    auto opener = connection::child::find_program("xdg-open");
    if (!opener) return fail("xdg-open could not be started: " + os_error(ENOENT));
    // A name that starts with "-" must not read as an option of the opener.
    const std::string target = path.front() == '-' ? "./" + path : path;
    auto started = connection::child::start_detached({opener->string(), target});
    if (!started) return fail("xdg-open could not be started: " + started.message());
    return {};
}

}  // namespace tazlo::worksheet::grid
