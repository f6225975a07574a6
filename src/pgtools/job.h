#pragma once
// Inside a client-program job (not for other modules).
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "connection/child/child.h"
#include "pgtools/pgtools.h"

namespace tazlo::pgtools {

// A running job's entry; `cancelled` is set by the cancel that takes it.
struct JobEntry {
    std::shared_ptr<connection::child::Started> child;
    std::atomic<bool> cancelled{false};
};

namespace jobs {
// An entry of the same id is replaced (the earlier job stays uncancelled).
std::shared_ptr<JobEntry> insert(const std::string& id, std::shared_ptr<connection::child::Started> child);
// Takes the entry out only while it is still this job's own.
void remove(const std::string& id, const std::shared_ptr<JobEntry>& entry);
}  // namespace jobs

// An unbounded channel of lines that ends when its last sender closes.
class Lines {
public:
    void open_sender();
    void close_sender();
    void send(std::string line);
    std::optional<std::string> receive();

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> queue_;
    int senders_ = 0;
};

// Reads a stream in lines (8192-byte buffer), invalid UTF-8 as U+FFFD;
// closes the stream and its sender at the end.
void read_lines(int fd, std::shared_ptr<Lines> lines);

bool is_error_line(std::string_view line, bool aborting_counts);
// Appends, keeping the last 20.
void keep_error(std::vector<std::string>& errors, std::string line);

}  // namespace tazlo::pgtools
