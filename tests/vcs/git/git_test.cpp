/*
 * Runs the git commands by name with JSON arguments against real repositories in a temporary
 * folder, and feeds the two output parsers directly. The fixture supplies a fresh home with an
 * identity for commits; the local shell helper prepares repositories with plain git, and the
 * commands then read or change them. Some tests name programs in a repository's config and look
 * for a mark file those programs would leave. Others pass a script as the executable to see git's
 * arguments, environment and time limit. That limit is shared by the whole process, so the test
 * that sets it also resets it.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/commands.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "vcs/git/git.h"

namespace tazlo::vcs::git {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::put;
using namespace std::string_literals;
using test::call;
using test::must_call;

// Runs a shell line in a folder; the test fails when it does.
void sh(const fs::path& dir, const std::string& line) {
    // The parentheses keep a line with several && parts behind the cd and under one redirection.
    // The folder stands in single quotes, so its name must not contain an apostrophe. Output is
    // thrown away; a failure shows the line itself.
    const std::string cmd = "cd '" + dir.string() + "' && (" + line + ") >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << line;
}

// A fresh home (no user git config) with an identity for commits.
class Git : public ::testing::Test {
protected:
    void SetUp() override {
        // git refuses to commit without a name and email. The default branch is fixed because the
        // tests compare with "main" and push it by that name, whatever git would choose by itself.
        put(home_.home() / ".gitconfig",
            "[user]\n\tname = Tester\n\temail = t@example.org\n[init]\n\tdefaultBranch = main\n");
    }
    fs::path repo(const std::string& name) {
        fs::path p = dir_.path() / name;
        fs::create_directories(p);
        sh(p, "git init -q");
        return p;
    }
    // A clone of a bare upstream that holds one commit.
    fs::path with_upstream(const std::string& name) {
        // A separate seed repository makes the first commit and pushes it, because a bare one has
        // no working files. The clone made afterwards has main following origin/main, which the
        // ahead and behind counts and a plain git push depend on.
        fs::path bare = dir_.path() / (name + ".git");
        sh(dir_.path(), "git init -q --bare " + name + ".git");
        fs::path seed = repo(name + "-seed");
        put(seed / "a.sql", "select 1;\n");
        sh(seed, "git add a.sql && git commit -qm first && git remote add origin '" + bare.string() +
                     "' && git push -q origin main");
        sh(dir_.path(), "git clone -q '" + bare.string() + "' " + name);
        return dir_.path() / name;
    }
    Json status_of(const fs::path& root) { return must_call("git_status", {{"root", root.string()}}); }

    test::ScopedHome home_;
    test::TempDir dir_;
};

TEST(GitParse, BranchLinesAndEntries) {
    struct Case {
        std::string out;
        std::string branch;
        std::uint32_t ahead, behind;
    };
    // Each record ends in a NUL, so the literals need the s suffix; as plain C strings they would
    // stop at the first one. The name ends at "..." or at the bracket. "[ahead +7]]" still reads
    // as 7, and [gone] leaves both counts at 0.
    const Case cases[] = {
        {"## No commits yet on main\0"s, "main", 0, 0},
        {"## main...origin/main [ahead 2, behind 1]\0"s, "main", 2, 1},
        {"## main...origin/main [gone]\0"s, "main", 0, 0},
        {"## HEAD (no branch)\0"s, "HEAD (no branch)", 0, 0},
        {"## topic...up/topic [ahead +7]]\0"s, "topic", 7, 0},
        {"## x [ahead lots, behind 99999999999]\0"s, "x", 0, 0},  // not a number, past 32 bits
        {"## old\0## new [behind 3]\0"s, "new", 0, 3},            // a later line wins
        {""s, "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.out));
        RepositoryStatus st = parse_status(c.out, "/r");
        EXPECT_EQ(st.root, "/r");
        EXPECT_EQ(st.branch, c.branch);
        EXPECT_EQ(st.ahead, c.ahead);
        EXPECT_EQ(st.behind, c.behind);
        EXPECT_TRUE(st.files.empty());
    }
    // A renamed or copied file takes two records, the new name and then the old one, so "R
    // new.sql" and "old.sql" make one entry. "AB" and "abc" have no path after two status letters
    // and a space and give none. That leaves new.sql, x, d/u.sql and c2.
    RepositoryStatus st = parse_status("## main\0R  new.sql\0old.sql\0 M x\0?? d/u.sql\0AB\0abc\0C  c2\0c1\0"s, "r");
    ASSERT_EQ(st.files.size(), 4u);
    EXPECT_EQ(lib::to_json(st.files[0]).dump(), R"({"path":"new.sql","index":"R","worktree":" ","from":"old.sql"})");
    EXPECT_EQ(st.files[1].from, "");
    EXPECT_EQ(st.files[1].path, "x");
    EXPECT_EQ(st.files[2].index + st.files[2].worktree, "??");
    EXPECT_EQ(st.files[3].path, "c2");
    EXPECT_EQ(st.files[3].from, "c1");

    // The literals are split because \x1f followed by a hex digit, such as the A of Ann, would be
    // read as one longer escape. Fields past the fourth and the \r are dropped. A line with only
    // two fields gives no entry, while an empty subject is kept.
    auto log = parse_log("h1\x1f" "Ann\x1f" "2024-01-02 03:04\x1fsubject\x1fmore\r\nh2\x1f" "Bob\x1f" "d\x1f\nbad\x1fline\n");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(lib::to_json(log[0]).dump(), R"({"hash":"h1","author":"Ann","date":"2024-01-02 03:04","subject":"subject"})");
    EXPECT_EQ(log[1].subject, "");
}

TEST_F(Git, RepositoryLookupAndStatus) {
    fs::path r = repo("fresh");
    fs::create_directories(r / "sub" / "deeper");
    put(r / "sub" / "deeper" / "u.sql", "x");
    put(r / "top.sql", "y");
    // A file, a folder and a path ending in a dot all lead up to the same root.
    EXPECT_EQ(must_call("git_repository", {{"path", (r / "top.sql").string()}}), r.string());
    EXPECT_EQ(must_call("git_repository", {{"path", (r / "sub").string()}}), r.string());
    EXPECT_EQ(must_call("git_repository", {{"path", (r / "sub" / ".").string()}}), r.string());
    // Outside a repository the answer is null and not a failure, even for a path that does not
    // exist.
    EXPECT_TRUE(must_call("git_repository", {{"path", dir_.path().string()}}).is_null());
    EXPECT_TRUE(must_call("git_repository", {{"path", "/nonexistent/x.sql"}}).is_null());
    // An executable of blanks counts as none given.
    EXPECT_EQ(must_call("git_repository", {{"path", (r / "top.sql").string()}, {"executable", "   "}}), r.string());

    Json st = status_of(r);
    EXPECT_EQ(st["root"], r.string());
    EXPECT_EQ(st["branch"], "main");  // no commits yet
    // Untracked files one by one, also inside untracked folders.
    EXPECT_EQ(st["files"], Json::parse(R"([{"path":"sub/deeper/u.sql","index":"?","worktree":"?","from":""},
                                           {"path":"top.sql","index":"?","worktree":"?","from":""}])"));

    sh(r, "git add -A && git commit -qm one && git mv top.sql renamed.sql");
    put(r / "sub" / "deeper" / "u.sql", "changed");
    st = status_of(r);
    // The staged rename shows in the index column, with the old name in "from". The edit that was
    // not staged shows in the worktree column.
    EXPECT_EQ(st["files"], Json::parse(R"([{"path":"renamed.sql","index":"R","worktree":" ","from":"top.sql"},
                                           {"path":"sub/deeper/u.sql","index":" ","worktree":"M","from":""}])"));
    // A detached HEAD has no branch name, so the parser's "HEAD (no branch)" stands in its place.
    sh(r, "git commit -qm two && git checkout -q --detach HEAD");
    EXPECT_EQ(status_of(r)["branch"], "HEAD (no branch)");

    // The folder for which git_repository answers null is a failure here: a status needs a
    // repository.
    auto bad = call("git_status", {{"root", dir_.path().string()}});
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.message().find("not a git repository"), std::string::npos) << bad.message();
}

TEST_F(Git, AheadBehindAndGone) {
    fs::path a = with_upstream("a");
    fs::path b = dir_.path() / "b";
    sh(dir_.path(), "git clone -q a.git b");
    put(b / "b.sql", "b");
    sh(b, "git add b.sql && git commit -qm from-b && git push -q");
    put(a / "x.sql", "1");
    // Two commits here and one pushed from b make ahead 2 and behind 1. The fetch moves
    // origin/main without merging; without it, git would compare with the old position and report
    // behind 0.
    sh(a, "git add x.sql && git commit -qm a1 && echo 2 > x.sql && git commit -qam a2 && git fetch -q");
    Json st = status_of(a);
    EXPECT_EQ(st["branch"], "main");
    EXPECT_EQ(st["ahead"], 2);
    EXPECT_EQ(st["behind"], 1);
    // Deleting the branch on the remote also removes origin/topic, while topic is still set to
    // follow it. git then prints [gone] in place of counts, and both read as 0.
    sh(a, "git checkout -q -b topic && git push -q -u origin topic && git push -q origin --delete topic");
    st = status_of(a);
    EXPECT_EQ(st["branch"], "topic");
    EXPECT_EQ(st["ahead"], 0);
    EXPECT_EQ(st["behind"], 0);
}

TEST_F(Git, LogAndShow) {
    fs::path r = repo("hist");
    for (int i = 1; i <= 3; ++i) {
        put(r / "q.sql", "v" + std::to_string(i));
        // The second commit has an empty message, which git takes only with --allow-empty-message.
        // It must remain a row of the log with an empty subject.
        sh(r, "git add q.sql && git commit -q --allow-empty-message -m '" + (i == 2 ? ""s : "c" + std::to_string(i)) + "'");
    }
    Json all = must_call("git_log", {{"root", r.string()}, {"path", "q.sql"}, {"limit", 1000}});
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]["subject"], "c3");
    EXPECT_EQ(all[1]["subject"], "");
    EXPECT_EQ(all[0]["author"], "Tester");
    EXPECT_EQ(all[0]["hash"].get<std::string>().size(), 40u);
    // The date stops at the minute: "2024-01-02 03:04" has 16 characters.
    EXPECT_EQ(all[0]["date"].get<std::string>().size(), 16u);
    // A limit of 0 is raised to 1. At the other end 1000 is lowered to 500, as the arguments in
    // HowGitIsStarted show.
    EXPECT_EQ(must_call("git_log", {{"root", r.string()}, {"path", "q.sql"}, {"limit", 0}}).size(), 1u);
    // A path that was never committed has an empty history, which is not an error.
    EXPECT_EQ(must_call("git_log", {{"root", r.string()}, {"path", "none.sql"}, {"limit", 5}}), Json::array());
    EXPECT_FALSE(call("git_log", {{"root", r.string()}, {"path", "q.sql"}}));  // limit is required

    EXPECT_EQ(must_call("git_show", {{"root", r.string()}, {"revision", "HEAD"}, {"path", "q.sql"}}), "v3");
    // The log is newest first, so the third entry is the first commit.
    EXPECT_EQ(must_call("git_show", {{"root", r.string()}, {"revision", all[2]["hash"]}, {"path", "q.sql"}}), "v1");
    EXPECT_TRUE(must_call("git_show", {{"root", r.string()}, {"revision", "HEAD"}, {"path", "nope.sql"}}).is_null());
    put(r / "q.sql", "staged");
    sh(r, "git add q.sql");
    // An empty revision means the index. The last commit still holds "v3", so "staged" can only
    // come from there.
    EXPECT_EQ(must_call("git_show", {{"root", r.string()}, {"revision", ""}, {"path", "q.sql"}}), "staged");
    // git would take a revision with a leading dash for an option, and --output would even make it
    // write a file, so such a value is refused.
    for (const char* rev : {"-p", "--output=/tmp/x"}) {
        auto bad = call("git_show", {{"root", r.string()}, {"revision", rev}, {"path", "q.sql"}});
        ASSERT_FALSE(bad);
        EXPECT_EQ(bad.message(), "Invalid revision.");
    }
    // Bytes that are not UTF-8 arrive replaced, not emptied.
    put(r / "latin.sql", "caf\xE9");
    sh(r, "git add latin.sql && git commit -qm latin");
    // The byte E9 alone is not valid UTF-8, and the answer travels as JSON, which has to be. It
    // becomes the replacement character U+FFFD, the bytes EF BF BD, and the text before it stays.
    EXPECT_EQ(must_call("git_show", {{"root", r.string()}, {"revision", "HEAD"}, {"path", "latin.sql"}}),
              "caf\xEF\xBF\xBD");
}

TEST_F(Git, CommitPullAndPush) {
    fs::path a = with_upstream("c");
    put(a / "new.sql", "n");
    put(a / "-dash.sql", "d");
    // No paths, or a message of nothing but white space, gets the same refusal.
    for (Json args : {Json{{"paths", Json::array()}, {"message", "m"}}, Json{{"paths", {"new.sql"}}, {"message", "  \n"}}}) {
        args["root"] = a.string();
        auto r = call("git_commit", args);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.message(), "Choose files and write a message.");
    }
    // The file name and the message both begin with a dash and must reach git as a path and a
    // text, not as options.
    Json report = must_call("git_commit", {{"root", a.string()}, {"paths", {"new.sql", "-dash.sql"}}, {"message", "-m added"}});
    EXPECT_NE(report.get<std::string>().find("2 files changed"), std::string::npos) << report;
    Json log = must_call("git_log", {{"root", a.string()}, {"path", "-dash.sql"}, {"limit", 5}});
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["subject"], "-m added");
    auto missing = call("git_commit", {{"root", a.string()}, {"paths", {"absent.sql"}}, {"message", "x"}});
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.message().find("absent.sql"), std::string::npos);

    EXPECT_EQ(status_of(a)["ahead"], 1);
    EXPECT_TRUE(call("git_sync", {{"root", a.string()}, {"action", "push"}}));
    EXPECT_EQ(status_of(a)["ahead"], 0);
    sh(dir_.path(), "git clone -q c.git other");
    // This clone was made after the push, so there is nothing to pull. The answer is git's own
    // output without its final newline.
    Json up = must_call("git_sync", {{"root", (dir_.path() / "other").string()}, {"action", "pull"}});
    EXPECT_EQ(up, "Already up to date.");
    auto fetch = call("git_sync", {{"root", a.string()}, {"action", "fetch"}});
    ASSERT_FALSE(fetch);
    EXPECT_EQ(fetch.message(), "Unknown action: fetch");
    // A pull that cannot fast-forward fails with git's own words.
    put(dir_.path() / "other" / "o.sql", "o");
    sh(dir_.path() / "other", "git add o.sql && git commit -qm o && git push -q");
    put(a / "x.sql", "x");
    // The other clone has pushed a commit on the same parent, so neither history contains the
    // other. The pull must then refuse and not make a merge commit.
    sh(a, "git add x.sql && git commit -qm diverge");
    auto diverged = call("git_sync", {{"root", a.string()}, {"action", "pull"}});
    ASSERT_FALSE(diverged);
    EXPECT_NE(diverged.message().find("fast-forward"), std::string::npos) << diverged.message();
}

// git can start a file monitor for a status and a pager for a log. Both are set here to create the
// mark file, so its absence shows that neither ran.
TEST_F(Git, RepositoryHooksForReadingNeverRun) {
    fs::path r = repo("monitored");
    put(r / "q.sql", "x");
    sh(r, "git add q.sql && git commit -qm one");
    const fs::path mark = dir_.path() / "monitor-ran";
    const fs::path hook = dir_.path() / "monitor.sh";
    put(hook, "#!/bin/sh\ntouch '" + mark.string() + "'\n");
    ::chmod(hook.c_str(), 0755);
    // Set only after the commit, because the git add and git commit above could run the monitor
    // themselves and leave the mark before the commands under test start.
    sh(r, "git config core.fsmonitor '" + hook.string() + "' && git config core.pager 'touch " + mark.string() + "'");
    put(r / "q.sql", "changed");
    // The change must still be found without the monitor's help.
    EXPECT_EQ(status_of(r)["files"].size(), 1u);
    must_call("git_log", {{"root", r.string()}, {"path", "q.sql"}, {"limit", 5}});
    must_call("git_show", {{"root", r.string()}, {"revision", "HEAD"}, {"path", "q.sql"}});
    must_call("git_repository", {{"path", r.string()}});
    EXPECT_FALSE(fs::exists(mark));
}

// Filters, text conversions, external diffs, hooks and signature programs
// named by the repository's config: none runs for a command that only reads.
TEST_F(Git, ProgramsNamedByTheRepositoryNeverRunForReading) {
    fs::path r = repo("planted");
    const fs::path mark = dir_.path() / "planted-ran";
    const fs::path prog = dir_.path() / "planted.sh";
    // The program adds its name and arguments to the mark, so a failure shows how it was called.
    // It then copies its input to its output, as a filter must.
    put(prog, "#!/bin/sh\necho \"$0 $*\" >> '" + mark.string() + "'\ncat\n");
    ::chmod(prog.c_str(), 0755);
    // The second filter is named "a=b" because git -c splits its argument at the first equals
    // sign. An override written as filter.a=b.clean= would set a key named filter.a, so such a
    // name needs another way of being switched off.
    put(r / ".gitattributes", "*.sql filter=x diff=x\n*.txt filter=a=b\n");
    put(r / "q.sql", "one\n");
    put(r / "n.txt", "one\n");
    sh(r, "git add -A && git commit -qm one");
    // The mark is cleared before the config names the program, so that whatever is found at the
    // end was left by what follows.
    fs::remove(mark);
    const std::string p = prog.string();
    // The same program is entered at each point where git may start one: filters, text conversion,
    // diff commands and signature checks, with the hooks folder moved as well. filter.x.required
    // makes git fail when that filter does not run, so a command that switches the filter off has
    // to switch this off too.
    sh(r, "git config filter.x.clean '" + p + "' && git config filter.x.smudge '" + p +
              "' && git config filter.x.required true && git config diff.x.textconv '" + p +
              "' && git config diff.x.command '" + p + "' && git config diff.external '" + p +
              "' && git config 'filter.a=b.clean' '" + p + "' && git config 'filter.a=b.process' '" + p +
              "' && git config core.hooksPath '" + dir_.path().string() + "' && git config log.showSignature true"
              " && git config gpg.program '" + p + "'");
    // Changed contents with the same size and time stamp make git look at the contents.
    put(r / "q.sql", "two\n");
    // "one" and "two" with their newlines are four bytes each. With a different size git could
    // report the change without reading the file, and the clean filter would have no occasion to
    // run.
    put(r / "n.txt", "two\n");
    sh(r, "touch -d '2001-01-01' q.sql n.txt .git/index");
    Json st = status_of(r);
    EXPECT_EQ(st["files"].size(), 2u) << st;
    EXPECT_EQ(must_call("git_log", {{"root", r.string()}, {"path", "q.sql"}, {"limit", 5}}).size(), 1u);
    // The committed and the staged text are still "one", although the files on disk now say "two".
    EXPECT_EQ(must_call("git_show", {{"root", r.string()}, {"revision", "HEAD"}, {"path", "q.sql"}}), "one\n");
    EXPECT_EQ(must_call("git_show", {{"root", r.string()}, {"revision", ""}, {"path", "n.txt"}}), "one\n");
    must_call("git_repository", {{"path", r.string()}});
    EXPECT_FALSE(fs::exists(mark)) << slurp(mark);
}

// A file name is that file: no wildcard, no "magic" pathspec.
TEST_F(Git, CommitTakesFileNamesLiterally) {
    struct Case {
        std::vector<std::string> files;  // besides a.sql and b.sql
        std::vector<std::string> paths;
        bool ok;
        std::string committed;  // names in the new commit, one a line
    };
    // As patterns, the first three would match a.sql and b.sql, but no file has such a name, so
    // the commit must fail. Where a file really is called *.sql, it alone is committed and a.sql
    // is not taken along.
    const Case cases[] = {
        {{}, {"*.sql"}, false, ""},
        {{}, {":/"}, false, ""},
        {{}, {":(glob)*"}, false, ""},
        {{"*.sql"}, {"*.sql"}, true, "*.sql\n"},
        {{"a?.sql"}, {"a?.sql"}, true, "a?.sql\n"},
        {{}, {"a.sql"}, true, "a.sql\n"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.paths));
        fs::path r = repo("lit" + std::to_string(n++));
        put(r / "seed", "s");
        // With a first commit in place, HEAD exists in each case. After a refused commit it must
        // still be this one, which is why "seed" is the name expected then.
        sh(r, "git add seed && git commit -qm seed");
        put(r / "a.sql", "a");
        put(r / "b.sql", "b");
        for (const auto& f : c.files) put(r / f, "f");
        auto done = call("git_commit", {{"root", r.string()}, {"paths", c.paths}, {"message", "m"}});
        EXPECT_EQ(done.ok(), c.ok) << (done.ok() ? done->dump() : done.message());
        // Both outputs go to the folder above the repository; inside it they would show up as
        // untracked files themselves.
        sh(r, "git show --name-only --format= HEAD > ../names-out && git status --porcelain > ../status-out");
        EXPECT_EQ(slurp(dir_.path() / "names-out"), c.ok ? c.committed : "seed\n");
        // What was not named stays untracked, and nothing is staged.
        const std::string left = slurp(dir_.path() / "status-out");
        EXPECT_EQ(left.find("A "), std::string::npos) << left;
        EXPECT_NE(left.find("?? b.sql"), std::string::npos) << left;
    }
}

// Null means "not at that revision"; a failure of git is a failure.
TEST_F(Git, ShowAnswersNullOnlyForAFileNotThere) {
    // This repository has no commit, so its HEAD does not point to one yet.
    fs::path empty = repo("unborn");
    fs::path r = repo("shown");
    put(r / "q.sql", "v");
    sh(r, "git add q.sql && git commit -qm one");
    struct Case {
        fs::path root;
        std::string revision, path;
        bool null;  // else a failure naming `says`
        std::string says;
    };
    // Null is the answer when the file is missing from the commit or the index, or when there is
    // no commit yet. An unknown branch, a folder outside a repository and a folder that does not
    // exist are failures, and the message must name the cause.
    const Case cases[] = {
        {r, "HEAD", "gone.sql", true, ""},
        {r, "", "gone.sql", true, ""},
        {empty, "HEAD", "q.sql", true, ""},
        {r, "nosuchbranch", "q.sql", false, "nosuchbranch"},
        {dir_.path(), "HEAD", "q.sql", false, "not a git repository"},
        {dir_.path() / "missing", "HEAD", "q.sql", false, "missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root.string() + " " + c.revision + ":" + c.path);
        auto got = call("git_show", {{"root", c.root.string()}, {"revision", c.revision}, {"path", c.path}});
        if (c.null) {
            ASSERT_TRUE(got.ok()) << got.message();
            EXPECT_TRUE(got->is_null()) << *got;
        } else {
            ASSERT_FALSE(got.ok()) << *got;
            EXPECT_NE(got.message().find(c.says), std::string::npos) << got.message();
        }
    }
}

// A stand-in program in place of git that writes down how it was started.
TEST_F(Git, HowGitIsStarted) {
    const fs::path rec = dir_.path() / "rec";
    const fs::path stub = dir_.path() / "stub-git";
    // The script records its arguments one a line, then three variables, and notes whether its
    // input holds data or a terminal can be opened. It exits with 1 for a config query, as git
    // does when no key matches, so the caller takes it that nothing is set. "out" and "err" go to
    // different streams.
    put(stub, "#!/bin/sh\n{ printf '%s\\n' \"$@\"; echo \"LC_ALL=$LC_ALL PROMPT=$GIT_TERMINAL_PROMPT SSH=$GIT_SSH_COMMAND\";"
              " if [ -t 0 ] || [ -n \"$(cat)\" ]; then echo stdin-not-empty; fi;"
              " if (exec </dev/tty) 2>/dev/null; then echo has-tty; fi; } >> '" + rec.string() + "'\n"
              "case \"$*\" in *config*) exit 1;; esac\necho out; echo err >&2\n");
    ::chmod(stub.c_str(), 0755);
    const std::string exe = stub.string();
    must_call("git_log", {{"root", "/r"}, {"path", "p.sql"}, {"limit", 1000}, {"executable", exe}});
    std::string got = slurp(rec);
    // A reading command starts git twice: once to ask which filter and diff programs the config
    // names, then for the log itself, with monitor, hooks and signatures switched off. The "--"
    // keeps p.sql a path. SSH is empty because a log contacts no remote.
    EXPECT_EQ(got, "-C\n/r\nconfig\n--null\n--name-only\n--get-regexp\n"
                   "^(filter|diff)\\..*\\.(clean|smudge|process|required|textconv|command)$\nLC_ALL=C PROMPT=0 SSH=\n"
                   "-C\n/r\n-c\ncore.fsmonitor=false\n-c\ncore.hooksPath=/dev/null\n-c\nlog.showSignature=false\n"
                   "--no-pager\nlog\n-n500\n--no-ext-diff\n--no-textconv\n--date=format:%Y-%m-%d %H:%M\n"
                   "--format=%H%x1f%an%x1f%ad%x1f%s\n--\np.sql\nLC_ALL=C PROMPT=0 SSH=\n");
    fs::remove(rec);
    // Standard output and error output are joined into one answer, and the last newline is
    // dropped.
    EXPECT_EQ(must_call("git_sync", {{"root", "/r"}, {"action", "push"}, {"executable", exe}}), "out\nerr");
    got = slurp(rec);
    // BatchMode makes ssh fail where it would otherwise ask for a password or passphrase that
    // nobody can type here.
    EXPECT_NE(got.find("-C\n/r\npush\nLC_ALL=C PROMPT=0 SSH=ssh -o BatchMode=yes\n"), std::string::npos) << got;
    // A push is started without the switches for reading, so the repository's own hooks apply to
    // it.
    EXPECT_EQ(got.find("fsmonitor"), std::string::npos);
    fs::remove(rec);
    ::setenv("GIT_SSH_COMMAND", "ssh -i mine", 1);
    (void)call("git_sync", {{"root", "/r"}, {"action", "pull"}, {"executable", exe}});
    ::unsetenv("GIT_SSH_COMMAND");
    got = slurp(rec);
    // A GIT_SSH_COMMAND that is already set is passed on as it stands, without the batch option.
    EXPECT_NE(got.find("pull\n--ff-only\nLC_ALL=C PROMPT=0 SSH=ssh -i mine\n"), std::string::npos) << got;
    EXPECT_EQ(got.find("config"), std::string::npos);  // not asked when the environment says
    EXPECT_EQ(got.find("stdin-not-empty"), std::string::npos);
    EXPECT_EQ(got.find("has-tty"), std::string::npos);

    // "-p" never reaches git.
    fs::remove(rec);
    // The record was just removed and the script writes it whenever it is started, so its absence
    // shows that the refusal came first.
    EXPECT_FALSE(call("git_show", {{"root", "/r"}, {"revision", "-p"}, {"path", "x"}, {"executable", exe}}));
    EXPECT_FALSE(fs::exists(rec));
    // Nor does a NUL, which would cut the argument short.
    EXPECT_FALSE(call("git_log", {{"root", "/r"}, {"path", "a\0b"s}, {"limit", 1}, {"executable", exe}}));
    EXPECT_FALSE(fs::exists(rec));

    // A full path and a bare name looked up in PATH must fail with the same text.
    for (const std::string missing : {"/nonexistent/git"s, "no-such-git-program"s}) {
        auto r = call("git_status", {{"root", "/r"}, {"executable", missing}});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.message(), "Git could not be started (" + missing +
                                   "): No such file or directory (os error 2). Install Git or set its path in "
                                   "Preferences › Version Control.");
    }
    put(dir_.path() / "fails", "#!/bin/sh\nexit 3\n");
    ::chmod((dir_.path() / "fails").c_str(), 0755);
    auto three = call("git_status", {{"root", "/r"}, {"executable", (dir_.path() / "fails").string()}});
    // The script printed nothing, so there are no words of git to pass on and the exit status
    // takes their place.
    EXPECT_EQ(three.message(), "git exited with exit status: 3");
    // For the lookup, the same failure only means that no repository was found.
    EXPECT_TRUE(must_call("git_repository", {{"path", "/r"}, {"executable", (dir_.path() / "fails").string()}}).is_null());
}

TEST_F(Git, TimeLimitEndsTheWholeGroup) {
    const fs::path pidfile = dir_.path() / "child.pid";
    const fs::path stub = dir_.path() / "slow-git";
    // The sleep is a child of the script, with its pid written down for the check below. Ending
    // the script alone would leave it running, with the output it inherited still open.
    put(stub, "#!/bin/sh\nsleep 60 &\necho $! > '" + pidfile.string() + "'\nwait\n");
    ::chmod(stub.c_str(), 0755);
    // 700 ms lets the script write the pid and is far below the 60 seconds of the sleep. The limit
    // is reset before the first ASSERT, whose early return would leave it in force for later
    // tests.
    set_time_limit(std::chrono::milliseconds(700));
    const auto start = std::chrono::steady_clock::now();
    auto r = call("git_sync", {{"root", "/r"}, {"action", "pull"}, {"executable", stub.string()}});
    const auto took = std::chrono::steady_clock::now() - start;
    set_time_limit(std::chrono::milliseconds(0));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message().rfind("Git did not finish within ", 0), 0u) << r.message();
    // A wide margin for a slow machine, yet short enough to show that the call did not wait for
    // the sleep to end.
    EXPECT_LT(took, std::chrono::seconds(20));
    const pid_t child = std::stoi(slurp(pidfile));
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        // Signal 0 only asks whether the process exists. A killed process still answers until its
        // new parent has reaped it, so state Z, which follows the closing parenthesis of the name
        // in /proc, counts as gone too. The loop allows about two seconds.
        gone = ::kill(child, 0) != 0 || slurp("/proc/" + std::to_string(child) + "/stat").find(") Z ") != std::string::npos;
        if (!gone) ::usleep(20000);
    }
    EXPECT_TRUE(gone) << "the sleeping child of git outlived the limit";
}

TEST_F(Git, SshRemoteWithoutKeyFailsFast) {
    const std::string port = test::env("TAZLO_TEST_SSH_PORT");
    if (port.empty()) GTEST_SKIP() << "no test sshd";
    fs::path a = with_upstream("s");
    // The remote now points to a real ssh server, while the fresh home holds no key to log in
    // with.
    sh(a, "git remote set-url origin ssh://" + test::env("TAZLO_TEST_SSH_USER") + "@127.0.0.1:" + port + "/tmp/none.git");
    put(a / "n.sql", "n");
    sh(a, "git add n.sql && git commit -qm n");
    const auto start = std::chrono::steady_clock::now();
    auto r = call("git_sync", {{"root", a.string()}, {"action", "push"}});
    ASSERT_FALSE(r);
    // A login that waited for a password would run past this bound; one that fails at once stays
    // well within it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_NE(r.message().find("Could not read from remote repository"), std::string::npos) << r.message();
}

}  // namespace
}  // namespace tazlo::vcs::git
