// Chat bodies and the lines of a streamed answer.
#include <algorithm>

#include "ai/engine/engine.h"

namespace tazlo::ai::engine {

namespace {
// Returns a view into the caller's text, so it lives only as long as that text; all-blank input
// gives an empty view.
std::string_view trimmed(std::string_view s) {
    auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}
}  // namespace

// Limits the answer to 16 to 4096 tokens: 0 becomes 16 and 9000 becomes 4096.
Json chat_body(const std::vector<ChatMessage>& messages, std::uint32_t max_tokens) {
    Json list = Json::array();
    for (const auto& m : messages) list.push_back({{"role", m.role}, {"content", m.content}});
    return Json{{"messages", list},
                {"max_tokens", std::clamp<std::uint32_t>(max_tokens, 16, 4096)},
                {"temperature", 0.2},
                {"stream", true},
                {"cache_prompt", true}};
}

// Nothing comes back for a line that carries no event: a blank one, the [DONE] marker or broken
// JSON. An event without text gives an empty string instead. For example, data:
// {"choices":[{"delta":{"content":"Hi"}}]} gives Hi.
std::optional<std::string> chat_delta(std::string_view line) {
    line = trimmed(line);
    if (!line.starts_with("data:")) return std::nullopt;
    std::string_view rest = trimmed(line.substr(5));
    if (rest == "[DONE]") return std::nullopt;
    Json j = Json::parse(rest, nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    auto ptr = Json::json_pointer("/choices/0/delta/content");
    try {
        if (j.contains(ptr) && j[ptr].is_string()) return j[ptr].get<std::string>();
    } catch (const std::exception&) {
    }
    return std::string();
}

}  // namespace tazlo::ai::engine
