/*
 * Answers the interface's task commands by reading the saved list from the settings folder on each
 * call; no list is kept in memory here. Each command parses its arguments before it touches the
 * folder, and a failed step returns its error at once. Running a task shares its path with the
 * command line, but streams lines over a channel.
 */
#include "tasks/commands.h"

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "connection/child/child.h"
#include "connection/protection/protection.h"
#include "lib/utf8.h"
#include "tasks/tasks.h"

namespace tazlo::tasks::commands {

namespace fs = std::filesystem;

Result<Json> tasks_load(const lib::Args&) {
    TAZLO_TRY(auto folder, config_dir());
    TAZLO_TRY(auto list, load_tasks(folder));
    return lib::to_json(list);
}

Result<Json> tasks_save(const lib::Args& args) {
    TAZLO_TRY(auto list, args.required<TaskList>("tasks"));
    TAZLO_TRY(auto folder, config_dir());
    TAZLO_CHECK(save_tasks(folder, list));
    return Json(nullptr);
}

Result<Json> task_run(const lib::Args& args) {
    TAZLO_TRY(auto id, args.required<std::string>("taskId"));
    TAZLO_TRY(auto events, args.channel("events"));
    TAZLO_TRY(auto folder, config_dir());
    TAZLO_TRY(auto list, load_tasks(folder));
    const Task* found = find_task(list, id);
    if (!found) return fail("There is no task " + id + ".");
    Task task = *found;
    TAZLO_TRY(auto profile, task_profile(folder, task));
    // Holds the channel by reference, so it must not outlive this call. A line that can't be sent
    // is dropped, and the run goes on.
    LineHandler send = [&events](const std::string& line) {
        try {
            (void)events.send(Json{{"text", line}});
        } catch (...) {
        }
    };
    if (!profile.password && !profile.save_password.value_or(false)) send(kNoSavedPassword);
    // The call's arguments take part in the lock decision here, unlike on the command line.
    TAZLO_TRY(auto recorded,
              run_and_record(folder, task, profile, send, connection::protection::locked(profile, args)));
    // The task has already run at this point; the error means only that its result was not saved
    // in the list.
    if (recorded.write_back_error) return fail(*recorded.write_back_error);
    return lib::to_json(recorded.run);
}

Result<Json> task_log(const lib::Args& args) {
    TAZLO_TRY(auto id, args.required<std::string>("taskId"));
    TAZLO_TRY(auto folder, config_dir());
    TAZLO_TRY(auto list, load_tasks(folder));
    // Matches the id alone, not the name, and only ids in the saved list lead to a file.
    for (const auto& t : list)
        if (t.id == id) {
            std::ifstream in(log_file(folder, t.id), std::ios::binary);
            std::ostringstream text;
            // A task without a log yet answers with empty text, not an error.
            if (in) text << in.rdbuf();
            return Json(lib::utf8_lossy(text.str()));
        }
    return fail("No such task.");
}

Result<Json> task_schedule(const lib::Args& args) {
    TAZLO_TRY(auto id, args.required<std::string>("taskId"));
    TAZLO_TRY(auto schedule, args.optional<TaskSchedule>("schedule"));
    TAZLO_TRY(auto folder, config_dir());
    std::error_code ec;
    // The link names the running executable, so the schedule gets its path whatever the working
    // directory or PATH.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(ec.message());
    TAZLO_TRY(auto message, schedule_task(folder, id, schedule, self));
    return Json(message);
}

}  // namespace tazlo::tasks::commands
