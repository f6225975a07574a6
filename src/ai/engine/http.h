#pragma once
// The one HTTP client of the engine requests: 127.0.0.1 only, never through
// a proxy, 2 s to connect, each request with its own time-out. A request
// waits on its socket in short slices so a caller can abort it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace tazlo::ai::engine::http {

struct Request {
    std::string method = "GET";
    std::uint16_t port = 0;
    std::string path;
    std::string key;   // sent as Authorization: Bearer {key}
    std::string body;  // JSON, for POST
    std::chrono::milliseconds timeout{2000};
    // Each piece of the body of a 2xx answer; false stops reading.
    std::function<bool(std::string_view)> on_data;
    // Asked at least every 15 ms while waiting; true aborts the request.
    std::function<bool()> abort;
};

struct Response {
    long status = 0;
    std::string body;       // the body, unless on_data took a 2xx one
    bool stopped = false;   // on_data said stop
    bool aborted = false;   // abort said so
};

// Fails with the client's error text when nothing or only part came.
// `broken_after_head` tells a failure after the status from one before it.
Result<Response> perform(const Request& request, bool* broken_after_head = nullptr);

// "503 Service Unavailable"
std::string status_text(long status);

}  // namespace tazlo::ai::engine::http
