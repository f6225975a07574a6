#pragma once
// Saved tasks: the list in tasks.json, runs with their log and last run,
// and the task's line in the user's crontab.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connection/model/model.h"
#include "lib/json_shape.h"
#include "lib/result.h"
#include "pgtools/pgtools.h"

namespace tazlo::tasks {

struct TaskSchedule {
    std::string every;
    std::string at;
    std::vector<std::string> days;
    bool operator==(const TaskSchedule&) const = default;
};
constexpr auto json_shape(lib::Of<TaskSchedule>) {
    using T = TaskSchedule;
    using lib::field;
    return lib::shape<T>("TaskSchedule", lib::Rules{.strict = true}, field("every", &T::every, lib::required),
                         field("at", &T::at, lib::required), field("days", &T::days));
}

struct TaskRun {
    std::string at;
    bool success = false;
    std::string message;
    double seconds = 0;
    bool operator==(const TaskRun&) const = default;
};
constexpr auto json_shape(lib::Of<TaskRun>) {
    using T = TaskRun;
    using lib::field;
    return lib::shape<T>("TaskRun", lib::Rules{.strict = true}, field("at", &T::at, lib::required),
                         field("success", &T::success, lib::required), field("message", &T::message, lib::required),
                         field("seconds", &T::seconds, lib::required));
}

struct Task {
    std::string id;
    std::string name;
    std::string kind;
    std::string connection_id;
    std::optional<pgtools::BackupOptions> backup;
    std::string sql;
    bool single_transaction = false;
    std::string query;
    std::string output;
    std::optional<TaskSchedule> schedule;
    std::optional<TaskRun> last_run;
    bool operator==(const Task&) const = default;
};
constexpr auto json_shape(lib::Of<Task>) {
    using T = Task;
    using lib::field;
    return lib::shape<T>("Task", lib::Rules{.strict = true}, field("id", &T::id, lib::required),
                         field("name", &T::name, lib::required), field("kind", &T::kind, lib::required),
                         field("connectionId", &T::connection_id, lib::required), field("backup", &T::backup),
                         field("sql", &T::sql), field("singleTransaction", &T::single_transaction),
                         field("query", &T::query), field("output", &T::output), field("schedule", &T::schedule),
                         field("lastRun", &T::last_run));
}

using TaskList = std::vector<Task>;

// --- the store -------------------------------------------------------------

inline constexpr const char* kFileName = "tasks.json";

// The window's settings folder (created when missing), or the message.
Result<std::filesystem::path> config_dir();
Result<TaskList> load_tasks(const std::filesystem::path& folder);
// The pretty text of a list: every key written.
std::string tasks_text(const TaskList& list);
Status save_tasks(const std::filesystem::path& folder, const TaskList& list);
// A read-modify-write of the list under the folder's lock file (an
// exclusive flock, shared by every process); `change` may fail, leaving
// the file as it was.
Status update_tasks(const std::filesystem::path& folder, const std::function<Status(TaskList&)>& change);

// --- runs ------------------------------------------------------------------

using LineHandler = std::function<void(const std::string&)>;

struct Outcome {
    bool success = false;
    std::string message;
};

// "{date}" -> %Y-%m-%d, "{time}" -> %H%M of the local moment.
std::string expand(std::string_view text, std::chrono::system_clock::time_point moment);
// A CSV field: NULL empty, the empty text "", quoted when it must be.
std::string csv_field(const std::optional<std::string>& value);
// A query-to-CSV task's query must be one statement (other kinds pass).
Status one_query(const Task& task);
std::filesystem::path log_file(const std::filesystem::path& folder, std::string_view task_id);

// `locked`: the connection is read-only until unlocked (a SQL task is
// refused, a query runs in a read-only transaction).
Outcome run_task(const Task& task, const connection::model::Connection& profile,
                 std::chrono::system_clock::time_point moment, const LineHandler& record, bool locked = false);
// The run with its log and its lastRun written back; the profile's secrets
// are filled as the run's first step. Fails only when
// lastRun could not be written (the run itself is in the log then) or when
// the task is already running in some process (nothing touched).
struct Recorded {
    TaskRun run;
    std::optional<std::string> write_back_error;
};
Result<Recorded> run_and_record(const std::filesystem::path& folder, const Task& task,
                                const connection::model::Connection& profile, const LineHandler& handler,
                                bool locked = false);

inline constexpr const char* kNoSavedPassword =
    "The connection's password is not saved: the task uses PostgreSQL's password file, or none.";

// The task's profile from the folder's connections.json, without secrets
// ("The task's connection is no longer saved." when it is gone).
Result<connection::model::Connection> task_profile(const std::filesystem::path& folder, const Task& task);
// Fills the profile's own secrets from the keyring when it saves its
// password; a keyring that cannot be reached fails, naming the way out.
Status fill_secrets(connection::model::Connection& profile);
// With no session bus address: the user's own bus socket in
// $XDG_RUNTIME_DIR or /run/user/{uid}.
void find_session_bus();

const Task* find_task(const TaskList& list, std::string_view id_or_name);

// --- crontab ---------------------------------------------------------------

std::vector<std::string> crontab_without(std::string_view crontab, std::string_view task_id);
// 'text' with each ' written '\''.
std::string shell_word(std::string_view text);
// The task's line, or the refusal ("crontab refused the schedule.").
Result<std::string> crontab_line(const TaskSchedule& schedule, std::string_view executable, std::string_view task_id);
// Installs (or with no schedule takes out) the task's line and stores the
// schedule; answers the message for the user.
Result<std::string> schedule_task(const std::filesystem::path& folder, std::string_view task_id,
                                  const std::optional<TaskSchedule>& schedule,
                                  const std::filesystem::path& executable);

}  // namespace tazlo::tasks
