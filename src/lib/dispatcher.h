#pragma once
// The command layer: the interface calls a command by exact name with one
// JSON object of camelCase arguments; the answer is JSON or one failure text.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/channel.h"
#include "lib/from_json.h"
#include "lib/json.h"
#include "lib/result.h"

namespace tazlo::lib {

// Who is calling: the window label and page origin the shell saw.
struct CallContext {
    std::string window_label;  // "main", "debugger", ... or "" (tools, tests)
    // Turns the JSON reference of a channel argument into a Channel.
    std::function<Channel(const Json& reference)> make_channel;
    // Where the call came in among all calls (set by dispatch): an async
    // command's worker may start after a later call has run.
    std::uint64_t order = 0;
};

// The next place in the order of calls; code that acts outside a call takes
// its place here so it compares with the calls' own.
std::uint64_t next_call_order();

class Args {
public:
    Args(std::string command, Json object, CallContext context);

    const std::string& command() const { return command_; }
    const CallContext& context() const { return context_; }
    const Json& raw() const { return object_; }

    // A required key: missing fails with "command {cmd} missing required key {key}".
    template <class T>
    Result<T> required(std::string_view key) const {
        const Json* v = find(key);
        if (!v) return missing(key);
        auto r = FromJson<T>::read(*v);
        if (!r) return invalid(key, r.message());
        return r;
    }

    // An optional key: absent or null gives nothing.
    template <class T>
    Result<std::optional<T>> optional(std::string_view key) const {
        const Json* v = find(key);
        if (!v || v->is_null()) return std::optional<T>{};
        auto r = FromJson<T>::read(*v);
        if (!r) return invalid(key, r.message());
        return std::optional<T>(std::move(r).value());
    }

    // A channel argument (any JSON value is a reference).
    Result<Channel> channel(std::string_view key) const;

    Error missing(std::string_view key) const;
    Error invalid(std::string_view key, std::string_view reason) const;

private:
    const Json* find(std::string_view key) const;
    std::string command_;
    Json object_;
    CallContext context_;
};

enum class Mode { Sync, Async };

using Handler = std::function<Result<Json>(const Args&)>;

struct Command {
    std::string name;
    Mode mode;
    Handler run;
};

class Dispatcher {
public:
    // Fails when a command of that name is registered already.
    Status add(Command command);
    const Command* find(std::string_view name) const;
    std::vector<std::string> names() const;

    using Done = std::function<void(Result<Json>)>;

    // Sync commands run at once on the calling (GUI) thread; async ones as
    // one task on the command runtime, and `done` runs on that worker.
    void dispatch(std::string_view name, Json args, CallContext context, Done done) const;

    // Runs a call and waits for its answer (tools and tests).
    Result<Json> call(std::string_view name, Json args, CallContext context = {}) const;

private:
    std::vector<Command> commands_;  // registration order
    std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace tazlo::lib
