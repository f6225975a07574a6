#pragma once
// The catalogue fixture database (tests/connection/catalogue.sql), built once
// per cluster: under a file lock, under a building name, renamed when done.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/fixtures.h"
#include "support/pg_profile.h"

namespace tazlo::test {

inline constexpr const char* kCatalogueDb = "tazlo_catalogue";

// The database's name; empty when it could not be built (the reason in `why`).
inline std::string catalogue_db(std::string* why = nullptr) {
    static std::string built;
    static std::string failure;
    if (!built.empty() || !failure.empty()) {
        if (why) *why = failure;
        return built;
    }
    namespace fs = std::filesystem;
    const fs::path root = env("TAZLO_TEST_TMP").empty() ? fs::temp_directory_path() : fs::path(env("TAZLO_TEST_TMP"));
    const int lock = ::open((root / "tazlo-catalogue.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (lock >= 0) ::flock(lock, LOCK_EX);
    if (psql(std::string("select count(*) from pg_database where datname = '") + kCatalogueDb + "'") != "1") {
        const fs::path space = root / "tazlo-space";
        fs::create_directories(space);
        if (const passwd* pg = ::getpwnam("postgres")) {
            if (::chown(space.c_str(), pg->pw_uid, pg->pw_gid) != 0) failure = "could not hand the tablespace folder over";
        }
        const std::string building = std::string(kCatalogueDb) + "_building";
        psql("drop database if exists " + building);
        psql("create database " + building);
        std::string script = "\\set tsdir '" + space.string() + "'\n\\i " TAZLO_SOURCE_DIR "/tests/connection/catalogue.sql\n";
        std::string out = psql(script, building);
        std::string renamed = psql("alter database " + building + " rename to " + kCatalogueDb);
        // The one expected error: the concurrent unique index over duplicates.
        std::size_t errors = 0;
        for (auto at = out.find("ERROR:"); at != std::string::npos; at = out.find("ERROR:", at + 1)) ++errors;
        if (errors != 1 || out.find("dupes_v_idx") == std::string::npos) failure += out;
        if (!renamed.empty()) failure += renamed;
    }
    if (lock >= 0) ::close(lock);
    if (failure.empty()) built = kCatalogueDb;
    if (why) *why = failure;
    return built;
}

// A profile on the catalogue database; `init_sql` runs at every connect.
inline connection::model::Connection catalogue_profile(const std::string& stem, const std::string& init_sql = "") {
    auto p = pg_profile(stem);
    p.database = kCatalogueDb;
    if (!init_sql.empty()) p.init_sql = init_sql;
    return p;
}

}  // namespace tazlo::test

#define TAZLO_REQUIRE_CATALOGUE()                                                     \
    do {                                                                              \
        TAZLO_REQUIRE_PG();                                                           \
        std::string why_;                                                             \
        ASSERT_FALSE(::tazlo::test::catalogue_db(&why_).empty()) << why_;             \
    } while (0)
