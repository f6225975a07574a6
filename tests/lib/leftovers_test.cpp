#include "lib/leftovers.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/fixtures.h"

namespace tazlo::lib::leftovers {
namespace {

namespace fs = std::filesystem;

struct Made {
    fs::path job, file, folder;
};

// Makes a job folder with a password file, a working file and a working
// folder beside the user's files in another process, which is then killed
// (nothing of its own ends): answers what it made.
Made made_by_a_killed_process(const fs::path& temp, const fs::path& user) {
    int pipe_fds[2];
    EXPECT_EQ(::pipe(pipe_fds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fds[0]);
        auto job = create_job_folder(temp);
        auto file = create_file(user, "query.sql", ".tmp", 0600);
        auto folder = create_folder(user, "dump", ".part");
        if (!job || !file || !folder) ::_exit(1);
        std::ofstream(job->path / "pgpass") << "h:5432:*:u:secret\n";
        std::ofstream(folder->path / "toc.dat") << "x";
        std::string text = job->path.string() + "\n" + file->path.string() + "\n" + folder->path.string() + "\n";
        (void)!::write(pipe_fds[1], text.data(), text.size());
        ::close(pipe_fds[1]);
        for (;;) ::pause();
    }
    ::close(pipe_fds[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    Made m;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    m.job = line;
    std::getline(in, line);
    m.file = line;
    std::getline(in, line);
    m.folder = line;
    return m;
}

bool there(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// What a killed process held goes at the next sweep; what a live one holds,
// the user's own files and anything a note names without the working mark
// stay.
TEST(Leftovers, SweepTakesOnlyWhatAnEndedProcessHeld) {
    test::ScopedHome home;
    test::TempDir temp, user;
    test::put(user.path() / "query.sql", "select 1;\n");
    test::put(user.path() / "thesis.txt", "mine");
    const Made dead = made_by_a_killed_process(temp.path(), user.path());
    ASSERT_TRUE(there(dead.job / "pgpass"));
    ASSERT_TRUE(there(dead.file));
    ASSERT_TRUE(there(dead.folder / "toc.dat"));
    EXPECT_NE(dead.file.filename().string().find("query.sql.tazlo-"), std::string::npos);

    auto live_job = create_job_folder(temp.path());
    auto live_file = create_file(user.path(), "query.sql", ".tmp", 0600);
    ASSERT_TRUE(live_job && live_file);
    ::close(live_file->fd);
    test::put(live_job->path / "pgpass", "live");
    // A job folder of an older run that no one holds, and a link named like one.
    fs::create_directory(temp.path() / "tazlo-job-old123");
    test::put(temp.path() / "tazlo-job-old123" / "pgpass", "old");
    fs::create_directory_symlink(user.path(), temp.path() / "tazlo-job-link");
    // A note that names a file of the user's (no working mark).
    test::put(notes_folder() / "planted.note", (user.path() / "thesis.txt").string());

    auto removed = sweep(temp.path());
    EXPECT_EQ(removed.size(), 4u);
    EXPECT_FALSE(there(dead.job));
    EXPECT_FALSE(there(dead.file));
    EXPECT_FALSE(there(dead.folder));
    EXPECT_FALSE(there(temp.path() / "tazlo-job-old123"));
    EXPECT_EQ(test::slurp(live_job->path / "pgpass"), "live");
    EXPECT_TRUE(there(live_file->path));
    EXPECT_TRUE(there(temp.path() / "tazlo-job-link"));
    EXPECT_EQ(test::slurp(user.path() / "thesis.txt"), "mine");
    EXPECT_EQ(test::slurp(user.path() / "query.sql"), "select 1;\n");
    EXPECT_FALSE(there(notes_folder() / "planted.note"));

    // Released, the live ones are no longer noted: a sweep leaves the file
    // that got its final name alone.
    const fs::path kept = user.path() / "kept.sql";
    fs::rename(live_file->path, kept);
    live_file->hold.release();
    EXPECT_TRUE(sweep(temp.path()).empty());
    EXPECT_TRUE(there(kept));
    EXPECT_TRUE(fs::is_empty(notes_folder()));
}

}  // namespace
}  // namespace tazlo::lib::leftovers
