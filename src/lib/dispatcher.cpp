#include "lib/dispatcher.h"

#include <fmt/format.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "lib/runtime.h"
#include "lib/utf8.h"

namespace tazlo::lib {

Args::Args(std::string command, Json object, CallContext context)
    : command_(std::move(command)), object_(std::move(object)), context_(std::move(context)) {}

const Json* Args::find(std::string_view key) const {
    if (!object_.is_object()) return nullptr;
    auto it = object_.find(std::string(key));
    return it == object_.end() ? nullptr : &*it;
}

Error Args::missing(std::string_view key) const {
    return fail(fmt::format("command {} missing required key {}", command_, key));
}

Error Args::invalid(std::string_view key, std::string_view reason) const {
    return fail(fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason));
}

Result<Channel> Args::channel(std::string_view key) const {
    const Json* v = find(key);
    if (!v) return missing(key);
    if (!context_.make_channel) return invalid(key, "no channel can be opened for this call");
    return context_.make_channel(*v);
}

namespace {

// Runs a handler; its failure text leaves valid UTF-8, and anything thrown
// inside a command (a text it could not write, memory it could not get)
// answers as a failure instead of ending the whole program.
Result<Json> answer_of(const Handler& run, const Args& a) {
    try {
        Result<Json> r = run(a);
        if (!r) {
            std::string text = r.message();
            make_utf8(text);
            return fail(std::move(text));
        }
        return r;
    } catch (const Json::exception& e) {
        return fail(utf8_lossy(fmt::format("The command {} could not write its answer: {}", a.command(), e.what())));
    } catch (const std::bad_alloc&) {
        return fail(fmt::format("The command {} ran out of memory.", a.command()));
    } catch (const std::exception& e) {
        return fail(utf8_lossy(fmt::format("The command {} failed: {}", a.command(), e.what())));
    } catch (...) {
        return fail(fmt::format("The command {} failed with an unknown error.", a.command()));
    }
}

// The deepest nesting an argument may have, as the file reader allows;
// readers of deeper values would recurse past the stack.
constexpr std::size_t kMaxArgDepth = 128;

// Whether the value nests deeper than the limit, walked without recursion.
bool too_deep(const Json& value) {
    std::vector<std::pair<const Json*, std::size_t>> todo{{&value, 1}};
    while (!todo.empty()) {
        auto [v, depth] = todo.back();
        todo.pop_back();
        if (!v->is_structured()) continue;
        if (depth > kMaxArgDepth) return true;
        for (const auto& item : *v) todo.emplace_back(&item, depth + 1);
    }
    return false;
}

}  // namespace

std::uint64_t next_call_order() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

Status Dispatcher::add(Command command) {
    auto name = command.name;
    if (index_.count(name)) return fail(fmt::format("The command {} is registered twice.", name));
    index_.emplace(name, commands_.size());
    commands_.push_back(std::move(command));
    return {};
}

const Command* Dispatcher::find(std::string_view name) const {
    auto it = index_.find(std::string(name));
    return it == index_.end() ? nullptr : &commands_[it->second];
}

std::vector<std::string> Dispatcher::names() const {
    std::vector<std::string> out;
    for (const auto& c : commands_) out.push_back(c.name);
    return out;
}

void Dispatcher::dispatch(std::string_view name, Json args, CallContext context, Done done) const {
    const Command* command = find(name);
    if (!command) {
        done(fail(fmt::format("Command {} not found", name)));
        return;
    }
    if (context.order == 0) context.order = next_call_order();
    if (args.is_null()) args = Json::object();
    if (args.is_object()) {
        for (auto it = args.begin(); it != args.end(); ++it) {
            if (too_deep(it.value())) {
                done(Args(command->name, Json::object(), {}).invalid(it.key(), "recursion limit exceeded"));
                return;
            }
        }
    }
    if (command->mode == Mode::Sync) {
        Args a(command->name, std::move(args), std::move(context));
        done(answer_of(command->run, a));
        return;
    }
    // The table lives for the whole process; copy the handler all the same so
    // a task never refers back into a dispatcher that tests may destroy.
    runtime::spawn([run = command->run, cname = command->name, args = std::move(args),
                    context = std::move(context), done = std::move(done)]() mutable {
        Args a(cname, std::move(args), std::move(context));
        done(answer_of(run, a));
    });
}

Result<Json> Dispatcher::call(std::string_view name, Json args, CallContext context) const {
    std::mutex m;
    std::condition_variable cv;
    std::optional<Result<Json>> answer;
    dispatch(name, std::move(args), std::move(context), [&](Result<Json> r) {
        std::lock_guard lock(m);
        answer.emplace(std::move(r));
        cv.notify_all();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return answer.has_value(); });
    return std::move(*answer);
}

}  // namespace tazlo::lib
