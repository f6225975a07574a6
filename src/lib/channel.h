#pragma once
// A progress channel: the interface creates one per call and passes its
// reference as an argument; the command sends JSON records through it.
#include <functional>
#include <memory>

#include "lib/json.h"

namespace tazlo::lib {

class Channel {
public:
    // The sink answers false once the receiving side is gone.
    using Sink = std::function<bool(const Json& record)>;

    Channel() = default;
    explicit Channel(Sink sink) : sink_(std::make_shared<Sink>(std::move(sink))) {}

    // Safe from any thread; records arrive in the order sent. A record that
    // cannot be delivered is dropped and false is answered.
    bool send(const Json& record) const { return sink_ && *sink_ && (*sink_)(record); }
    explicit operator bool() const { return static_cast<bool>(sink_); }

private:
    std::shared_ptr<Sink> sink_;
};

}  // namespace tazlo::lib
