// Opening a Secret Service session with a time limit. Each call makes its own
// service proxy and session; the bus connection is the process's session bus.
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "connection/password/session_impl.h"

namespace tazlo::connection::password::platform {

namespace {

std::atomic<bool> g_unavailable{false};
std::atomic<int> g_limit_ms{5000};

std::string take_message(GError* error) {
    std::string m = error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return m;
}

// Runs on the connect thread: a new (unshared) service proxy with its
// encrypted session, on the process's session bus.
Result<std::unique_ptr<Session::Impl>> open_session() {
    auto impl = std::make_unique<Session::Impl>();
    GError* error = nullptr;
    impl->service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!impl->service) return fail(take_message(error));
    return impl;
}

struct Outcome {
    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;
    bool abandoned = false;
    std::optional<Result<std::unique_ptr<Session::Impl>>> result;
};

}  // namespace

Session::Impl::~Impl() {
    if (service) g_object_unref(service);
}

Session::Session(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Session::~Session() = default;
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;

bool unavailable() { return g_unavailable.load(); }

void reset_for_tests(int connect_limit_ms) {
    g_unavailable = false;
    g_limit_ms = connect_limit_ms;
}

Result<Session> connect() {
    if (g_unavailable) return fail("the Secret Service did not answer earlier in this session");
    auto outcome = std::make_shared<Outcome>();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_limit_ms.load());
    try {
        std::thread([outcome] {
            auto r = open_session();
            std::lock_guard lock(outcome->mutex);
            // A late outcome is dropped here, on this thread.
            if (outcome->abandoned) return;
            outcome->result.emplace(std::move(r));
            outcome->done = true;
            outcome->ready.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
    std::unique_lock lock(outcome->mutex);
    if (!outcome->ready.wait_until(lock, deadline, [&] { return outcome->done; })) {
        outcome->abandoned = true;
        g_unavailable = true;
        return fail(fmt::format("the Secret Service did not answer within {} seconds",
                                (g_limit_ms.load() + 999) / 1000));
    }
    auto r = std::move(*outcome->result);
    if (!r) return fail("Failed to connect to Secret Service: " + r.message());
    return Session(std::move(r).value());
}

}  // namespace tazlo::connection::password::platform
