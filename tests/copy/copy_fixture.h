#pragma once
// What the COPY job tests share: a schema of their own on the fixture
// cluster, the events a job sends, files and psql as the peer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "copy/copy.h"
#include "support/fixtures.h"
#include "support/pg_profile.h"

namespace tazlo::copy::test {

namespace fs = std::filesystem;
using tazlo::test::psql;

// A schema dropped at the end of the test.
class Schema {
public:
    Schema() : name_(tazlo::test::unique_id("copy_s")) {
        for (char& c : name_)
            if (c == '-') c = '_';
        psql("create schema " + name_);
    }
    ~Schema() { psql("drop schema " + name_ + " cascade"); }
    const std::string& name() const { return name_; }
    TableRef table(const std::string& t) const { return {name_, t}; }
    std::string q(const std::string& t) const { return name_ + "." + t; }

private:
    std::string name_;
};

// The events of one job, in order; `on_event` may act on each (a cancel).
class Events {
public:
    std::function<void(const CopyEvent&)> on_event;
    EventSink sink() {
        return [this](const CopyEvent& e) {
            {
                std::lock_guard g(m_);
                all_.push_back(e);
            }
            if (on_event) on_event(e);
        };
    }
    std::vector<CopyEvent> all() {
        std::lock_guard g(m_);
        return all_;
    }
    template <class E>
    std::vector<E> of() {
        std::vector<E> out;
        for (const auto& e : all())
            if (auto* p = std::get_if<E>(&e)) out.push_back(*p);
        return out;
    }
    std::vector<std::string> log() {
        std::vector<std::string> lines;
        for (const auto& e : of<LogEvent>()) lines.insert(lines.end(), e.lines.begin(), e.lines.end());
        return lines;
    }

private:
    std::mutex m_;
    std::vector<CopyEvent> all_;
};

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

inline bool present(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// psql's own \copy of a query into a file, with the session settings the
// jobs' sessions have. Answers psql's output (empty when it went well).
inline std::string psql_copy_to(const std::string& query, const fs::path& file, const std::string& options) {
    const auto* f = tazlo::test::pg();
    std::string cmd = "PGDATESTYLE='ISO, YMD' PGOPTIONS='-c intervalstyle=postgres' psql -X -q -h '" + f->socket +
                      "' -p " + f->port + " -U " + f->user + " -d postgres -v ON_ERROR_STOP=1 -c \"\\copy (" +
                      query + ") to '" + file.string() + "' (" + options + ")\" 2>&1";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

// A folder the server's own user can write to (for marker files).
inline fs::path open_folder(const fs::path& parent) {
    fs::path d = parent / "open";
    fs::create_directories(d);
    ::chmod(d.c_str(), 0777);
    ::chmod(parent.c_str(), 0755);
    return d;
}

}  // namespace tazlo::copy::test
