// The process-wide table of running COPY jobs: id to cancel flag.
#include <map>
#include <mutex>

#include "copy/copy.h"

namespace tazlo::copy {

namespace jobs {
namespace {

struct Table {
    std::mutex lock;  // only around a lookup, insert or removal
    std::map<std::string, std::shared_ptr<std::atomic<bool>>> flags;
};

// Created on first use; a std::mutex is not poisoned by an earlier holder's failure.
Table& JOBS() {
    static Table table;
    return table;
}

}  // namespace

bool running(const std::string& id) {
    auto& t = JOBS();
    std::lock_guard g(t.lock);
    return t.flags.count(id) > 0;
}

void insert(const std::string& id, std::shared_ptr<std::atomic<bool>> flag) {
    auto& t = JOBS();
    std::lock_guard g(t.lock);
    t.flags[id] = std::move(flag);
}

// Removes the entry only while it still holds this flag: a later job that
// took the id stays cancellable.
void remove(const std::string& id, const std::shared_ptr<std::atomic<bool>>& flag) {
    auto& t = JOBS();
    std::lock_guard g(t.lock);
    auto it = t.flags.find(id);
    if (it != t.flags.end() && it->second == flag) t.flags.erase(it);
}

std::shared_ptr<std::atomic<bool>> find(const std::string& id) {
    auto& t = JOBS();
    std::lock_guard g(t.lock);
    auto it = t.flags.find(id);
    return it == t.flags.end() ? nullptr : it->second;
}

}  // namespace jobs

Job Job::start(std::string id) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    jobs::insert(id, flag);
    return Job(std::move(id), std::move(flag));
}

Job::~Job() {
    if (flag_) jobs::remove(id_, flag_);
}

void copy_cancel(const std::string& job_id) {
    if (auto flag = jobs::find(job_id)) flag->store(true, std::memory_order_seq_cst);
}

}  // namespace tazlo::copy
