// Inline completion: one POST /infill, given up when a newer request came.
#include <algorithm>

#include "ai/engine/engine.h"
#include "ai/engine/http.h"

namespace tazlo::ai::engine {

// Limits are clamped, not refused: 0 tokens become 1, and 50 ms become 100.
Json infill_body(const InfillRequest& r) {
    Json extra = Json::array();
    for (const auto& e : r.extra) extra.push_back({{"filename", e.filename}, {"text", e.text}});
    return Json{{"input_prefix", r.prefix},
                {"prompt", r.middle},
                {"input_suffix", r.suffix},
                {"input_extra", extra},
                {"n_predict", std::clamp<std::uint32_t>(r.max_tokens, 1, 512)},
                {"t_max_predict_ms", std::clamp<std::uint32_t>(r.max_ms, 100, 10000)},
                {"temperature", 0.1},
                {"top_k", 40},
                {"top_p", 0.99},
                {"samplers", {"top_k", "top_p", "infill"}},
                {"cache_prompt", true},
                {"stream", false},
                {"response_fields", {"content"}}};
}

// There are three outcomes: a text (possibly empty), no value when a newer id overtook this one,
// and a failure.
Result<std::optional<std::string>> infill(std::uint16_t port, const std::string& key, const InfillRequest& request,
                                          std::optional<std::uint64_t> id) {
    // Raises LATEST to this id but never lowers it: with 7 stored, 9 replaces it and 5 leaves it.
    // A failed exchange reloads seen, so the loop ends once another thread has stored an equal or
    // higher id.
    if (id) {
        std::uint64_t seen = LATEST.load();
        while (*id > seen && !LATEST.compare_exchange_weak(seen, *id)) {
        }
    }
    // A request without an id is never overtaken, nor does it overtake others.
    auto stale = [&] { return id && *id < LATEST.load(); };
    if (stale()) return std::optional<std::string>{};
    InUse use(Role::Suggestions);
    http::Request req;
    req.method = "POST";
    req.port = port;
    req.path = "/infill";
    req.key = key;
    req.body = infill_body(request).dump();
    // The extra 15 s lets the engine reach its own time limit first: 3000 ms gives 18000 ms.
    // Widening before the addition keeps a large max_ms from wrapping.
    req.timeout = std::chrono::milliseconds(static_cast<long long>(request.max_ms) + 15000);
    req.abort = stale;
    auto answer = http::perform(req);
    if (!answer) return fail("The AI engine did not answer: " + answer.message());
    // Has to come before the parse, since an aborted answer may hold no body or half of one.
    if (answer->aborted) return std::optional<std::string>{};
    Json body;
    try {
        body = Json::parse(answer->body);
    } catch (const std::exception& e) {
        return fail(std::string("The AI engine answered with something unexpected: ") + e.what());
    }
    if (answer->status >= 200 && answer->status < 300) {
        // A 2xx answer without a text in content counts as an empty completion, not as a failure.
        if (body.is_object() && body.contains("content") && body["content"].is_string())
            return std::optional<std::string>(body["content"].get<std::string>());
        return std::optional<std::string>(std::string());
    }
    std::string reason = "unknown error";
    auto ptr = Json::json_pointer("/error/message");
    try {
        if (body.contains(ptr) && body[ptr].is_string()) reason = body[ptr].get<std::string>();
    } catch (const std::exception&) {
    }
    return fail(fmt::format("The AI engine refused the request ({}): {}", http::status_text(answer->status), reason));
}

}  // namespace tazlo::ai::engine
