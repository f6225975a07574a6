/*
 * Answers the commands that work with the local AI engine: status, stop, completion, streamed
 * chat, chat cancel and a self-test. The commands that generate text find the program with
 * engine_path and the model with resolve_model, then call ensure_ready for a port and key, and
 * send their request with those. Completion and the test run under the Suggestions role and chat
 * under Optimizer, while status and stop take the role from the caller. A chat and its cancel
 * arrive as separate calls and meet only in the counter CHAT_GENERATION.
 */
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <mutex>

#include "ai/commands/commands.h"
#include "ai/engine/http.h"
#include "lib/utf8.h"

namespace tazlo::ai::commands {

namespace fs = std::filesystem;
using engine::Role;
using Clock = std::chrono::steady_clock;

namespace {

// Guards g_test_dir, which engine_path reads and set_engine_dir_for_tests replaces.
std::mutex g_dir_mutex;
fs::path g_test_dir;

// The application's resource folder: beside the executable's folder, in lib/.
std::optional<fs::path> resource_dir() {
    char buf[4096];
    // readlink adds no terminating zero, so the string below is built from the returned length n.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::nullopt;
    fs::path exe(std::string(buf, static_cast<std::size_t>(n)));
    // Two parent steps drop the program name and its folder: /opt/x/bin/app gives
    // /opt/x/lib/tazlo-community.
    return exe.parent_path().parent_path() / "lib" / "tazlo-community";
}

// An absent role means Suggestions; a role that does not convert is returned as an error, not
// replaced by the default.
Result<Role> role_of(const lib::Args& args) {
    TAZLO_TRY(auto role, args.optional<Role>("role"));
    return role.value_or(Role::Suggestions);
}

// A fixed request for ai_test, capped at 32 tokens and 3000 ms so that the test measures a short
// completion.
engine::InfillRequest sample_request() {
    engine::InfillRequest r;
    r.prefix = "-- Employees hired this year\n";
    r.middle = "SELECT employee_id, last_name\nFROM employees\nWHERE ";
    r.suffix = "\n";
    r.extra = {{"schema.sql", "-- Table EMPLOYEES: EMPLOYEE_ID NUMBER, LAST_NAME VARCHAR2, HIRE_DATE DATE"}};
    r.max_tokens = 32;
    r.max_ms = 3000;
    return r;
}

// Picks the message out of an error body, so {"error":{"message":"too long"}} gives "too long". A
// body that is not JSON, or has no such string, comes back whole, so the caller still has
// something to show.
std::string reason_of(const std::string& body) {
    Json j = Json::parse(body, nullptr, false);
    auto ptr = Json::json_pointer("/error/message");
    try {
        if (!j.is_discarded() && j.contains(ptr) && j[ptr].is_string()) return j[ptr].get<std::string>();
    } catch (const std::exception&) {
    }
    return body;
}

struct ChatOutcome {
    std::string text;
    bool cancelled = false;
};

// Posts the messages and collects the answer while it streams, sending each piece of text to the
// events channel as it arrives. A cancelled chat is a success, not an error: it returns the text
// received so far with cancelled set.
Result<ChatOutcome> chat(const engine::Ready& ready, const std::vector<engine::ChatMessage>& messages,
                         std::uint32_t max_tokens, const lib::Channel& events) {
    // The counter's value at the start identifies this chat. If it was 4 and ai_chat_cancel makes
    // it 5, the comparison below turns true and stays true, with no flag that has to be reset for
    // the next chat.
    std::uint64_t generation = engine::CHAT_GENERATION.load();
    auto cancelled = [&] { return engine::CHAT_GENERATION.load() != generation; };
    engine::InUse use(Role::Optimizer);
    ChatOutcome out;
    std::string buffer;
    bool finished = false;
    engine::http::Request req;
    req.method = "POST";
    req.port = ready.port;
    req.path = "/v1/chat/completions";
    req.key = ready.key;
    req.body = engine::chat_body(messages, max_tokens).dump();
    req.timeout = std::chrono::seconds(600);
    // The same test is given to the HTTP client as well, because on_data runs only when data
    // arrives.
    req.abort = cancelled;
    req.on_data = [&](std::string_view chunk) {
        if (cancelled()) {
            out.cancelled = true;
            return false;
        }
        engine::touch(Role::Optimizer);
        // Chunks end anywhere, even inside a line or a multi-byte character. Bytes wait in the
        // buffer until a newline completes the line, and only whole lines are converted to UTF-8
        // and parsed.
        buffer.append(chunk);
        std::size_t nl;
        while ((nl = buffer.find('\n')) != std::string::npos) {
            std::string line = lib::utf8_lossy(std::string_view(buffer).substr(0, nl + 1));
            buffer.erase(0, nl + 1);
            if (line.find_first_not_of(" \t\r\n") == std::string::npos) continue;
            auto piece = engine::chat_delta(line);
            if (piece) {
                if (!piece->empty()) {
                    out.text += *piece;
                    events.send(Json{{"kind", "text"}, {"text", *piece}});
                }
            } else if (line.find("[DONE]") != std::string::npos) {
                finished = true;
                return false;
            }
        }
        return true;
    };
    bool broken = false;
    auto answer = engine::http::perform(req, &broken);
    if (!answer) {
        // The flag from perform chooses between two messages: an engine that stopped while
        // answering and one that gave no answer.
        if (broken) return fail("The AI engine stopped answering: " + answer.message());
        return fail("The AI engine did not answer: " + answer.message());
    }
    if (answer->aborted) out.cancelled = true;
    // The status is judged only when the exchange ran to its end; a transfer ended early by
    // on_data or by the abort test is not a refusal.
    if (!answer->stopped && !answer->aborted && (answer->status < 200 || answer->status >= 300))
        return fail(fmt::format("The AI engine refused the request ({}): {}",
                                engine::http::status_text(answer->status), reason_of(answer->body)));
    (void)finished;
    return out;
}

}  // namespace

void set_engine_dir_for_tests(const fs::path& dir) {
    std::lock_guard lock(g_dir_mutex);
    g_test_dir = dir;
}

// Chooses the engine in a fixed order: the test folder, the bundled program if that file exists,
// then the folder from engine_dir_setting. If none applies, the bundled path is returned even
// though no file is there, so status can show where it was expected.
fs::path engine_path() {
    {
        std::lock_guard lock(g_dir_mutex);
        if (!g_test_dir.empty()) return g_test_dir / "llama-server";
    }
    std::optional<fs::path> bundled;
    if (auto dir = resource_dir()) bundled = *dir / "ai-engine" / "llama-server";
    std::error_code ec;
    if (bundled && fs::is_regular_file(*bundled, ec)) return *bundled;
    std::string setting = engine::engine_dir_setting();
    if (!setting.empty()) return fs::path(setting) / "llama-server";
    // Only ever shown: a bare name is never run (ensure_ready wants an absolute path).
    return bundled ? *bundled : fs::path("llama-server");
}

// Both the program and the model are resolved the same way as for a completion or chat, so the
// status describes the files those would use.
Result<Json> ai_status(const lib::Args& args) {
    TAZLO_TRY(auto model, args.required<std::string>("modelPath"));
    TAZLO_TRY(Role role, role_of(args));
    fs::path exe = engine_path();
    return lib::to_json(engine::status(role, exe, engine::resolve_model(model, role)));
}

Result<Json> ai_stop(const lib::Args& args) {
    TAZLO_TRY(Role role, role_of(args));
    engine::stop(role);
    return Json(nullptr);
}

// Never waits for the engine to load: the caller gets the state "starting" and can ask again. The
// state "stale" means infill returned no text for this id, and "ok" carries the text.
Result<Json> ai_complete(const lib::Args& args) {
    TAZLO_TRY(auto config, args.required<engine::EngineConfig>("config"));
    TAZLO_TRY(auto request, args.required<engine::InfillRequest>("request"));
    TAZLO_TRY(std::uint64_t id, args.required<std::uint64_t>("id"));
    fs::path exe = engine_path();
    config.model_path = engine::resolve_model(config.model_path, Role::Suggestions);
    // With a wait of zero, an engine that is still loading comes back as an error whose message is
    // exactly "starting"; every other message is a real failure.
    auto ready = engine::ensure_ready(Role::Suggestions, exe, config, std::chrono::milliseconds(0));
    if (!ready) {
        if (ready.message() == "starting") return lib::to_json(AiCompletion{"starting", ""});
        return std::move(ready).error();
    }
    engine::touch(Role::Suggestions);
    TAZLO_TRY(auto text, engine::infill(ready->port, ready->key, request, id));
    if (!text) return lib::to_json(AiCompletion{"stale", ""});
    return lib::to_json(AiCompletion{"ok", std::move(*text)});
}

Result<Json> ai_chat(const lib::Args& args) {
    TAZLO_TRY(auto config, args.required<engine::EngineConfig>("config"));
    TAZLO_TRY(auto messages, args.required<std::vector<engine::ChatMessage>>("messages"));
    TAZLO_TRY(std::uint32_t max_tokens, args.required<std::uint32_t>("maxTokens"));
    TAZLO_TRY(auto events, args.channel("events"));
    // Taken before the engine is made ready, so elapsedMs includes the time spent loading the
    // model.
    auto started = Clock::now();
    fs::path exe = engine_path();
    config.model_path = engine::resolve_model(config.model_path, Role::Optimizer);
    auto ready = engine::ensure_ready(Role::Optimizer, exe, config, std::chrono::milliseconds(0));
    // The first call does not wait, so the "loading" event is sent only when there is something to
    // wait for. The second call then waits up to 300 seconds.
    if (!ready && ready.message() == "starting") {
        events.send(Json{{"kind", "loading"}});
        ready = engine::ensure_ready(Role::Optimizer, exe, config, std::chrono::seconds(300));
        if (!ready && ready.message() == "starting")
            return fail("The AI optimizer's model did not finish loading within 5 minutes.");
    }
    if (!ready) return std::move(ready).error();
    engine::touch(Role::Optimizer);
    TAZLO_TRY(auto outcome, chat(*ready, messages, max_tokens, events));
    engine::touch(Role::Optimizer);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    return lib::to_json(AiChatResult{std::move(outcome.text), outcome.cancelled, static_cast<std::uint64_t>(ms)});
}

// Ends every chat that has already read the counter. It returns at once, and each chat stops when
// it next compares the value.
Result<Json> ai_chat_cancel(const lib::Args&) {
    engine::CHAT_GENERATION.fetch_add(1);
    return Json(nullptr);
}

Result<Json> ai_test(const lib::Args& args) {
    TAZLO_TRY(auto config, args.required<engine::EngineConfig>("config"));
    auto started = Clock::now();
    fs::path exe = engine_path();
    config.model_path = engine::resolve_model(config.model_path, Role::Suggestions);
    auto ready = engine::ensure_ready(Role::Suggestions, exe, config, std::chrono::seconds(180));
    if (!ready) {
        if (ready.message() == "starting") return fail("The AI engine did not finish loading the model within 3 minutes.");
        return std::move(ready).error();
    }
    AiTestResult out;
    // Time until the engine was ready; with an engine already running this is close to zero. The
    // completion is timed separately from the clock value taken next.
    out.load_seconds = std::chrono::duration<double>(Clock::now() - started).count();
    auto second = Clock::now();
    TAZLO_TRY(auto sample, engine::infill(ready->port, ready->key, sample_request(), std::nullopt));
    out.completion_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - second).count());
    out.sample = sample.value_or("");
    out.devices = engine::available_devices(exe);
    out.status = engine::status(Role::Suggestions, exe, config.model_path);
    return lib::to_json(out);
}

}  // namespace tazlo::ai::commands
