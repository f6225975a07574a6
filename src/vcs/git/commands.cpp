/*
 * Connects the dispatcher's requests to the git functions: each command reads its named arguments,
 * runs one git function inside block_in_place and turns the answer into Json. An argument that
 * cannot be read ends the command before git is started, and a failure from git is passed up the
 * same way.
 */
#include "vcs/git/commands.h"

#include "lib/runtime.h"
#include "vcs/git/git.h"

namespace tazlo::vcs::git::commands {

// Each waits for git inside a blocking section of its worker.
Result<Json> git_repository(const lib::Args& args) {
    TAZLO_TRY(auto path, args.required<std::string>("path"));
    TAZLO_TRY(auto executable, args.optional<std::string>("executable"));
    // The lambda captures the locals by reference, which holds because its result is taken here,
    // before they go out of scope.
    TAZLO_TRY(auto top, lib::runtime::block_in_place([&] { return repository(path, executable); }));
    // An empty optional is an answer and not a failure, so it gets past TAZLO_TRY and is left to
    // or_null.
    return or_null(top);
}

Result<Json> git_status(const lib::Args& args) {
    TAZLO_TRY(auto root, args.required<std::string>("root"));
    TAZLO_TRY(auto executable, args.optional<std::string>("executable"));
    TAZLO_TRY(auto st, lib::runtime::block_in_place([&] { return status(root, executable); }));
    return lib::to_json(st);
}

Result<Json> git_log(const lib::Args& args) {
    TAZLO_TRY(auto root, args.required<std::string>("root"));
    TAZLO_TRY(auto path, args.required<std::string>("path"));
    // Handed on as received; kMaxLog is not applied at this level.
    TAZLO_TRY(std::uint32_t limit, args.required<std::uint32_t>("limit"));
    TAZLO_TRY(auto executable, args.optional<std::string>("executable"));
    TAZLO_TRY(auto commits, lib::runtime::block_in_place([&] { return log(root, path, limit, executable); }));
    return lib::to_json(commits);
}

Result<Json> git_show(const lib::Args& args) {
    TAZLO_TRY(auto root, args.required<std::string>("root"));
    TAZLO_TRY(auto revision, args.required<std::string>("revision"));
    TAZLO_TRY(auto path, args.required<std::string>("path"));
    TAZLO_TRY(auto executable, args.optional<std::string>("executable"));
    // All of these but the last are plain strings, so a swapped order would still compile.
    TAZLO_TRY(auto text, lib::runtime::block_in_place([&] { return show(root, revision, path, executable); }));
    return or_null(text);
}

Result<Json> git_commit(const lib::Args& args) {
    TAZLO_TRY(auto root, args.required<std::string>("root"));
    TAZLO_TRY(auto paths, args.required<std::vector<std::string>>("paths"));
    TAZLO_TRY(auto message, args.required<std::string>("message"));
    TAZLO_TRY(auto executable, args.optional<std::string>("executable"));
    TAZLO_TRY(auto report, lib::runtime::block_in_place([&] { return commit(root, paths, message, executable); }));
    return Json(report);
}

Result<Json> git_sync(const lib::Args& args) {
    TAZLO_TRY(auto root, args.required<std::string>("root"));
    TAZLO_TRY(auto action, args.required<std::string>("action"));
    TAZLO_TRY(auto executable, args.optional<std::string>("executable"));
    // `action` is not checked here, so this command holds no list of actions to keep in step with
    // sync.
    TAZLO_TRY(auto text, lib::runtime::block_in_place([&] { return sync(root, action, executable); }));
    return Json(text);
}

}  // namespace tazlo::vcs::git::commands
