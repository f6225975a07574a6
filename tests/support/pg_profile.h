#pragma once
// Connection profiles for the fixture cluster.
#include <atomic>
#include <string>

#include "connection/model/model.h"
#include "support/fixtures.h"

namespace tazlo::test {

// A fresh id per call, so pooled sessions of one test never meet another's.
inline std::string unique_id(const std::string& stem) {
    static std::atomic<int> n{0};
    return stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(n++);
}

// Basic profile over TCP with the superuser's scram password.
inline connection::model::Connection pg_profile(const std::string& stem = "pg") {
    connection::model::Connection c;
    c.id = unique_id(stem);
    c.name = c.id;
    c.type = "Basic";
    if (const PgFixture* f = pg()) {
        c.hostname = f->host;
        c.port = f->port;
        c.username = f->user;
        c.password = f->password;
        c.database = "postgres";
    }
    return c;
}

}  // namespace tazlo::test
