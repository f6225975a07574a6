#pragma once
// The PostgreSQL client programs (pg_dump, pg_dumpall, pg_restore, psql):
// finding them, building their argument vectors, running one as a job with
// its lines streamed, cancelling it, and listing an archive's items.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "connection/model/model.h"
#include "lib/channel.h"
#include "lib/leftovers.h"
#include "lib/json_shape.h"
#include "lib/result.h"

namespace tazlo::pgtools {

// A compression level: 0 to 255 (above 9 used as 9), or null.
struct Level {
    static Json write(const std::optional<std::uint8_t>& v) { return v ? Json(*v) : Json(nullptr); }
    static Result<std::optional<std::uint8_t>> read(const Json& v);
};

struct BackupOptions {
    std::string file;
    std::string format;
    std::optional<std::uint8_t> compression;
    std::string content;
    std::vector<std::string> schemas;
    std::vector<std::string> exclude_schemas;
    std::vector<std::string> tables;
    std::vector<std::string> exclude_tables;
    std::vector<std::string> exclude_table_data;
    bool no_owner = false;
    bool no_privileges = false;
    bool clean = false;
    bool if_exists = false;
    bool create = false;
    std::string data_as;
    std::optional<std::uint32_t> rows_per_insert;
    std::optional<std::uint32_t> jobs;
    std::string encoding;
    bool no_role_passwords = false;

    bool operator==(const BackupOptions&) const = default;
};
constexpr auto json_shape(lib::Of<BackupOptions>) {
    using T = BackupOptions;
    using lib::field;
    return lib::shape<T>("BackupOptions", lib::Rules{.strict = true}, field("file", &T::file),
                         field("format", &T::format), field<Level>("compression", &T::compression),
                         field("content", &T::content), field("schemas", &T::schemas),
                         field("excludeSchemas", &T::exclude_schemas), field("tables", &T::tables),
                         field("excludeTables", &T::exclude_tables),
                         field("excludeTableData", &T::exclude_table_data), field("noOwner", &T::no_owner),
                         field("noPrivileges", &T::no_privileges), field("clean", &T::clean),
                         field("ifExists", &T::if_exists), field("create", &T::create),
                         field("dataAs", &T::data_as), field("rowsPerInsert", &T::rows_per_insert),
                         field("jobs", &T::jobs), field("encoding", &T::encoding),
                         field("noRolePasswords", &T::no_role_passwords));
}

struct RestoreOptions {
    std::string file;
    std::string database;
    std::string content;
    bool clean = false;
    bool if_exists = false;
    bool create = false;
    bool single_transaction = false;
    bool exit_on_error = false;
    bool no_owner = false;
    bool no_privileges = false;
    std::optional<std::uint32_t> jobs;
    std::vector<std::string> schemas;
    std::vector<std::string> items;

    bool operator==(const RestoreOptions&) const = default;
};
constexpr auto json_shape(lib::Of<RestoreOptions>) {
    using T = RestoreOptions;
    using lib::field;
    return lib::shape<T>("RestoreOptions", lib::Rules{.strict = true}, field("file", &T::file),
                         field("database", &T::database), field("content", &T::content),
                         field("clean", &T::clean), field("ifExists", &T::if_exists), field("create", &T::create),
                         field("singleTransaction", &T::single_transaction),
                         field("exitOnError", &T::exit_on_error), field("noOwner", &T::no_owner),
                         field("noPrivileges", &T::no_privileges), field("jobs", &T::jobs),
                         field("schemas", &T::schemas), field("items", &T::items));
}

struct ToolRequest {
    std::string job_id;
    std::optional<std::string> tools_folder;
    std::optional<BackupOptions> backup;
    std::optional<RestoreOptions> restore;
};
constexpr auto json_shape(lib::Of<ToolRequest>) {
    using T = ToolRequest;
    using lib::field;
    return lib::shape<T>("ToolRequest", lib::Rules{.strict = true, .full_array = true},
                         field("jobId", &T::job_id, lib::required), field("toolsFolder", &T::tools_folder),
                         field("backup", &T::backup), field("restore", &T::restore));
}

// A program and its argument vector (each element one argument, no shell).
struct Invocation {
    std::string program;
    std::vector<std::string> args;
    bool operator==(const Invocation&) const = default;
};

// --- arguments -----------------------------------------------------------

Result<Invocation> backup_args(const BackupOptions& options);
// "a.b" -> "\"a\".\"b\"" (split at the first full stop), "t" -> "\"t\"".
std::string table_pattern(std::string_view entry);
Result<Invocation> restore_args(const RestoreOptions& options, std::string_view database,
                                const std::optional<std::filesystem::path>& item_list);
// From the first bytes: not "PGDMP", no "ustar" mark at 257, not a folder.
bool is_plain_script(const std::filesystem::path& path);
// Refuses what exists but is neither a regular file nor a folder.
Status archive_is_readable(const std::filesystem::path& path);

// A plain script's first psql meta-command that a restore refuses, as
// "{file}:{line}: psql command {cmd} refused."; nothing when it holds none.
// Only \restrict, \unrestrict, \connect with a database name and the end
// of COPY data pass.
std::optional<std::string> refused_meta_command(const std::filesystem::path& script);

// --- discovery -----------------------------------------------------------

struct ToolInfo {
    std::string name;
    std::optional<std::string> path;
    std::optional<std::string> version;
    std::optional<std::uint32_t> major;
    bool operator==(const ToolInfo&) const = default;
};
constexpr auto json_shape(lib::Of<ToolInfo>) {
    using T = ToolInfo;
    using lib::field;
    return lib::shape<T>("ToolInfo", lib::Rules{}, field("name", &T::name), field("path", &T::path),
                         field("version", &T::version), field("major", &T::major));
}

ToolInfo find_tool(std::string_view name, const std::optional<std::string>& folder);
std::vector<std::filesystem::path> versioned(const std::filesystem::path& root);
std::optional<std::string> parse_version(std::string_view output);
std::optional<std::uint32_t> major_of(std::string_view version);
// The time each "--version" run may take (5 s; tests shorten it).
void set_version_time_limit(std::chrono::milliseconds limit);
std::string not_found(std::string_view program);

// --- archive listing -----------------------------------------------------

struct ArchiveItem {
    std::string line, id, kind, schema, name, owner;
    bool operator==(const ArchiveItem&) const = default;
};
constexpr auto json_shape(lib::Of<ArchiveItem>) {
    using T = ArchiveItem;
    using lib::field;
    return lib::shape<T>("ArchiveItem", lib::Rules{}, field("line", &T::line), field("id", &T::id),
                         field("kind", &T::kind), field("schema", &T::schema), field("name", &T::name),
                         field("owner", &T::owner));
}

// Items column by column, for a receiver that takes a large list in parts:
// item i is line[i], id[i], kind[i], ...
struct ArchiveItemColumns {
    std::vector<std::string> line, id, kind, schema, name, owner;
};
constexpr auto json_shape(lib::Of<ArchiveItemColumns>) {
    using T = ArchiveItemColumns;
    using lib::field;
    return lib::shape<T>("ArchiveItemColumns", lib::Rules{}, field("line", &T::line), field("id", &T::id),
                         field("kind", &T::kind), field("schema", &T::schema), field("name", &T::name),
                         field("owner", &T::owner));
}
// At most this many items a part, a part at most every kPartPace.
inline constexpr std::size_t kItemPart = 10000;
inline constexpr std::chrono::milliseconds kPartPace{16};
// Sends the items in parts of kItemPart, in order, their texts moved;
// answers how many were sent.
std::size_t send_item_parts(std::vector<ArchiveItem>&& items, const lib::Channel& events);

std::vector<ArchiveItem> parse_list(std::string_view listing);

// One entry of the table of contents at an archive's head, its texts as
// pg_dump stored them (a missing schema is empty).
struct TocEntry {
    std::string id, tableoid, oid, desc, schema, tag, owner;
};
// Of a custom or tar archive file or a directory archive's folder; fails for
// anything else, and for archive versions it does not know.
Result<std::vector<TocEntry>> read_toc(const std::filesystem::path& archive);
// The listing's fields are joined by blanks, which names and owners may
// hold too: an item whose line is exactly its entry's takes the entry's
// schema, name and owner.
void apply_toc(std::vector<ArchiveItem>& items, const std::vector<TocEntry>& toc);

// The listing, its names and owners from the table of contents where it
// can be read.
Result<std::vector<ArchiveItem>> pg_restore_list(std::string_view file, const std::optional<std::string>& tools_folder);

// --- runs ----------------------------------------------------------------

struct ToolEvent {
    std::string kind;  // "started" or "line"
    std::string tool, version, command;  // started
    std::string text;                    // line
};
Json event_json(const ToolEvent& event);

struct ToolOutcome {
    bool success = false;
    bool cancelled = false;
    std::optional<std::int32_t> exit_code;
    double seconds = 0;
    std::optional<std::uint64_t> bytes;
    std::vector<std::string> errors;
};
constexpr auto json_shape(lib::Of<ToolOutcome>) {
    using T = ToolOutcome;
    using lib::field;
    return lib::shape<T>("ToolOutcome", lib::Rules{}, field("success", &T::success),
                         field("cancelled", &T::cancelled), field("exitCode", &T::exit_code),
                         field("seconds", &T::seconds), field("bytes", &T::bytes), field("errors", &T::errors));
}

using EventSink = std::function<void(const ToolEvent&)>;

Result<ToolOutcome> run_tool(const connection::model::Connection& profile, const ToolRequest& request,
                             const EventSink& sink);
void pg_tool_cancel(const std::string& job_id);
std::optional<std::uint64_t> size_of(const std::filesystem::path& path);

// The command text shown to the user: name and arguments, blanks between,
// an argument holding a blank in double quotes.
std::string command_text(std::string_view program, const std::vector<std::string>& args);

// The server's major version, or none when it cannot be read.
std::optional<std::uint32_t> server_major(const connection::model::Connection& profile);

// The 18 libpq variables taken out of a client program's environment.
const std::vector<std::string>& libpq_variables();

// A job's private folder (0700, "tazlo-job-XXXXXX" in the temporary folder)
// with the password file of the connection environment; removed with the
// object, and by the next start when the process was killed meanwhile. The
// environment it gives has no PGPASSWORD, and PGPASSFILE only when a
// password was given.
class JobFolder {
public:
    static Result<JobFolder> create();
    JobFolder(JobFolder&&) noexcept;
    JobFolder& operator=(JobFolder&&) = delete;
    ~JobFolder();
    const std::filesystem::path& path() const { return path_; }
    // Writes the password file for the environment's hosts and ports and
    // answers the environment to give the child.
    Result<std::vector<std::pair<std::string, std::string>>> child_environment(
        std::vector<std::pair<std::string, std::string>> env);
    // Writes a new file in the folder (O_EXCL, O_NOFOLLOW, 0600).
    Status write_file(const std::string& name, std::string_view content);

private:
    JobFolder(std::filesystem::path p, lib::leftovers::Hold hold) : path_(std::move(p)), hold_(std::move(hold)) {}
    std::filesystem::path path_;
    lib::leftovers::Hold hold_;
};

// A password file line's field with ':' and '\' escaped.
std::string pgpass_field(std::string_view text);

// --- psql in a terminal --------------------------------------------------

// "psql - {name}" without the characters a terminal's command line reads.
std::string psql_title(std::string_view profile_name);
// Starts the first terminal on PATH with psql logged in to the profile
// (the password in a private password file removed once psql read it);
// answers "psql {version} opened in a terminal.".
Result<std::string> open_psql(const connection::model::Connection& profile,
                              const std::optional<std::string>& tools_folder);
// How long an unread password file may stay (tests shorten it).
void set_password_file_time_limit(std::chrono::milliseconds limit);

// --- restore through psql ------------------------------------------------

// pg_restore's arguments for writing SQL to its output, and psql's.
std::vector<std::string> restore_to_stdout_args(const std::vector<std::string>& restore_args);
std::vector<std::string> psql_args(const RestoreOptions& options, std::string_view database);
std::string target_database(const std::vector<std::string>& restore_args);

// The line rules of an SQL stream bound for psql: "SET transaction_timeout"
// dropped where a top-level statement starts (never in COPY data, a literal,
// a dollar-quoted body or a comment); a psql meta-command other than
// \restrict, \unrestrict, \connect with a database name and \. refused.
class ScriptScanner {
public:
    enum class Verdict { Pass, Drop, Refuse };
    // One line, with or without its line feed.
    Verdict feed(std::string_view line);
    std::size_t line() const { return line_no_; }
    const std::string& refused() const { return refused_; }  // e.g. "\\!"

private:
    enum class State { Normal, Quote, Ident, Dollar, Block };
    State state_ = State::Normal;
    void note_string_setting(const std::string& statement);
    bool escapes_ = false;
    bool backslash_quotes_ = false;  // standard_conforming_strings set off
    int depth_ = 0;
    std::string tag_;
    bool in_copy_ = false;
    bool copy_csv_ = false;
    bool at_start_ = true;
    std::string statement_;
    std::size_t line_no_ = 0;
    std::string refused_;
};

// The job for a pg_restore of 17 or later against an older server.
Result<ToolOutcome> run_restore_through_psql(const ToolRequest& request, const RestoreOptions& options,
                                             const ToolInfo& restore_tool, const std::vector<std::string>& restore_args,
                                             const std::vector<std::pair<std::string, std::string>>& env,
                                             const EventSink& sink);

}  // namespace tazlo::pgtools
