#pragma once
// One cell of a query result in full, large values to and from files, and
// the application's temporary folder. A cell read runs the result's query
// again (read-only rules of paging) and takes the row at its position, so
// it sees the current data there.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "db/conn/conn.h"
#include "db/sql/sql.h"
#include "lib/json_shape.h"
#include "lib/result.h"

namespace tazlo::worksheet::grid {

inline constexpr std::uint64_t kDefaultCellCap = 16777216;  // bytes of Base64-encoded binary values
inline constexpr const char* kTempFolderName = "tazlo-community";

struct CellValue {
    bool is_null = false;
    bool is_binary = false;
    std::optional<std::string> text;
    std::uint64_t size = 0;  // characters of a text, bytes of a binary value
    std::optional<std::string> base64;
};
constexpr auto json_shape(lib::Of<CellValue>) {
    using T = CellValue;
    return lib::shape<T>("CellValue", lib::Rules{}, lib::field("isNull", &T::is_null),
                         lib::field("isBinary", &T::is_binary), lib::field("text", &T::text),
                         lib::field("size", &T::size), lib::field("base64", &T::base64));
}

// A cell as the server sent it in text form (none for NULL) and whether
// its column is bytea.
struct CellRead {
    std::optional<std::string> text;
    bool binary = false;
    bool bytes = false;  // a binary value came as its bytes, not in hex form
};

Result<CellRead> read_one_cell(db::conn::DbConn& conn, const std::string& sql, std::uint64_t row_index,
                               std::uint64_t column, const db::sql::BindMap& binds);

// Base64 only up to `max_bytes` bytes. Consumes the read.
Result<CellValue> cell_value(CellRead read, std::uint64_t max_bytes);
// The bytes a cell writes to a file: none for NULL, UTF-8 text, or the
// decoded binary value. Consumes the read.
Result<std::string> cell_bytes(CellRead read);

// Writes the bytes so that a failure leaves an existing file whole; in the
// temporary folder the name is unlinked and created anew, never followed.
// Answers the count; fails with "Could not write {path}: {error}".
Result<std::uint64_t> write_file_bytes(const std::string& path, std::string_view bytes);

// Dot-joined parts, each a quoted identifier as the server reads it
// ("s"."t", "c", "we""ird", "a.b").
bool is_quoted_name(std::string_view name);

// Stores the file's bytes in one row's bytea column; anything but exactly
// one row changed is undone. Answers the file's length.
Result<std::uint64_t> load_lob(db::conn::DbConn& conn, const std::string& table, const std::string& column,
                               const std::string& where_sql, const db::sql::BindMap& binds, const std::string& path);
// The checks that come before any database work, and the file's bytes.
Result<std::string> lob_bytes(const std::string& table, const std::string& column, const std::string& path);

// {temp}/tazlo-community when it is a folder of this user that no one else
// may enter (made so when missing), else a private folder made for this run.
Result<std::filesystem::path> temp_folder();
// The folder joined with the sanitised name; the file is not created.
Result<std::string> temp_file_path(const std::string& name);
// Letters, digits, space and . _ - ( ) stay; anything else becomes "_".
std::string sanitise_file_name(std::string_view name);

// Hands an existing path to the desktop's opener (xdg-open), detached.
Status open_with_default(const std::string& path);

}  // namespace tazlo::worksheet::grid
