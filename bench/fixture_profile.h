#pragma once
// What the benchmarks read of the fixture servers (scripts/with-fixtures).
#include <cstdlib>
#include <string>

#include "connection/model/model.h"

namespace bench {

inline std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// A Basic profile of the fixture cluster's superuser on the database postgres.
inline tazlo::connection::model::Connection fixture_profile(const std::string& id) {
    tazlo::connection::model::Connection c;
    c.id = c.name = id;
    c.type = "Basic";
    c.hostname = env("TAZLO_TEST_PG_HOST");
    c.port = env("TAZLO_TEST_PG_PORT");
    c.username = env("TAZLO_TEST_PG_USER");
    c.password = env("TAZLO_TEST_PG_PASSWORD");
    c.database = "postgres";
    return c;
}

}  // namespace bench
