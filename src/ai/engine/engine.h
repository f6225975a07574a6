#pragma once
// The local inference engines: at most one process per role, started on
// demand, reused while its settings stay, restarted when they change,
// stopped when idle, on request and at exit; and the requests sent to them.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/json.h"
#include "lib/json_shape.h"
#include "lib/result.h"

namespace tazlo::ai::engine {

enum class Role { Suggestions, Optimizer };
const char* role_text(Role role);

struct EngineConfig {
    std::string model_path;
    std::uint32_t threads = 0;
    bool gpu = false;
    std::uint32_t context = 0;
    std::uint32_t idle_minutes = 0;
    bool operator==(const EngineConfig&) const = default;
};
constexpr auto json_shape(lib::Of<EngineConfig>) {
    using T = EngineConfig;
    using lib::field, lib::required;
    return lib::shape<T>("EngineConfig", lib::Rules{.strict = true, .full_array = true},
                         field("modelPath", &T::model_path, required), field("threads", &T::threads, required),
                         field("gpu", &T::gpu, required), field("context", &T::context, required),
                         field("idleMinutes", &T::idle_minutes, required));
}

struct EngineStatus {
    std::string state;  // notInstalled, noModel, stopped, starting, ready, failed
    std::optional<std::string> message;
    std::string engine_path;
    std::string log_path;
    std::string model_path;
};
constexpr auto json_shape(lib::Of<EngineStatus>) {
    using T = EngineStatus;
    using lib::field;
    return lib::shape<T>("EngineStatus", lib::Rules{}, field("state", &T::state), field("message", &T::message),
                         field("enginePath", &T::engine_path), field("logPath", &T::log_path),
                         field("modelPath", &T::model_path));
}

struct ExtraContext {
    std::string filename;
    std::string text;
};
constexpr auto json_shape(lib::Of<ExtraContext>) {
    using T = ExtraContext;
    using lib::field, lib::required;
    return lib::shape<T>("ExtraContext", lib::Rules{.strict = true, .full_array = true},
                         field("filename", &T::filename, required), field("text", &T::text, required));
}

struct InfillRequest {
    std::string prefix;
    std::string middle;
    std::string suffix;
    std::vector<ExtraContext> extra;
    std::uint32_t max_tokens = 0;
    std::uint32_t max_ms = 0;
};
// `extra` may be left out, so the array form needs all six only up to it.
constexpr auto json_shape(lib::Of<InfillRequest>) {
    using T = InfillRequest;
    using lib::field, lib::required;
    return lib::shape<T>("InfillRequest", lib::Rules{.strict = true, .full_array = true},
                         field("prefix", &T::prefix, required), field("middle", &T::middle, required),
                         field("suffix", &T::suffix, required), field("extra", &T::extra),
                         field("maxTokens", &T::max_tokens, required), field("maxMs", &T::max_ms, required));
}

struct ChatMessage {
    std::string role;
    std::string content;
};
constexpr auto json_shape(lib::Of<ChatMessage>) {
    using T = ChatMessage;
    using lib::field, lib::required;
    return lib::shape<T>("ChatMessage", lib::Rules{.strict = true, .full_array = true},
                         field("role", &T::role, required), field("content", &T::content, required));
}

// Build settings: the maker's AI download page, and the engine folder
// (empty: the resource folder's "ai-engine").
std::string download_page();
std::string engine_dir_setting();

// Where the model folder and the logs are.
std::filesystem::path default_model_dir();
std::filesystem::path log_path(Role role);

// The model to load: the trimmed setting, else a choice from the folder.
std::string resolve_model(const std::string& model_path, Role role);
std::string resolve_model_in(const std::filesystem::path& dir, Role role);
std::optional<std::string> model_problem(const std::string& model_path, Role role);

struct Ready {
    std::uint16_t port = 0;
    std::string key;
};
// The message "starting" means: running, but not ready within the wait.
Result<Ready> ensure_ready(Role role, const std::filesystem::path& engine_path, const EngineConfig& config,
                           std::chrono::milliseconds wait);
EngineStatus status(Role role, const std::filesystem::path& engine_path, const std::string& model_path);
void stop(Role role);
void stop_all();
void touch(Role role);
std::string log_tail(Role role, std::size_t lines);
std::vector<std::string> available_devices(const std::filesystem::path& engine_path);
// LD_LIBRARY_PATH for a run of the engine program, when it changes.
std::optional<std::string> with_engine_libraries(const std::filesystem::path& engine_path);
// The command line of a serving run (without the key, which goes in the environment).
std::vector<std::string> engine_arguments(const std::filesystem::path& engine_path, const EngineConfig& config,
                                          std::uint16_t port);

// Kills the engines' process groups at once; safe in a signal handler.
void kill_groups_now() noexcept;

// Counts as use while alive: the idle watch leaves a role alone meanwhile.
class InUse {
public:
    explicit InUse(Role role);
    ~InUse();
    InUse(const InUse&) = delete;
    InUse& operator=(const InUse&) = delete;

private:
    Role role_;
};

// Tests: the idle watch's tick and the length of an idle minute.
void set_idle_clock_for_tests(std::chrono::milliseconds tick, std::chrono::milliseconds minute);
// Tests: the pid of a role's engine, or -1.
int engine_pid_for_tests(Role role);

// Inline completion.
inline std::atomic<std::uint64_t> LATEST{0};
Json infill_body(const InfillRequest& request);
// The completion, none when overtaken by a newer id, or a failure text.
Result<std::optional<std::string>> infill(std::uint16_t port, const std::string& key, const InfillRequest& request,
                                          std::optional<std::uint64_t> id);

// Chat.
inline std::atomic<std::uint64_t> CHAT_GENERATION{0};
Json chat_body(const std::vector<ChatMessage>& messages, std::uint32_t max_tokens);
std::optional<std::string> chat_delta(std::string_view line);

}  // namespace tazlo::ai::engine

namespace tazlo::lib {
template <>
struct FromJson<ai::engine::Role> {
    static Result<ai::engine::Role> read(const Json& v);
};
}  // namespace tazlo::lib
