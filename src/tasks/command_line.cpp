/*
 * Runs the task flags of the process arguments without a window and turns the result into an exit
 * status. Task results and progress lines go to stdout, errors to stderr. A run reads the
 * connections, sets the settings folder, finds the task and its connection, and only then hands
 * over to the recording code shared with the window's commands. Status 0 means the work succeeded,
 * 1 that something failed, 2 that the arguments were wrong.
 */
#include "tasks/command_line.h"

#include <cstdio>

#include "connection/protection/protection.h"
#include "connection/storage/storage.h"
#include "lib/paths.h"
#include "tasks/tasks.h"

namespace tazlo::tasks {

namespace {

void line_to(std::FILE* f, const std::string& text) {
    // Written by length and flushed per line, so a reader at the other end of a pipe gets each
    // line as it comes.
    std::fwrite(text.data(), 1, text.size(), f);
    std::fputc('\n', f);
    std::fflush(f);
}

int list_tasks(const std::filesystem::path& folder) {
    auto list = load_tasks(folder);
    if (!list) {
        line_to(stderr, list.message());
        return 1;
    }
    for (const auto& t : *list) line_to(stdout, t.id + "\t" + t.kind + "\t" + t.name);
    return 0;
}

int run(const std::filesystem::path& folder, const std::string& wanted) {
    // Read first, so a broken connection file ends the run before it starts.
    auto profiles = connection::storage::load_connections_without_passwords_from(
        folder / connection::storage::kFileName);
    if (!profiles) {
        line_to(stderr, profiles.message());
        return 1;
    }
    lib::paths::set_settings_folder(folder);
    auto list = load_tasks(folder);
    if (!list) {
        line_to(stderr, list.message());
        return 1;
    }
    const Task* found = find_task(*list, wanted);
    if (!found) {
        line_to(stderr, "There is no task " + wanted + ".");
        return 1;
    }
    Task task = *found;
    auto profile = task_profile(folder, task);
    if (!profile) {
        line_to(stderr, profile.message());
        return 1;
    }
    // Printed before the run opens its log, so this hint reaches stdout but not the log.
    if (!profile->password && !profile->save_password.value_or(false)) line_to(stdout, kNoSavedPassword);
    // Under cron the keyring's bus is not named in the environment.
    find_session_bus();
    // No window, so no unlock: a locked connection stays locked.
    auto recorded = run_and_record(folder, task, *profile, [](const std::string& l) { line_to(stdout, l); },
                                   connection::protection::locked(*profile));
    if (!recorded) {
        line_to(stderr, recorded.message());
        return 1;
    }
    if (recorded->write_back_error) {
        line_to(stderr, *recorded->write_back_error);
        return 1;
    }
    // A run that was recorded can still have failed; cron sees that only through this status.
    return recorded->run.success ? 0 : 1;
}

}  // namespace

std::optional<int> command_line(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        // The first of the two flags decides; words after --list-tasks are ignored.
        if (args[i] != "--list-tasks" && args[i] != "--run-task") continue;
        auto folder = connection::storage::config_dir_without_app();
        if (!folder) {
            line_to(stderr, "Tazlo's settings folder was not found.");
            return 1;
        }
        if (args[i] == "--list-tasks") return list_tasks(*folder);
        // One task and nothing after it: a stray word is no second task.
        if (i + 2 != args.size()) {
            line_to(stderr, "Usage: tazlo-community --run-task <task id or name>");
            return 2;
        }
        // With "tazlo --run-task nightly" i is 1 and the size 3, so args[2] exists.
        return run(*folder, args[i + 1]);
    }
    return std::nullopt;
}

}  // namespace tazlo::tasks
