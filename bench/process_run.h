#pragma once
// Timing whole processes for the benchmarks: a command's run until a
// condition on its output, its peak resident memory, and two commands in
// turns so that both see the same load of the machine.
#include <fmt/format.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

struct Run {
    double ms = 0;      // until the process ended, or until the rows wanted were read
    long max_rss_kb = 0;
    bool ok = false;
};

// What ends a measured run: a number of lines read, or the end of the
// answer (tazlo-call prints the answer's closing brace last, before its
// own teardown), or the end of the output.
struct Until {
    std::size_t lines = 0;
    bool answer = false;
};

constexpr Until kAnswer{0, true};
constexpr Until kExit{0, false};
constexpr Until rows(std::size_t n) { return Until{n, false}; }

// Runs argv with stdout piped; the time is taken when `until` is met, and
// the process is then stopped.
inline Run spawn(const std::vector<std::string>& argv, Until until) {
    int out[2];
    if (pipe(out) != 0) return {};
    const auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    Run r;
    std::size_t seen = 0;
    char buf[65536];
    bool stopped = false;
    std::string tail;
    while (true) {
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        seen += static_cast<std::size_t>(std::count(buf, buf + n, '\n'));
        tail = (tail + std::string(buf, static_cast<std::size_t>(n)));
        if (tail.size() > 3) tail.erase(0, tail.size() - 3);
        const bool done = (until.lines != 0 && seen >= until.lines) || (until.answer && tail == "\n}\n");
        if (done) {
            r.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            kill(pid, SIGTERM);
            stopped = true;
            break;
        }
    }
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!stopped) r.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    r.max_rss_kb = usage.ru_maxrss;
    r.ok = stopped || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return r;
}

struct Figures {
    double ms;
    long rss_kb;
};

inline Figures median(const std::vector<std::string>& argv, Until until, int runs) {
    std::vector<double> ms;
    std::vector<long> rss;
    for (int i = 0; i < runs; ++i) {
        Run r = spawn(argv, until);
        if (!r.ok) {
            fmt::print(stderr, "run failed: {}\n", argv[1]);
            std::exit(1);
        }
        ms.push_back(r.ms);
        rss.push_back(r.max_rss_kb);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(rss.begin(), rss.end());
    return {ms[ms.size() / 2], rss.back()};
}

// Both commands in turns, so that both see the same load of the machine.
inline std::pair<Figures, Figures> side_by_side(const std::vector<std::string>& a, Until a_until,
                                         const std::vector<std::string>& b, Until b_until, int runs) {
    std::vector<double> ams, bms;
    std::vector<long> arss, brss;
    for (int i = 0; i < runs; ++i) {
        for (int k = 0; k < 2; ++k) {
            Run r = k == 0 ? spawn(a, a_until) : spawn(b, b_until);
            if (!r.ok) {
                fmt::print(stderr, "run failed: {}\n", (k == 0 ? a : b)[1]);
                std::exit(1);
            }
            (k == 0 ? ams : bms).push_back(r.ms);
            (k == 0 ? arss : brss).push_back(r.max_rss_kb);
        }
    }
    auto mid = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    return {{mid(ams), *std::max_element(arss.begin(), arss.end())},
            {mid(bms), *std::max_element(brss.begin(), brss.end())}};
}

}  // namespace bench
