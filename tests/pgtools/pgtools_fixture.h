#pragma once
// What the client-program job tests share: databases of their own on the
// fixture cluster, the events of a job, the real client programs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "pgtools/pgtools.h"
#include "support/fixtures.h"
#include "support/pg_profile.h"

namespace tazlo::pgtools::testing {

namespace fs = std::filesystem;
using tazlo::test::psql;

inline const std::string kBin = "/usr/lib/postgresql/15/bin";

// A database dropped at the end of the test.
class Database {
public:
    explicit Database(const std::string& stem, const std::string& extra = "") : name_(tazlo::test::unique_id(stem)) {
        for (char& c : name_)
            if (c == '-') c = '_';
        psql("create database " + name_ + " " + extra);
    }
    ~Database() { psql("drop database if exists " + name_ + " with (force)"); }
    const std::string& name() const { return name_; }
    connection::model::Connection profile() const {
        auto p = tazlo::test::pg_profile("pgt");
        p.database = name_;
        return p;
    }

private:
    std::string name_;
};

// The events of one job, in order.
class Events {
public:
    std::function<void(const ToolEvent&)> on_event;
    EventSink sink() {
        return [this](const ToolEvent& e) {
            {
                std::lock_guard g(m_);
                all_.push_back(e);
            }
            if (on_event) on_event(e);
        };
    }
    std::vector<ToolEvent> all() {
        std::lock_guard g(m_);
        return all_;
    }
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        for (const auto& e : all())
            if (e.kind == "line") out.push_back(e.text);
        return out;
    }

private:
    std::mutex m_;
    std::vector<ToolEvent> all_;
};

inline ToolRequest backup_request(const std::string& id, BackupOptions o) {
    ToolRequest r;
    r.job_id = id;
    r.backup = std::move(o);
    return r;
}

inline ToolRequest restore_request(const std::string& id, RestoreOptions o) {
    ToolRequest r;
    r.job_id = id;
    r.restore = std::move(o);
    return r;
}

// Runs a program as the superuser over the socket; its output.
inline std::string shell(const std::string& cmd) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(cmd.c_str(), "r"), ::pclose);
    std::string out;
    char buf[4096];
    std::size_t n;
    while (pipe && (n = std::fread(buf, 1, sizeof buf, pipe.get())) > 0) out.append(buf, n);
    return out;
}

inline std::string socket_args() {
    const auto* f = tazlo::test::pg();
    return " -h '" + f->socket + "' -p " + f->port + " -U " + f->user + " ";
}

// Per-table checksums, the large objects and the schema of a database.
inline std::string fingerprint(const std::string& db) {
    std::string out;
    std::string tables = psql(
        "select format('%I.%I', schemaname, tablename) from pg_tables where schemaname not in "
        "('pg_catalog','information_schema') order by 1",
        db);
    std::istringstream in(tables);
    for (std::string t; std::getline(in, t);)
        out += t + " " + psql("select count(*) || ' ' || coalesce(md5(string_agg(x::text, ',' order by x::text)), '') from " + t + " x", db) + "\n";
    out += "lo " + psql("select coalesce(md5(string_agg(oid::text || ':' || encode(lo_get(oid), 'hex'), ',' order by oid)), '') from pg_largeobject_metadata", db) + "\n";
    out += shell(kBin + "/pg_dump -s --restrict-key=k" + socket_args() + db);
    return out;
}

// The process whose command line holds `needle`, or 0.
// A file of /proc, read whole; empty when it cannot be (its process may end
// while it is read, and a stream's read then throws).
inline std::string read_proc_file(const std::string& path) {
    std::string out;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return out;
}

inline pid_t find_process(const std::string& needle) {
    // processes come and go while /proc is read: errors end the pass, never throw
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const auto& e = *it;
        std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string cmd = read_proc_file((e.path() / "cmdline").string());
        if (cmd.find(needle) != std::string::npos && cmd.find("pg_dump") != std::string::npos) return std::stoi(name);
    }
    return 0;
}

inline std::vector<std::string> environment_of(pid_t pid) {
    std::string all = read_proc_file("/proc/" + std::to_string(pid) + "/environ");
    std::vector<std::string> out;
    std::size_t b = 0;
    while (b < all.size()) {
        auto z = all.find('\0', b);
        out.push_back(all.substr(b, z - b));
        if (z == std::string::npos) break;
        b = z + 1;
    }
    return out;
}

// Points TMPDIR at a fresh folder for the object's life.
class ScopedTmp {
public:
    ScopedTmp() {
        const char* t = std::getenv("TMPDIR");
        had_ = t != nullptr;
        if (t) old_ = t;
        ::setenv("TMPDIR", dir_.path().c_str(), 1);
    }
    ~ScopedTmp() {
        if (had_) ::setenv("TMPDIR", old_.c_str(), 1);
        else ::unsetenv("TMPDIR");
    }
    const fs::path& path() const { return dir_.path(); }
    bool empty() const { return fs::is_empty(dir_.path()); }

private:
    tazlo::test::TempDir dir_;
    std::string old_;
    bool had_;
};

}  // namespace tazlo::pgtools::testing
