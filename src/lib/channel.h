#pragma once
// A progress channel: the interface creates one per call and passes its
// reference as an argument; the command sends JSON records through it.
#include <functional>
#include <memory>
#include <string>

#include "lib/json.h"

namespace tazlo::lib {

class Channel {
public:
    // The sink answers false once the receiving side is gone.
    using Sink = std::function<bool(const Json& record)>;
    // A sink that takes records already written as JSON text.
    using TextSink = std::function<bool(std::string record)>;

    Channel() = default;
    explicit Channel(Sink sink) : sink_(std::make_shared<Sink>(std::move(sink))) {}
    Channel(Sink sink, TextSink text)
        : sink_(std::make_shared<Sink>(std::move(sink))), text_(std::make_shared<TextSink>(std::move(text))) {}

    // Safe from any thread; records arrive in the order sent. A record that
    // cannot be delivered is dropped and false is answered.
    bool send(const Json& record) const { return sink_ && *sink_ && (*sink_)(record); }
    // The same for a record the sender wrote as JSON text (large records skip
    // the JSON value): a text of lib's writers (json_text_of,
    // append_json_text), valid UTF-8. A sink without a text form reads it back.
    bool send_text(std::string record) const {
        if (text_ && *text_) return (*text_)(std::move(record));
        Json value = Json::parse(record, nullptr, false);
        return !value.is_discarded() && send(value);
    }
    explicit operator bool() const { return static_cast<bool>(sink_); }

private:
    std::shared_ptr<Sink> sink_;
    std::shared_ptr<TextSink> text_;
};

}  // namespace tazlo::lib
