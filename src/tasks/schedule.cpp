/*
 * Turns a task's schedule into one marked line of the user's crontab and keeps that line in step
 * with the stored task list. schedule_task makes the whole change inside update_tasks, so the
 * folder's lock covers the crontab's read and rewrite too. It reads the current text, filters out
 * the task's old line by its trailing marker, appends a new one if there is a schedule, and pipes
 * the result back to crontab. The task's stored schedule changes only after crontab has accepted
 * the text.
 */
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "connection/child/child.h"
#include "tasks/tasks.h"

namespace tazlo::tasks {

namespace fs = std::filesystem;
namespace child = connection::child;

namespace {

constexpr const char* kRefused = "crontab refused the schedule.";

// Ends the task's line so that it can be found again: crontab_line writes it and crontab_without
// looks for it, so a change here orphans lines already installed. The shell that runs the command
// reads it as a comment.
std::string marker(std::string_view id) { return fmt::format("# tazlo-task:{}", id); }

// The size test has to come first: for a shorter s the subtraction would wrap and substr would
// throw.
bool ends_with(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// Empty text passes, so a caller that needs a digit tests for that itself, as in_range does.
bool digits_or_empty(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Drops leading zeros: "07" gives "7", while "00" loses both digits and falls back to "0".
std::string number(std::string_view s) {
    while (!s.empty() && s.front() == '0') s.remove_prefix(1);
    return s.empty() ? "0" : std::string(s);
}

// Both outputs of a child read to their ends, raw bytes.
struct Output {
    std::string out, err;
};

// Polls both pipes together, because a child that fills one while the parent waits on the other
// would block them both. Each descriptor is closed when its stream ends.
Result<Output> read_both(int out_fd, int err_fd) {
    Output o;
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* into[2] = {&o.out, &o.err};
    int open = 2;
    char buf[8192];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return fail(child::os_error(errno));
        }
        for (int i = 0; i < 2; ++i) {
            // A closed pipe with nothing left may report POLLHUP without POLLIN; the read then
            // returns 0 and retires the slot.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ::close(fds[i].fd);
                // poll ignores negative descriptors, so the finished slot can stay in the array
                // while the other is still read.
                fds[i].fd = -1;
                --open;
            } else {
                into[i]->append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    return o;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.remove_suffix(1);
    return s;
}

Result<std::string> current_crontab(const fs::path& program) {
    child::StartOptions opts;
    opts.pipe_stdout = opts.pipe_stderr = true;
    auto started = child::start({program.string(), "-l"}, opts);
    if (!started) return fail(fmt::format("crontab could not run: {}", started.message()));
    auto& c = **started;
    // Drained before the wait, since a child blocked on a full pipe would never exit.
    auto out = read_both(c.take_stdout(), c.take_stderr());
    // The child is waited for before either result is judged, so a failed read does not leave it
    // uncollected.
    auto exit = c.wait();
    if (!out) return fail(out.message());
    if (!exit) return fail(exit.message());
    // An empty exit_code compares unequal to 0, so a child that left no exit code goes on to the
    // failures below.
    if (exit->exit_code == 0) return std::move(out->out);
    // A user without a crontab has an empty one; any other failure would
    // make the rewrite lose the user's lines.
    if (out->err.find("no crontab for") != std::string::npos) return std::string();
    std::string_view err = trimmed(out->err);
    if (!err.empty()) return fail(std::string(err));
    return fail(exit->exit_code ? fmt::format("crontab -l ended with exit code {}.", *exit->exit_code)
                                : std::string("crontab -l was stopped before it ended."));
}

Status install_crontab(const fs::path& program, const std::string& text) {
    child::StartOptions opts;
    opts.pipe_stdin = true;
    auto started = child::start({program.string(), "-"}, opts);
    if (!started) return fail(fmt::format("crontab could not run: {}", started.message()));
    auto& c = **started;
    int in = c.take_stdin();
    std::size_t done = 0;
    // Kept until after the close and the wait, so a failed write still ends the child's input and
    // collects it.
    int write_error = 0;
    while (done < text.size()) {
        ssize_t n = ::write(in, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            write_error = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(in);
    // crontab reads its input to the end, so this wait relies on the write end having been closed
    // just before.
    auto exit = c.wait();
    if (write_error) return fail(child::os_error(write_error));
    if (!exit) return fail(exit.message());
    if (exit->exit_code != 0) return fail(kRefused);
    return {};
}

// The id appears twice in the line, as an argument and in the marker, and quoting would not stop
// cron from splitting at a line break or %. Taking the bytes as unsigned lets UTF-8 bytes from
// 0x80 up pass instead of comparing as negative.
Status check_id(std::string_view id) {
    for (unsigned char c : id)
        if (c < 0x20 || c == 0x7f || c == '%')
            return fail(
                "The task's id holds a line break, another control character or %, which a crontab line cannot "
                "carry: create the task again under a plain name.");
    return {};
}

}  // namespace

// Returns the lines without their ends, dropping each one that carries the task's marker,
// duplicates included. Blank lines stay, but a final newline adds none: "a\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string> crontab_without(std::string_view crontab, std::string_view task_id) {
    std::vector<std::string> lines;
    std::string mark = marker(task_id);
    std::size_t at = 0;
    while (at < crontab.size()) {
        std::size_t end = crontab.find('\n', at);
        std::string_view line = crontab.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? crontab.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!ends_with(line, mark)) lines.emplace_back(line);
    }
    return lines;
}

// Within single quotes the shell takes everything literally except the quote itself, which has to
// close the word, stand escaped and reopen it. Empty text still yields a word, ''.
std::string shell_word(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// A weekly schedule at "07:05" on MON and FRI for the task t1 gives 5 7 * * MON,FRI '/opt/app'
// --run-task 't1' # tazlo-task:t1. The time is checked in full even for an hourly schedule, which
// uses only its minute.
Result<std::string> crontab_line(const TaskSchedule& schedule, std::string_view executable, std::string_view task_id) {
    TAZLO_CHECK(check_id(task_id));
    if (executable.find_first_of("\n\r") != std::string_view::npos || executable.find('\0') != std::string_view::npos)
        return fail("The program's path holds a line break, which a crontab line cannot carry.");
    // "HH:MM" and nothing else: "7" or "25:00" is no time of day.
    std::string_view at = schedule.at, hour_text, minute_text;
    auto colon = at.find(':');
    if (colon != std::string_view::npos) {
        hour_text = at.substr(0, colon);
        minute_text = at.substr(colon + 1);
    }
    // The length and digit tests come before stoi, which would throw on text without a number.
    // "12:34:56" fails here, as the part after its first colon is too long.
    auto in_range = [](std::string_view digits, int top) {
        if (digits.empty() || digits.size() > 2 || !digits_or_empty(digits)) return false;
        return std::stoi(std::string(digits)) <= top;
    };
    if (colon == std::string_view::npos || !in_range(hour_text, 23) || !in_range(minute_text, 59))
        return fail(fmt::format("The time of a schedule is HH:MM, from 00:00 to 23:59, not \"{}\".", at));
    std::string hour = number(hour_text), minute = number(minute_text);
    std::string fields;
    // "09:15" becomes "15 * * * *", a quarter past each hour.
    if (schedule.every == "hourly") {
        fields = fmt::format("{} * * * *", minute);
    } else if (schedule.every == "weekly") {
        static const char* kDays[] = {"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"};
        std::string days;
        for (const auto& d : schedule.days) {
            // The names go unquoted into the line, so only exact matches are let in; "mon" is
            // refused.
            if (std::find(std::begin(kDays), std::end(kDays), d) == std::end(kDays)) return fail(kRefused);
            if (!days.empty()) days += ',';
            days += d;
        }
        fields = fmt::format("{} {} * * {}", minute, hour, days.empty() ? "MON" : days);
    } else {
        // Daily, for whatever is neither hourly nor weekly: "07:05" becomes "5 7 * * *".
        fields = fmt::format("{} {} * * *", minute, hour);
    }
    // cron reads an unescaped % in the command as a line end.
    std::string path;
    // /opt/50%/app becomes /opt/50\%/app. The id needs no such step, since check_id has already
    // refused a % in it.
    for (char c : executable) {
        if (c == '%') path += '\\';
        path += c;
    }
    return fmt::format("{} {} --run-task {} {}", fields, shell_word(path), shell_word(task_id), marker(task_id));
}

Result<std::string> schedule_task(const fs::path& folder, std::string_view task_id,
                                  const std::optional<TaskSchedule>& schedule, const fs::path& executable) {
    auto program = child::find_program("crontab");
    auto s = update_tasks(folder, [&](TaskList& list) -> Status {
        Task* task = nullptr;
        for (auto& t : list)
            if (t.id == task_id) {
                task = &t;
                break;
            }
        if (!task) return fail("Save the task first.");
        std::optional<std::string> line;
        if (schedule) {
            TAZLO_TRY(auto l, crontab_line(*schedule, executable.string(), task->id));
            line = std::move(l);
        }
        // Tested after the task and its schedule, so their messages come first when several things
        // are wrong.
        if (!program) return fail("crontab could not run: the program crontab was not found on the search path.");
        TAZLO_TRY(auto current, current_crontab(*program));
        // The old line goes in either case: rescheduling then replaces it, and having no schedule
        // simply removes it.
        auto lines = crontab_without(current, task->id);
        if (line) lines.push_back(*line);
        std::string text;
        for (const auto& l : lines) text += l + "\n";
        // With no lines left, crontab is still sent one empty line rather than no input at all.
        if (text.empty()) text = "\n";
        TAZLO_CHECK(install_crontab(*program, text));
        // Set last, because update_tasks writes the list only when this function succeeds; a
        // refused install leaves the old schedule stored.
        task->schedule = schedule;
        return {};
    });
    if (!s) return fail(s.message());
    return std::string(schedule ? "In your crontab." : "Taken out of your crontab.");
}

}  // namespace tazlo::tasks
