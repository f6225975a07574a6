/*
 * Drives the commands that list, rename and delete paths, and those that load, save and delete
 * application documents, against real files in temporary folders. Each test builds a tree, sends
 * commands by name with JSON arguments, then compares the reply and what is left on disk. Tests
 * share no fixture, but within a test later steps often rely on files that earlier ones left, so
 * their order matters. Failures are matched by message text, in full where the wording is the
 * command's own and mostly by prefix where the system's reason follows.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "support/commands.h"
#include "support/files.h"
#include "support/fixtures.h"

namespace tazlo::worksheet::files {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using test::call;
using test::must_call;

// Truncates or creates the file; the temporary stream closes at the end of the statement, so the
// bytes are there before the next command runs. The parent folder must exist, because a failed
// open is not reported.
void put(const fs::path& p, const std::string& bytes = "x") { std::ofstream(p, std::ios::binary) << bytes; }
// Reads raw bytes, so NULs and invalid UTF-8 survive. A file that cannot be opened gives "", the
// same as an empty one, so absence has to be checked separately.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
// Keeps the order of the list, so comparing the result with a vector checks the sorting as well as
// the content. Each element must have the key and hold a string there.
std::vector<std::string> names(const Json& list, const char* key) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e[key]);
    return out;
}

TEST(Folders, OneLevelListing) {
    test::TempDir dir;
    const fs::path d = dir.path();
    fs::create_directory(d / ".git");
    fs::create_directory(d / "Zeta");
    put(d / "b.SQL");
    put(d / "A.sql");
    put(d / "notes.txt");
    put(d / "noext");
    put(d / "dot.");
    put(d / "bad\xFFname.sql");
    fs::create_symlink("Zeta", d / "zlink");
    fs::create_symlink("nowhere.sql", d / "dangling.sql");
    const std::string root = d.string();
    auto list = [&](Json exts) { return must_call("list_folder", {{"directory", root}, {"extensions", exts}}); };

    // Folders pass whatever the extension filter says and come first. Files follow with case
    // ignored: A.sql, then b.SQL, which precedes the "bad" name because '.' sorts before 'a'. The
    // filter ignores case too, since ".sql" picks b.SQL.
    Json sql = list({".sql"});
    EXPECT_EQ(names(sql, "name"),
              (std::vector<std::string>{"Zeta", "zlink", "A.sql", "b.SQL", "bad\xEF\xBF\xBDname.sql", "dangling.sql"}));
    EXPECT_EQ(sql[0]["path"], (d / "Zeta").string());
    EXPECT_EQ(sql[0]["isDir"], true);
    EXPECT_EQ(sql[1]["isDir"], true);   // a link to a folder
    EXPECT_EQ(sql[5]["isDir"], false);  // a dangling link is a file
    EXPECT_GT(sql[2]["modifiedMs"].get<std::uint64_t>(), 0u);
    Json keys = Json::array();
    for (auto& [k, v] : sql[0].items()) keys.push_back(k);
    // The order of the fields counts here: an object sorted by key would begin with isDir, not
    // name.
    EXPECT_EQ(keys, Json({"name", "path", "isDir", "modifiedMs", "openable"}));

    // Leading dots and case in an extension do not matter: "SQL" acts like ".sql", and "..Txt"
    // picks notes.txt.
    EXPECT_EQ(names(list({"SQL", "..Txt"}), "name"),
              (std::vector<std::string>{"Zeta", "zlink", "A.sql", "b.SQL", "bad\xEF\xBF\xBDname.sql", "dangling.sql",
                                        "notes.txt"}));
    // An empty entry (or one of only dots) picks the files without an extension.
    EXPECT_EQ(names(list({"..."}), "name"), (std::vector<std::string>{"Zeta", "zlink", "dot.", "noext"}));
    // The s suffix makes this a string of one NUL character, which is not the same as an empty
    // entry: it matches no file, not even noext, and only the folders remain.
    EXPECT_EQ(names(list({"\0"s}), "name"), (std::vector<std::string>{"Zeta", "zlink"}));
    // An empty filter lets every extension through. Ten entries were made and nine come back, the
    // missing one being .git.
    EXPECT_EQ(list(Json::array()).size(), 9u);

    auto missing = call("list_folder", {{"directory", root + "/nope"}, {"extensions", Json::array()}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.message(), root + "/nope is not a folder or cannot be found.");
    auto file = call("list_folder", {{"directory", root + "/A.sql"}, {"extensions", Json::array()}});
    EXPECT_EQ(file.message(), root + "/A.sql is not a folder or cannot be found.");
    // Root may read a folder whatever its mode, so the failure can be provoked only as another
    // user. The mode is put back afterwards to make the folder accessible again.
    if (::geteuid() != 0) {
        fs::create_directory(d / "locked");
        ::chmod((d / "locked").c_str(), 0);
        auto r = call("list_folder", {{"directory", root + "/locked"}, {"extensions", Json::array()}});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.message().rfind(root + "/locked cannot be read: ", 0), 0u);
        ::chmod((d / "locked").c_str(), 0755);
    }
}

// A name that is not UTF-8 is listed, marked as not openable: its shown
// path is another name (here even that of a real file beside it).
TEST(Folders, NamesThatAreNotUtf8CannotBeOpened) {
    test::TempDir dir;
    const fs::path d = dir.path();
    put(d / "bad\xFFname.sql", "latin");
    put(d / "bad\xEF\xBF\xBDname.sql", "the other file");
    fs::create_directory(d / "dir\xE9");
    put(d / "ok\xC3\xA9.sql", "fine");
    Json list = must_call("list_folder", {{"directory", d.string()}, {"extensions", Json::array()}});
    struct Want {
        std::string name;
        bool is_dir, openable;
    };
    // The byte FF is not valid UTF-8 and is shown as EF BF BD, the replacement character. The
    // first two files therefore share a shown name, although their names on disk differ.
    const Want wanted[] = {{"dir\xEF\xBF\xBD", true, false},
                           {"bad\xEF\xBF\xBDname.sql", false, false},
                           {"bad\xEF\xBF\xBDname.sql", false, true},
                           {"ok\xC3\xA9.sql", false, true}};
    ASSERT_EQ(list.size(), std::size(wanted)) << list.dump();
    // Order is left out of this comparison, because two entries have the same shown name and only
    // the openable flag tells them apart.
    std::multiset<std::pair<std::string, std::pair<bool, bool>>> got, want;
    for (const auto& e : list)
        got.insert({e["name"].get<std::string>(), {e["isDir"].get<bool>(), e["openable"].get<bool>()}});
    for (const auto& w : wanted) want.insert({w.name, {w.is_dir, w.openable}});
    EXPECT_EQ(got, want);
    // The recursive listing leaves them out, and what lies below such a folder.
    put(d / "dir\xE9" / "inner.sql", "below");
    Json deep = must_call("list_directory", {{"directory", d.string()}, {"extensions", Json::array()}});
    EXPECT_EQ(names(deep, "relativePath"), (std::vector<std::string>{"bad\xEF\xBF\xBDname.sql", "ok\xC3\xA9.sql"}));
    // Reading through the returned path proves which of the two files was listed: the other one
    // holds "latin".
    EXPECT_EQ(slurp(deep[0]["path"].get<std::string>()), "the other file");
    // The openable one's path reads the file it names.
    for (const auto& e : list)
        if (e["openable"] == true && e["name"] == "bad\xEF\xBF\xBDname.sql")
            EXPECT_EQ(must_call("read_source_file", {{"path", e["path"]}})["content"], "the other file");
}

// With 2100 files both listings return exactly 2000 entries and still succeed, so a caller gets a
// shortened list and not an error. The test does not fix which 2000 are kept.
TEST(Folders, ListingsStopAtTheCap) {
    test::TempDir dir;
    for (int i = 0; i < 2100; ++i) put(dir.path() / fmt::format("f{:04}.sql", i));
    Json one = must_call("list_folder", {{"directory", dir.path().string()}, {"extensions", Json::array()}});
    EXPECT_EQ(one.size(), 2000u);
    Json deep = must_call("list_directory", {{"directory", dir.path().string()}, {"extensions", Json::array()}});
    EXPECT_EQ(deep.size(), 2000u);
    // Plain string comparison is enough here because the names differ only in their zero-padded
    // digits; with mixed case it would disagree with the order the command uses.
    EXPECT_TRUE(std::is_sorted(deep.begin(), deep.end(),
                               [](const Json& a, const Json& b) { return a["relativePath"] < b["relativePath"]; }));
}

TEST(Folders, RecursiveListing) {
    test::TempDir dir;
    const fs::path d = dir.path();
    fs::create_directories(d / "a" / "b" / "c" / "d");
    fs::create_directories(d / ".hidden");
    put(d / "top.sql");
    put(d / ".hidden" / "h.sql");
    put(d / "a" / "B1.sql");
    put(d / "a" / "b" / "two.sql");
    put(d / "a" / "b" / "c" / "three.sql");
    put(d / "a" / "b" / "c" / "d" / "four.sql");  // below the third level
    put(d / "a" / "skip.txt");
    Json all = must_call("list_directory", {{"directory", d.string()}, {"extensions", {"sql"}}});
    // Hidden folders are searched, and files three folders down are still found, while four.sql,
    // one deeper, is not. Whole relative paths are sorted with case ignored: "a/b/two.sql"
    // precedes "a/B1.sql" because '/' sorts before '1', whereas a comparison by bytes would put
    // 'B' before 'b' and reverse them.
    EXPECT_EQ(names(all, "relativePath"), (std::vector<std::string>{".hidden/h.sql", "a/b/c/three.sql",
                                                                     "a/b/two.sql", "a/B1.sql", "top.sql"}));
    EXPECT_EQ(all[0]["path"], (d / ".hidden" / "h.sql").string());
    auto r = call("list_directory", {{"directory", (d / "top.sql").string()}, {"extensions", Json::array()}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message(), (d / "top.sql").string() + " is not a folder.");
    // The folder holds only four.sql, so the "txt" filter leaves nothing; the reply is then an
    // empty array, not null or an error.
    EXPECT_EQ(must_call("list_directory", {{"directory", (d / "a" / "b" / "c" / "d").string()},
                                           {"extensions", {"txt"}}}),
              Json::array());
}

TEST(Folders, RenameCases) {
    test::TempDir dir;
    const fs::path d = dir.path();
    auto rename = [](const fs::path& from, const fs::path& to) {
        return call("rename_path", {{"from", from.string()}, {"to", to.string()}});
    };
    // A case change alone.
    put(d / "Query.sql", "upper");
    ASSERT_TRUE(rename(d / "Query.sql", d / "query.sql"));
    EXPECT_EQ(slurp(d / "query.sql"), "upper");
    // This holds only where the file system tells case apart, and so does the next step, which
    // needs Query.sql and query.sql to be two files.
    EXPECT_FALSE(fs::exists(d / "Query.sql"));
    // Beside another file of that name, the other file is never replaced.
    put(d / "Query.sql", "second");
    auto clash = rename(d / "Query.sql", d / "query.sql");
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.message(), (d / "query.sql").string() + " already exists.");
    EXPECT_EQ(slurp(d / "query.sql"), "upper");
    EXPECT_EQ(slurp(d / "Query.sql"), "second");
    // One file under two names (a hard link) counts as the same file.
    fs::create_hard_link(d / "Query.sql", d / "alias.sql");
    // The target name exists, yet the call must succeed, unlike the clash above, because both
    // names lead to the same file. Only success is checked, not which of the names remain.
    EXPECT_TRUE(rename(d / "Query.sql", d / "alias.sql"));

    fs::create_directories(d / "f" / "sub");
    // The target lies two levels below the source, so the check has to cover any depth, not just
    // the direct parent.
    auto into = rename(d / "f", d / "f" / "sub" / "moved");
    ASSERT_FALSE(into);
    EXPECT_EQ(into.message(), "A folder cannot be moved into itself.");
    EXPECT_TRUE(rename(d / "f", d / "f2"));  // a sibling whose name starts alike is not inside
    // The old name is restored because the last move of this test goes into f/sub.
    EXPECT_TRUE(rename(d / "f2", d / "f"));
    auto gone = rename(d / "missing", d / "x");
    EXPECT_EQ(gone.message(), (d / "missing").string() + " cannot be found.");
    // Missing parents of the target are not created by a rename, and the message names the source,
    // not the target.
    auto across = rename(d / "query.sql", d / "nofolder" / "x.sql");
    ASSERT_FALSE(across);
    EXPECT_EQ(across.message().rfind((d / "query.sql").string() + " could not be renamed: ", 0), 0u);
    // A move into another existing folder is allowed, and the text is still the one from the very
    // first step, since the refused clash left query.sql alone.
    ASSERT_TRUE(rename(d / "query.sql", d / "f" / "sub" / "moved.sql"));
    EXPECT_EQ(slurp(d / "f" / "sub" / "moved.sql"), "upper");
}

TEST(Folders, DeleteCases) {
    test::TempDir dir;
    const fs::path d = dir.path();
    fs::create_directories(d / "keep" / "inner");
    put(d / "keep" / "inner" / "k.sql");
    fs::create_directory_symlink(d / "keep", d / "link");
    ASSERT_TRUE(call("delete_path", {{"path", (d / "link").string()}}));
    // symlink_status looks at the link itself, where a plain exists would follow it and report on
    // the target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(d / "link")));
    EXPECT_TRUE(fs::exists(d / "keep" / "inner" / "k.sql"));
    // A folder goes together with all it contains; it need not be empty.
    ASSERT_TRUE(call("delete_path", {{"path", (d / "keep").string()}}));
    EXPECT_FALSE(fs::exists(d / "keep"));
    put(d / "f.sql");
    ASSERT_TRUE(call("delete_path", {{"path", (d / "f.sql").string()}}));
    // The second delete of the same file fails: an entry that is already gone is an error here,
    // while delete_app_document accepts one that was never saved.
    auto r = call("delete_path", {{"path", (d / "f.sql").string()}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message(), (d / "f.sql").string() + " could not be deleted: No such file or directory (os error 2)");
}

// The last component is what goes, never what a link points to, and a path
// ending in "." or ".." names no one entry: it is refused and nothing moves.
TEST(Folders, DeleteTakesTheNamedEntryOnly) {
    struct Case {
        std::string path;                 // under the test folder
        std::string error;                // part of the failure, "" for success
        // Written as keys of test::tree_of: folders end in a slash, files and links do not. A
        // wrong key erases nothing from the snapshot, so the final comparison then fails.
        std::vector<std::string> gone;    // entries of the tree that go
    };
    // With a trailing slash the system would normally resolve a link to its target. These cases
    // require that "link/" and "link//" remove the link and leave keep whole, and that "dangling/"
    // works although its target is missing. A path such as "keep/inner/.." would resolve to keep,
    // so it is refused before anything is removed.
    const Case cases[] = {
        {"link/", "", {"link"}},
        {"link//", "", {"link"}},
        {"filelink", "", {"filelink"}},
        {"dangling/", "", {"dangling"}},
        {"keep/.", "names no one entry", {}},
        {"keep/./", "names no one entry", {}},
        {"keep/inner/..", "names no one entry", {}},
        {"link/.", "names no one entry", {}},
        {"link/inner/..", "names no one entry", {}},
        {"nothing/", "No such file or directory", {}},
        {"keep/inner/", "", {"keep/inner/", "keep/inner/k.sql", "keep/inner/deeper/", "keep/inner/deeper/d.sql",
                             "keep/inner/back"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A new tree for each case, so that what one case deletes cannot affect the next.
        test::TempDir dir;
        const fs::path d = dir.path();
        fs::create_directories(d / "keep" / "inner" / "deeper");
        put(d / "keep" / "inner" / "k.sql", "select 1;\n");
        // The explicit length is needed because a plain C string would end at the leading NUL and
        // leave the file empty.
        put(d / "keep" / "inner" / "deeper" / "d.sql", std::string("\0\xff", 2));
        put(d / "keep" / "top.sql", "top");
        fs::create_directory_symlink(d / "keep", d / "link");
        // A delete that followed this link while removing keep/inner would come back to keep and
        // take top.sql with it. Only the link itself may go.
        fs::create_directory_symlink(d / "keep", d / "keep" / "inner" / "back");  // a loop back up
        fs::create_symlink(d / "keep" / "top.sql", d / "filelink");
        fs::create_symlink(d / "nowhere", d / "dangling");
        auto before = test::tree_of(d);
        const std::string path = (d / c.path).string();
        auto r = call("delete_path", {{"path", path}});
        if (c.error.empty()) {
            EXPECT_TRUE(r) << r.message();
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.message().rfind(path + " could not be deleted: ", 0), 0u) << r.message();
            EXPECT_NE(r.message().find(c.error), std::string::npos) << r.message();
        }
        for (const auto& g : c.gone) before.erase(g);
        // The whole tree is compared, so an extra deletion fails the case as much as a missing
        // one. For refused paths the list of gone entries is empty and the tree must be unchanged.
        EXPECT_EQ(test::tree_of(d), before);
    }
    auto root = call("delete_path", {{"path", "/"}});
    ASSERT_FALSE(root);
    EXPECT_EQ(root.message(), "/ could not be deleted: the root folder is never deleted");
    EXPECT_TRUE(fs::exists("/tmp"));
    auto blank = call("delete_path", {{"path", ""}});
    ASSERT_FALSE(blank);
    // The message begins with a space because the path put in front of it is empty.
    EXPECT_EQ(blank.message(), " could not be deleted: no path was given");
}

// The system would cut each of these paths at the NUL and act on "a".
TEST(Folders, PathsWithANulTouchNothing) {
    test::TempDir dir;
    const fs::path a = dir.path() / "a";
    // The s suffix keeps the NUL and what follows it; without it the literal would add nothing and
    // cut would simply equal a.
    const std::string cut = a.string() + "\0.sql"s;
    put(a, "keep");
    fs::create_directory(dir.path() / "sub");
    struct Case {
        std::string command;
        Json args;
    };
    // The rename appears twice, so that both the source and the target are tested. In the
    // create_folder case a cut path would leave a folder called "new", which is looked for after
    // the loop.
    const Case cases[] = {
        {"delete_path", {{"path", cut}}},
        {"rename_path", {{"from", cut}, {"to", (dir.path() / "b").string()}}},
        {"rename_path", {{"from", (dir.path() / "sub").string()}, {"to", cut}}},
        {"create_folder", {{"path", (dir.path() / "new").string() + "\0x"s}}},
        {"write_source_file", {{"path", cut}, {"content", "lost"}, {"encoding", "utf8"}, {"lineEnding", "lf"}}},
        {"read_source_file", {{"path", cut}}},
        {"list_folder", {{"directory", dir.path().string() + "\0x"s}, {"extensions", Json::array()}}},
        {"list_directory", {{"directory", dir.path().string() + "\0x"s}, {"extensions", Json::array()}}},
        {"write_binary_file", {{"path", cut}, {"base64", "QUJD"}}},
        {"save_app_document", {{"name", "recovery.json"}, {"content", "x"}, {"directory", dir.path().string() + "\0x"s}}},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(call(c.command, c.args)) << c.command << " " << c.args.dump();
        // Checked after each command, so a failure points to the one that changed the file.
        EXPECT_EQ(slurp(a), "keep") << c.command;
    }
    // This command reports no modification time as null and does not fail, so it stands outside
    // the table above.
    EXPECT_TRUE(must_call("source_file_modified", {{"path", cut}}).is_null());
    EXPECT_TRUE(fs::is_directory(dir.path() / "sub"));
    EXPECT_FALSE(fs::exists(dir.path() / "new"));
    EXPECT_FALSE(fs::exists(dir.path() / "b"));
}

TEST(Documents, WhitelistFoldersAndModes) {
    test::ScopedHome home;
    const fs::path settings = home.data() / "com.halvane.tazlocommunity" / "tazlo" / "config";
    // A null dir leaves the "directory" argument out entirely, which is a different request from
    // sending a blank one.
    auto load = [](const std::string& name, Json dir = nullptr) {
        Json a{{"name", name}};
        if (!dir.is_null()) a["directory"] = dir;
        return call("load_app_document", a);
    };
    auto save = [](const std::string& name, const std::string& content, Json dir = nullptr) {
        Json a{{"name", name}, {"content", content}};
        if (!dir.is_null()) a["directory"] = dir;
        return call("save_app_document", a);
    };
    // Loading a document that was never saved gives null, not an error, and creates the settings
    // folder on the way.
    auto first = load("sql-history.json");
    ASSERT_TRUE(first) << first.message();
    EXPECT_TRUE(first->is_null());
    EXPECT_TRUE(fs::is_directory(settings));

    // Combines an escaped NUL, a letter outside ASCII and a raw NUL byte with text after it. The
    // load must return all of it, so the length may not be taken from a C string.
    const std::string text = "{\"a\":\"\\u0000 é\"}\n"s + "\0tail"s;
    ASSERT_TRUE(save("sql-history.json", text));
    EXPECT_EQ(*load("sql-history.json"), text);
    struct stat st {};
    ASSERT_EQ(::stat((settings / "sql-history.json").c_str(), &st), 0);
    // Only the owner may read or write a saved document.
    EXPECT_EQ(st.st_mode & 0777, 0600);
    // The temporary name replaces the extension, and no such file may remain after a successful
    // save.
    EXPECT_FALSE(fs::exists(settings / "sql-history.tmp"));
    ASSERT_TRUE(save("session-marker", "123"));
    EXPECT_EQ(slurp(settings / "session-marker"), "123");

    // The folder counts only for two names; blanks mean the settings folder.
    test::TempDir other;
    ASSERT_TRUE(save("recovery.json", "r1", "   "));
    EXPECT_EQ(slurp(settings / "recovery.json"), "r1");
    // Neither "new" nor "dir" exists yet; saving creates the missing folders.
    ASSERT_TRUE(save("recovery.json", "r2", (other.path() / "new" / "dir").string()));
    EXPECT_EQ(slurp(other.path() / "new" / "dir" / "recovery.json"), "r2");
    EXPECT_EQ(*load("recovery.json", (other.path() / "new" / "dir").string()), "r2");
    // The given folder is ignored for this name without an error, so the text lands in the
    // settings folder.
    ASSERT_TRUE(save("file-trees.json", "t", other.path().string()));
    EXPECT_EQ(slurp(settings / "file-trees.json"), "t");
    EXPECT_FALSE(fs::exists(other.path() / "file-trees.json"));

    // Names must match exactly: a path, an unlisted name, a different case and an empty name all
    // fail. The last one keeps its NUL through the s suffix and would pass as recovery.json if it
    // were compared as a C string.
    for (const std::string bad : {"../connections.json"s, "preferences.json"s, "Recovery.json"s, ""s, "recovery.json\0"s}) {
        auto r = save(bad, "x");
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.message(), bad + " is not a Tazlo IDE application document.");
        EXPECT_FALSE(load(bad));
        EXPECT_FALSE(call("delete_app_document", {{"name", bad}}));
    }
    // This is where "../connections.json" would lead from the settings folder.
    EXPECT_FALSE(fs::exists(home.data() / "com.halvane.tazlocommunity" / "tazlo" / "connections.json"));

    ASSERT_TRUE(call("delete_app_document", {{"name", "breakpoints.json"}}));  // never saved
    ASSERT_TRUE(call("delete_app_document", {{"name", "sql-history.json"}}));
    EXPECT_TRUE(load("sql-history.json")->is_null());

    // Invalid UTF-8 on disk is an error, not a lossy text.
    put(settings / "grid-layouts.json", "\xFF");
    EXPECT_FALSE(load("grid-layouts.json"));
    // A link planted at the temporary name is replaced, never followed.
    put(other.path() / "victim", "safe");
    fs::create_symlink(other.path() / "victim", settings / "grid-layouts.tmp");
    // The earlier invalid content does not prevent a save. Had the link been followed, "layout"
    // would have ended up in victim.
    ASSERT_TRUE(save("grid-layouts.json", "layout"));
    EXPECT_EQ(slurp(other.path() / "victim"), "safe");
    EXPECT_EQ(slurp(settings / "grid-layouts.json"), "layout");
}

// The statements run and the unsaved texts are written without a password;
// a document with none stays byte for byte as given.
TEST(Documents, HistoryAndRecoveryKeepNoPassword) {
    test::ScopedHome home;
    test::TempDir other;
    const fs::path settings = home.data() / "com.halvane.tazlocommunity" / "tazlo" / "config";
    struct Case {
        std::string name, content, kept;
        bool elsewhere;  // recovery.json in a folder of its own
    };
    // Only the password itself is replaced: quotes, dollar tags, the user and host of a URL and
    // the JSON around them stay. Text that is not JSON is treated as well, while grid-layouts.json
    // is stored unchanged even with a password in it. The spaces in { "sql" : "select 1" } show
    // that a document without a password is not parsed and written anew.
    const Case cases[] = {
        {"sql-history.json", R"([{"id":"1","sql":"alter role a password 'pw'","connectionId":"c","at":1.5}])",
         R"([{"id":"1","sql":"alter role a password '[redacted]'","connectionId":"c","at":1.5}])", false},
        {"recovery.json",
         R"({"version":1,"windows":[{"text":"\\connect postgres://u:pw@h/d\nselect 'é'","notes":"host=h password=pw"}]})",
         R"({"version":1,"windows":[{"text":"\\connect postgres://u:[redacted]@h/d\nselect 'é'","notes":"host=h password=[redacted]"}]})",
         true},
        {"recovery.json", R"({"windows":[{"text":"create role r password $p$x$p$"}]})",
         R"({"windows":[{"text":"create role r password $p$[redacted]$p$"}]})", false},
        {"sql-history.json", "{ \"sql\" : \"select 1\" }\n", "{ \"sql\" : \"select 1\" }\n", false},
        {"sql-history.json", "not json password=pw", "not json password=[redacted]", false},
        {"grid-layouts.json", R"({"note":"password=pw"})", R"({"note":"password=pw"})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        Json a{{"name", c.name}, {"content", c.content}};
        if (c.elsewhere) a["directory"] = other.path().string();
        ASSERT_TRUE(call("save_app_document", a));
        // Must be read before the next case, because several cases save under the same name in the
        // same folder and replace each other's file.
        EXPECT_EQ(slurp((c.elsewhere ? other.path() : settings) / c.name), c.kept);
    }
}

}  // namespace
}  // namespace tazlo::worksheet::files
