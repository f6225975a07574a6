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

// A job's entry, listed before its program starts so that a cancel given
// while it starts is never lost nor taken by an earlier job of the same id.
class JobEntry {
public:
    // The started program; a cancel that came first ends it at once.
    void attach(std::shared_ptr<connection::child::Started> child);
    // Marks the job cancelled and ends its program if it has one.
    void cancel();
    bool cancelled() const { return cancelled_; }

private:
    std::mutex mutex_;
    std::shared_ptr<connection::child::Started> child_;
    std::atomic<bool> cancelled_{false};
};

namespace jobs {
// An entry of the same id is replaced (the earlier job stays uncancelled).
std::shared_ptr<JobEntry> insert(const std::string& id);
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
