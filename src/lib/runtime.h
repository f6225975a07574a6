#pragma once
// The command runtime: one worker per processor. Command bodies are mostly
// blocking; blocking work on a worker runs inside block_in_place so that the
// other queued tasks move to another thread meanwhile.
#include <functional>
#include <type_traits>

namespace tazlo::lib::runtime {

enum class Flavor { None, MultiThread, CurrentThread };

// Starts one task on the command runtime (created on first use).
void spawn(std::function<void()> task);

// Which scheduler runs the calling thread.
Flavor current();

// Marks the calling worker as blocked for the duration (a no-op off the runtime).
class BlockingSection {
public:
    BlockingSection();
    ~BlockingSection();
    BlockingSection(const BlockingSection&) = delete;
    BlockingSection& operator=(const BlockingSection&) = delete;

private:
    bool active_;
};

template <class F>
auto block_in_place(F&& f) -> std::invoke_result_t<F> {
    BlockingSection section;
    return std::forward<F>(f)();
}

}  // namespace tazlo::lib::runtime
