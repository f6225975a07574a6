/*
 * Runs queued tasks on detached worker threads that share one queue, one mutex and three counters.
 * spawn queues a task and starts a worker only when none is idle and running_ is below target_ +
 * blocked_. A BlockingSection on a worker raises blocked_, and with it that limit, so waiting
 * tasks can get another thread. Its destructor lowers the limit again, and surplus workers then
 * end by themselves.
 */
#include "lib/runtime.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tazlo::lib::runtime {

namespace {

thread_local bool t_on_runtime = false;
thread_local bool t_blocking = false;

// A pool that keeps `target` workers free to take tasks: a worker inside a
// blocking section does not count, and a spare thread is started for it.
class Pool {
public:
    Pool() : target_(std::max(1u, std::thread::hardware_concurrency())) {
        std::lock_guard lock(m_);
        for (unsigned i = 0; i < target_; ++i) start_worker();
    }

    void spawn(std::function<void()> task) {
        std::lock_guard lock(m_);
        queue_.push_back(std::move(task));
        // With target_ 4 and one worker blocked, a fifth thread may start here; at the limit the
        // task waits for a worker to finish its current one.
        if (idle_ == 0 && running_ < target_ + blocked_) start_worker();
        cv_.notify_one();
    }

    void enter_blocking() {
        std::lock_guard lock(m_);
        ++blocked_;
        if (!queue_.empty() && idle_ == 0) start_worker();
    }

    void leave_blocking() {
        std::lock_guard lock(m_);
        --blocked_;
    }

private:
    // Call with m_ held: running_ counts the thread before it runs, and work() then waits for the
    // lock.
    void start_worker() {
        ++running_;
        std::thread([this] { work(); }).detach();
    }

    void work() {
        t_on_runtime = true;
        std::unique_lock lock(m_);
        for (;;) {
            ++idle_;
            bool got = cv_.wait_for(lock, std::chrono::seconds(30), [&] { return !queue_.empty(); });
            --idle_;
            if (!got) {
                // Spare threads started for blocked workers end when idle.
                if (running_ > target_ + blocked_) {
                    --running_;
                    return;
                }
                continue;
            }
            auto task = std::move(queue_.front());
            queue_.pop_front();
            // The task may itself call spawn or enter a BlockingSection, which lock m_, so it must
            // run unlocked.
            lock.unlock();
            task();
            lock.lock();
            if (running_ > target_ + blocked_ && queue_.empty()) {
                --running_;
                return;
            }
        }
    }

    const unsigned target_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    unsigned running_ = 0;
    unsigned idle_ = 0;
    unsigned blocked_ = 0;
};

Pool& pool() {
    static Pool* p = new Pool();  // lives until exit; workers are detached
    return *p;
}

}  // namespace

void spawn(std::function<void()> task) { pool().spawn(std::move(task)); }

Flavor current() { return t_on_runtime ? Flavor::MultiThread : Flavor::None; }

// A nested section stays inactive, so each blocked worker counts once in blocked_.
BlockingSection::BlockingSection() : active_(t_on_runtime && !t_blocking) {
    if (active_) {
        t_blocking = true;
        pool().enter_blocking();
    }
}

BlockingSection::~BlockingSection() {
    if (active_) {
        pool().leave_blocking();
        t_blocking = false;
    }
}

}  // namespace tazlo::lib::runtime
