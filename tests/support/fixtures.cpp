/*
 * Gives tests short-lived surroundings: temp folders, a redirected home and SQL run through psql.
 * ScopedHome and psql() build on TempDir, so their files go when it is destroyed. ScopedHome
 * changes the environment of the whole process until its destructor puts it back.
 */
#include "support/fixtures.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <memory>

namespace tazlo::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string root = env("TAZLO_TEST_TMP");
    if (root.empty()) root = fs::temp_directory_path().string();
    std::string tmpl = root + "/t.XXXXXX";
    char* p = ::mkdtemp(tmpl.data());
    path_ = p ? fs::path(p) : fs::path(root);
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

ScopedHome::ScopedHome() {
    const char* h = std::getenv("HOME");
    const char* d = std::getenv("XDG_DATA_HOME");
    // The flags tell an unset variable from an empty one, so the destructor can unset it again.
    had_home_ = h != nullptr;
    had_data_ = d != nullptr;
    if (h) old_home_ = h;
    if (d) old_data_ = d;
    fs::create_directories(dir_.path() / "data");
    ::setenv("HOME", dir_.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
}

ScopedHome::~ScopedHome() {
    if (had_home_) ::setenv("HOME", old_home_.c_str(), 1); else ::unsetenv("HOME");
    if (had_data_) ::setenv("XDG_DATA_HOME", old_data_.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");
}

std::string psql(const std::string& sql, const std::string& db) {
    const PgFixture* f = pg();
    if (!f) return "";
    TempDir dir;
    // Passing the SQL in a file spares it any shell quoting.
    fs::path file = dir.path() / "q.sql";
    {
        FILE* out = std::fopen(file.c_str(), "w");
        std::fputs(sql.c_str(), out);
        std::fclose(out);
    }
    // With 2>&1 an error text comes back in the result, where rows would be.
    std::string cmd = "psql -X -q -At -v ON_ERROR_STOP=1 -h '" + f->socket + "' -p " + f->port + " -U " + f->user +
                      " -d '" + db + "' -f '" + file.string() + "' 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(cmd.c_str(), "r"), ::pclose);
    std::string out;
    std::array<char, 4096> buf{};
    while (pipe && std::fgets(buf.data(), buf.size(), pipe.get())) out += buf.data();
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace tazlo::test
