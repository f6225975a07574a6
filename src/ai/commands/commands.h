#pragma once
// The AI commands: ai_status, ai_stop, ai_chat_cancel and
// ai_download_cancel (sync); ai_complete, ai_chat, ai_test,
// ai_download_model and ai_optimizer_facts (async).
#include <cstdint>
#include <filesystem>
#include <string>

#include "ai/engine/engine.h"
#include "lib/dispatcher.h"

namespace tazlo::ai::commands {

struct AiCompletion {
    std::string state;  // ok, starting, stale
    std::string text;
};
constexpr auto json_shape(lib::Of<AiCompletion>) {
    using T = AiCompletion;
    return lib::shape<T>("AiCompletion", lib::Rules{}, lib::field("state", &T::state), lib::field("text", &T::text));
}

struct AiChatResult {
    std::string text;
    bool cancelled = false;
    std::uint64_t elapsed_ms = 0;
};
constexpr auto json_shape(lib::Of<AiChatResult>) {
    using T = AiChatResult;
    using lib::field;
    return lib::shape<T>("AiChatResult", lib::Rules{}, field("text", &T::text), field("cancelled", &T::cancelled),
                         field("elapsedMs", &T::elapsed_ms));
}

struct AiTestResult {
    engine::EngineStatus status;
    double load_seconds = 0;
    std::uint64_t completion_ms = 0;
    std::string sample;
    std::vector<std::string> devices;
};
constexpr auto json_shape(lib::Of<AiTestResult>) {
    using T = AiTestResult;
    using lib::field;
    return lib::shape<T>("AiTestResult", lib::Rules{}, field("status", &T::status),
                         field("loadSeconds", &T::load_seconds), field("completionMs", &T::completion_ms),
                         field("sample", &T::sample), field("devices", &T::devices));
}

// The engine program: {resource folder}/ai-engine/llama-server, or the
// build's engine folder; the bare name when no folder is known.
std::filesystem::path engine_path();
// Tests: another engine folder (empty: back to the build's).
void set_engine_dir_for_tests(const std::filesystem::path& dir);

Result<Json> ai_status(const lib::Args& args);
Result<Json> ai_stop(const lib::Args& args);
Result<Json> ai_complete(const lib::Args& args);
Result<Json> ai_chat(const lib::Args& args);
Result<Json> ai_chat_cancel(const lib::Args& args);
Result<Json> ai_test(const lib::Args& args);
Result<Json> ai_download_model(const lib::Args& args);
Result<Json> ai_download_cancel(const lib::Args& args);
Result<Json> ai_optimizer_facts(const lib::Args& args);

}  // namespace tazlo::ai::commands
