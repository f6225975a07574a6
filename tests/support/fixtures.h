#pragma once
// Access to the throwaway servers that scripts/test starts (TAZLO_TEST_*).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tazlo::test {

inline std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// How much longer than on an idle machine a test's wait may take: the factor
// scripts/test sets for the whole run (TAZLO_TEST_SLOWDOWN), at least 1.
inline double slowdown() {
    const char* v = std::getenv("TAZLO_TEST_SLOWDOWN");
    const double f = v ? std::atof(v) : 1.0;
    return f > 1.0 ? f : 1.0;
}

// A number of polls (or a count of seconds) stretched by the slowdown factor.
inline int slow(int n) { return static_cast<int>(n * slowdown()); }

struct PgFixture {
    std::string host, port, socket, user, password, data_dir, bin;
};

// The fixture cluster, or nothing when the tests run without servers.
inline const PgFixture* pg() {
    static PgFixture f{env("TAZLO_TEST_PG_HOST"), env("TAZLO_TEST_PG_PORT"), env("TAZLO_TEST_PG_SOCKET"),
                       env("TAZLO_TEST_PG_USER"), env("TAZLO_TEST_PG_PASSWORD"), env("TAZLO_TEST_PG_DATA"),
                       env("TAZLO_TEST_PG_BIN")};
    return f.port.empty() ? nullptr : &f;
}

// A fresh folder under the fixture's temp root, removed when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Points HOME and XDG_DATA_HOME at a temp folder for the object's life, so
// settings, logs and connections go there.
class ScopedHome {
public:
    ScopedHome();
    ~ScopedHome();
    const std::filesystem::path& home() const { return dir_.path(); }
    std::filesystem::path data() const { return dir_.path() / "data"; }

private:
    TempDir dir_;
    std::string old_home_, old_data_;
    bool had_home_, had_data_;
};

// Runs SQL as the superuser over the fixture's socket (psql); answers stdout.
std::string psql(const std::string& sql, const std::string& db = "postgres");

}  // namespace tazlo::test

#define TAZLO_REQUIRE_PG()                                             \
    do {                                                               \
        if (!::tazlo::test::pg()) GTEST_SKIP() << "no test cluster";   \
    } while (0)
