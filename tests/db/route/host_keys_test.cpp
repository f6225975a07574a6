/*
 * Checks how SSH host keys are looked up in known_hosts files, reported to the user and saved on
 * request. Keys are made at run time by ssh-keygen, which also serves as the reference for host
 * matching and fingerprints. The later tests follow one path: a refused check leaves a pending key
 * and a reason, and a trust call uses up that pending key to append a line to ssh_known_hosts.
 * Pending keys live in the process rather than in the test's folder, so tests name a host and port
 * and remember a key just before they trust it.
 */
#include "db/route/host_keys.h"
#include "app/app.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <set>

#include "db/route/codec.h"
#include "lib/base64.h"
#include "lib/dispatcher.h"
#include "route_support.h"

namespace tazlo::db::route {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Runs cmd in a shell and returns what it wrote to standard output. The exit status is dropped,
// and a failed popen() gives an empty string, so a failing command shows up only through the
// comparisons made later.
std::string sh(const std::string& cmd) {
    std::string out;
    // The deleter is pclose(), which waits for the shell to end, so files written by the command
    // are complete when sh() returns.
    std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(cmd.c_str(), "r"), ::pclose);
    std::array<char, 4096> buf{};
    while (p && std::fgets(buf.data(), buf.size(), p.get())) out += buf.data();
    return out;
}

// A fresh key made by ssh-keygen: "type base64".
struct Key {
    std::string type, b64;
    // The form that follows the host list in a known_hosts line, so tests build entries as host +
    // " " + line().
    std::string line() const { return type + " " + b64; }
    PublicKey pub() const { return PublicKey{lib::base64_decode(b64).value(), ""}; }
};

// The counter gives each key its own file name within the process, since ssh-keygen asks before it
// overwrites a file and nobody is there to answer.
Key make_key(const fs::path& dir, const std::string& type) {
    static int n = 0;
    fs::path f = dir / ("k" + std::to_string(++n));
    sh("ssh-keygen -q -N '' -t " + type + " -f '" + f.string() + "' >/dev/null 2>&1");
    std::string t = read_file(f.string() + ".pub");
    auto sp = t.find(' ');
    // The .pub file reads "type base64 comment", and the comment is cut off. For "ssh-rsa AAAA me"
    // sp is 7, the next space is at 12, and 12 - 7 - 1 = 4 characters are taken from position 8.
    return Key{t.substr(0, sp), t.substr(sp + 1, t.find(' ', sp + 1) - sp - 1)};
}

// Puts a verdict into one string for the tables, such as "changed own:2". Paths are made relative
// to the temporary folder, whose name differs from run to run; the line number appears only for
// changed and revoked keys.
std::string verdict_text(const KnownVerdict& v, const fs::path& base) {
    auto rel = [&](const fs::path& p) { return fs::relative(p, base).string(); };
    switch (v.kind) {
        case KnownVerdict::Kind::Unknown: return "unknown";
        case KnownVerdict::Kind::Known: return "known " + rel(v.file);
        case KnownVerdict::Kind::Changed: return "changed " + rel(v.file) + ":" + std::to_string(v.line);
        case KnownVerdict::Kind::Revoked: return "revoked " + rel(v.file) + ":" + std::to_string(v.line);
    }
    // Reached only by a value outside the enumerators; the switch has no default.
    return "";
}

TEST(RouteHostKeys, KnownChangedUnknownRevoked) {
    test::TempDir dir;
    Key ed = make_key(dir.path(), "ed25519"), ed_old = make_key(dir.path(), "ed25519");
    Key rsa = make_key(dir.path(), "rsa");
    // own is passed to known_in() before user, and several cases depend on that order.
    const fs::path own = dir.path() / "own", user = dir.path() / "user";
    struct Case {
        std::string name, own_text, user_text, host;
        std::uint16_t port;
        Key shown;
        std::string want;
    };
    // Hashed entries carry a random salt, so this one is made afresh by ssh-keygen -H. The command
    // strips the final line feed because the case adds its own, and removes the .old backup that
    // ssh-keygen leaves behind.
    const std::string hashed = sh("f=$(mktemp); echo 'bastion.example " + ed.line() +
                                  "' > $f; ssh-keygen -H -f $f >/dev/null 2>&1; head -c -1 $f; rm -f $f $f.old");
    // The cases fix an order of precedence. A revoked key wins even if an earlier file knows it;
    // otherwise the first file with an entry for the host decides. Within one file the right key
    // wins over a different one on an earlier line, and "changed" names a line only when no right
    // key is found there. Lines count from 1, including comments. Port 22 is looked up as the bare
    // host, another port as "[host]:port".
    const Case cases[] = {
        {"bare host on port 22", "bastion.example " + ed.line() + "\n", "", "bastion.example", 22, ed, "known own"},
        {"bracketed host with port", "[bastion.example]:2222 " + ed.line() + "\n", "", "bastion.example", 2222, ed,
         "known own"},
        {"bracketed :22 never matches", "[bastion.example]:22 " + ed.line() + "\n", "", "bastion.example", 22, ed,
         "unknown"},
        {"bare host does not serve another port", "bastion.example " + ed.line() + "\n", "", "bastion.example", 2222,
         ed, "unknown"},
        {"host list with commas", "alpha,bastion.example,10.0.0.9 " + ed.line() + "\n", "", "bastion.example", 22,
         ed, "known own"},
        {"hashed entry", hashed + "\n", "", "bastion.example", 22, ed, "known own"},
        {"letter case counts", "Bastion.example " + ed.line() + "\n", "", "bastion.example", 22, ed, "unknown"},
        {"changed key names its line (comment counted)",
         "# old servers\nbastion.example " + ed_old.line() + "\nbastion.example " + ed.line() + "\n", "",
         "bastion.example", 22, ed, "changed own:2"},
        {"other key type counts as changed", "other.host " + ed.line() + "\nbastion.example " + ed.line() + "\n", "",
         "bastion.example", 22, rsa, "changed own:2"},
        {"other type passed over when the right key follows",
         "bastion.example " + ed.line() + "\nbastion.example " + rsa.line() + "\n", "", "bastion.example", 22, rsa,
         "known own"},
        {"known only in the user's file", "", "bastion.example " + ed.line() + "\n", "bastion.example", 22, ed,
         "known user"},
        {"known in the first file wins over changed in the second", "bastion.example " + ed.line() + "\n",
         "bastion.example " + ed_old.line() + "\n", "bastion.example", 22, ed, "known own"},
        {"changed in the first file wins", "bastion.example " + ed_old.line() + "\n",
         "bastion.example " + ed.line() + "\n", "bastion.example", 22, ed, "changed own:1"},
        {"unreadable line skipped, not the file",
         "bastion.example ssh-ed25519 @@not-base64@@\nbastion.example " + ed.line() + "\n", "", "bastion.example", 22,
         ed, "known own"},
        {"short and empty lines skipped", "\nbastion.example\nbastion.example ssh-ed25519\n", "", "bastion.example",
         22, ed, "unknown"},
        {"tab is no separator", "bastion.example\t" + ed.type + "\t" + ed.b64 + "\n", "", "bastion.example", 22, ed,
         "unknown"},
        {"revoked key refused", "@revoked * " + ed.line() + "\nbastion.example " + ed.line() + "\n", "",
         "bastion.example", 22, ed, "revoked own:1"},
        {"revoked in the user's file too", "bastion.example " + ed.line() + "\n", "@revoked bastion.example " +
         ed.line() + "\n", "bastion.example", 22, ed, "revoked user:1"},
        {"revoked other key does not matter", "@revoked * " + ed_old.line() + "\nbastion.example " + ed.line() + "\n",
         "", "bastion.example", 22, ed, "known own"},
        {"other markers never match", "@cert-authority bastion.example " + ed.line() + "\n", "", "bastion.example",
         22, ed, "unknown"},
    };
    // Both files are rewritten for each case, so no entry carries over to the next.
    for (const auto& c : cases) {
        write_file(own, c.own_text);
        write_file(user, c.user_text);
        // The third path is never created: a file that does not exist must leave the verdict as it
        // is.
        auto v = known_in({own, user, dir.path() / "missing"}, c.host, c.port, c.shown.pub());
        EXPECT_EQ(verdict_text(v, dir.path()), c.want) << c.name;
    }
}

// Our matching of host lists agrees with ssh-keygen -F on plain and hashed
// lines. (ssh-keygen folds letter case, which these files never do: names
// in other case are covered by the table above.)
TEST(RouteHostKeys, MatchingAgreesWithSshKeygen) {
    test::TempDir dir;
    Key k = make_key(dir.path(), "ed25519");
    fs::path plain = dir.path() / "plain", hashed = dir.path() / "hashed";
    // The names are close to each other on purpose: the same host with and without a port, a list
    // of two, and "db.example.org", which a comparison by prefix would wrongly match with
    // "db.example".
    const std::vector<std::string> lists = {"db.example", "[db.example]:2222", "a.example,db.example",
                                            "[10.0.0.1]:22", "10.0.0.1", "db.example.org"};
    std::string text;
    for (const auto& l : lists) text += l + " " + k.line() + "\n";
    write_file(plain, text);
    // ssh-keygen -H hashes each name of a list onto its own line.
    write_file(hashed, text);
    sh("ssh-keygen -H -f '" + hashed.string() + "' >/dev/null 2>&1");
    // "db.example:2222" lacks the brackets and "nothing.example" is in no list; for such names
    // both sets should be empty, which counts as agreement.
    const std::vector<std::string> names = {"db.example", "[db.example]:2222", "db.example:2222", "10.0.0.1",
                                            "[10.0.0.1]:22", "a.example", "nothing.example"};
    for (const fs::path& file : {plain, hashed}) {
        std::vector<std::string> lines;
        {
            std::ifstream in(file);
            for (std::string l; std::getline(in, l);) lines.push_back(l);
        }
        for (const auto& name : names) {
            // Sets of line numbers are compared rather than a yes or no, so a match on the wrong
            // line fails too.
            std::set<std::size_t> ours, theirs;
            // The host list is the text before the first space, and i + 1 turns the index into
            // ssh-keygen's numbering from 1.
            for (std::size_t i = 0; i < lines.size(); ++i)
                if (host_list_matches(lines[i].substr(0, lines[i].find(' ')), name)) ours.insert(i + 1);
            std::string out = sh("ssh-keygen -F '" + name + "' -f '" + file.string() + "' 2>/dev/null");
            for (std::size_t at = 0; (at = out.find("found: line ", at)) != std::string::npos;) {
                // "found: line " is 12 characters long, so at now points to the number; stoul()
                // stops at the first character that is no digit.
                at += 12;
                theirs.insert(std::stoul(out.substr(at)));
            }
            EXPECT_EQ(ours, theirs) << file.filename() << " " << name;
        }
    }
}

TEST(RouteHostKeys, FingerprintAsSshKeygenShowsIt) {
    test::TempDir dir;
    for (const char* type : {"ed25519", "rsa", "ecdsa"}) {
        Key k = make_key(dir.path(), type);
        // Rewritten for each type. make_key() names its files k1, k2 and so on, so k.pub does not
        // clash with them.
        write_file(dir.path() / "k.pub", k.line() + "\n");
        std::string out = sh("ssh-keygen -l -E sha256 -f '" + (dir.path() / "k.pub").string() + "'");
        // ssh-keygen -l prints the key's bits, the fingerprint, the comment and the type; the
        // second field is cut out here.
        std::string fp = out.substr(out.find(' ') + 1);
        fp = fp.substr(0, fp.find(' '));
        EXPECT_EQ(fingerprint(k.pub()), fp) << type;
        // "SHA256:" has 7 characters. The 32 bytes of the hash take 43 base64 characters without
        // padding, as 256 bits / 6 is 42.67, rounded up.
        EXPECT_EQ(fingerprint(k.pub()).size(), 7u + 43u);
        // pub() hands over only the decoded blob and not k.type, so the type must be found in the
        // blob. It is the full name, such as "ssh-ed25519", not the short one given to ssh-keygen.
        EXPECT_EQ(k.pub().type(), k.type);
    }
}

// Takes one host through the three outcomes of a check: unknown, changed and known. The full
// message texts are compared, so a change of wording must be made here as well.
TEST(RouteHostKeys, CheckWritesReasonAndPending) {
    test::ScopedHome home;
    test::TempDir dir;
    const fs::path file = settings() / "ssh_known_hosts";
    Key ed = make_key(dir.path(), "ed25519"), old = make_key(dir.path(), "ed25519");
    fs::remove(file);

    // The slot is shared: the check writes the reason for its refusal into it, and the test reads
    // it afterwards.
    auto reason = std::make_shared<ReasonSlot>();
    HostKeyCheck check{"bastion.example", reason, 2222};
    EXPECT_FALSE(check.check_server_key(ed.pub()));
    EXPECT_EQ(reason->get().value_or(""),
              "[ssh-unknown-host-key] The SSH server bastion.example:2222 is not known on this computer yet. Its "
              "key's fingerprint is " + fingerprint(ed.pub()) +
                  ": check it with the server's administrator before trusting it.");
    ASSERT_TRUE(pending_key("bastion.example", 2222));
    // The refused key itself is kept, under host and port, so that a later trust call can save it
    // without a new connection.
    EXPECT_EQ(pending_key("bastion.example", 2222)->blob, ed.pub().blob);

    write_file(file, "# kept by hand\n[bastion.example]:2222 " + old.line() + "\n");
    HostKeyCheck check22{"bastion.example", reason, 22};
    EXPECT_FALSE(check22.check_server_key(ed.pub()));  // unknown: port 22 is another name
    // Runs after check22 on the same slot, so the text read below must be the newer warning and
    // not the reason for port 22.
    HostKeyCheck again{"bastion.example", reason, 2222};
    EXPECT_FALSE(again.check_server_key(ed.pub()));
    EXPECT_EQ(reason->get().value_or(""),
              "WARNING: the SSH server bastion.example:2222 shows a different key than before (" +
                  fingerprint(ed.pub()) + "); line 2 of " + file.string() +
                  " has the old one. Someone may be in the way of the connection (a man-in-the-middle attack), or "
                  "the server was reinstalled. Ask its administrator; only when the new key is confirmed, delete "
                  "that line and connect again.");

    write_file(file, "[bastion.example]:2222 " + ed.line() + "\n");
    // The old slot still holds the warning; only a new one can show that an accepted key leaves no
    // reason.
    auto fresh = std::make_shared<ReasonSlot>();
    HostKeyCheck known{"bastion.example", fresh, 2222};
    EXPECT_TRUE(known.check_server_key(ed.pub()));
    EXPECT_FALSE(fresh->get());
}

TEST(RouteHostKeys, TrustAppendsThePendingKey) {
    test::ScopedHome home;
    test::TempDir dir;
    const fs::path file = settings() / "ssh_known_hosts";
    Key a = make_key(dir.path(), "ed25519"), b = make_key(dir.path(), "rsa");
    const auto& app = tazlo::app::dispatcher();
    // Calls the command through the app's dispatcher, so parsing of the arguments is tested too.
    // Success gives the answer as JSON text, "null" here, and failure gives the message.
    auto trust = [&](const std::string& args) {
        auto r = app.call("trust_ssh_host_key", Json::parse(args));
        return r ? r->dump() : r.message();
    };

    struct Case {
        std::string name, before;  // file content before ("<none>": no file)
        std::string host;
        std::uint16_t port;
        Key key;
        std::string args;
        std::string want_answer, want_file;
    };
    // A line feed is written before the entry unless the file already ends with one: "x y z" gets
    // it, "x y z\n" does not, and an empty or new file does, so its first line is blank. Spaces
    // around the host are trimmed, and a port that is null or left out means 22. Each refusal must
    // leave the file as it was.
    const Case cases[] = {
        {"new file starts with a line feed", "<none>", "bastion.example", 22, a,
         R"({"host":" bastion.example "})", "null", "\nbastion.example " + a.line() + "\n"},
        {"other port is bracketed", "x y z\n", "bastion.example", 2222, b,
         R"({"host":"bastion.example","port":2222})", "null", "x y z\n[bastion.example]:2222 " + b.line() + "\n"},
        {"a last line without its line feed is ended", "x y z", "10.1.1.1", 22, a,
         R"({"host":"10.1.1.1","port":null})", "null", "x y z\n10.1.1.1 " + a.line() + "\n"},
        {"the shown fingerprint is trusted", "", "bastion.example", 22, a,
         R"({"host":"bastion.example","fingerprint":")" + fingerprint(a.pub()) + "\"}", "null",
         "\nbastion.example " + a.line() + "\n"},
        {"another fingerprint is not", "", "bastion.example", 22, a,
         R"({"host":"bastion.example","fingerprint":")" + fingerprint(b.pub()) + "\"}",
         "The server's key is not the one shown (its fingerprint is now " + fingerprint(a.pub()) +
             "): connect once more to check it.",
         ""},
        {"a name with a comma is refused", "", "a,b", 22, a, R"({"host":"a,b"})",
         "The SSH host name must not be empty or contain white space, commas or control characters: "
         "ssh_known_hosts cannot hold it.",
         ""},
        {"a name with a line feed is refused", "", "a\nb", 22, a, R"({"host":"a\nb"})",
         "The SSH host name must not be empty or contain white space, commas or control characters: "
         "ssh_known_hosts cannot hold it.",
         ""},
        {"nothing pending", "", "never.seen", 22, a, R"({"host":"never.seen"})",
         "Connect once more: the server's key is no longer at hand.", ""},
        {"port out of range", "", "bastion.example", 22, a, R"({"host":"bastion.example","port":70000})",
         "invalid args `port` for command `trust_ssh_host_key`: invalid value: integer `70000`, expected u16", ""},
        {"negative port", "", "bastion.example", 22, a, R"({"host":"bastion.example","port":-1})",
         "invalid args `port` for command `trust_ssh_host_key`: invalid value: integer `-1`, expected u16", ""},
    };
    for (const auto& c : cases) {
        fs::remove_all(settings());
        if (c.before != "<none>") write_file(file, c.before);
        // "never.seen" is the one host without a pending key, which leads to the "Connect once
        // more" answer.
        if (c.host != "never.seen") remember_pending_key(c.host, c.port, c.key.pub());
        EXPECT_EQ(trust(c.args), c.want_answer) << c.name;
        // An empty want_file with a file present before means "unchanged", so the content is
        // compared with before. A file that does not exist reads as empty text.
        EXPECT_EQ(fs::exists(file) ? read_file(file) : "", c.want_file.empty() && c.before != "<none>"
                                                               ? c.before
                                                               : c.want_file)
            << c.name;
    }
    // One refusal, one trust: the second call finds nothing.
    remember_pending_key("twice.example", 22, a.pub());
    EXPECT_EQ(trust(R"({"host":"twice.example"})"), "null");
    EXPECT_EQ(trust(R"({"host":"twice.example"})"), "Connect once more: the server's key is no longer at hand.");
    // A newer unknown key replaces the older one.
    remember_pending_key("newer.example", 22, a.pub());
    // Same host and port with another key: the entry saved must hold b, the key shown last.
    remember_pending_key("newer.example", 22, b.pub());
    EXPECT_EQ(trust(R"({"host":"newer.example"})"), "null");
    // Searched for and not compared whole, because the file already holds the entry for
    // twice.example.
    EXPECT_NE(read_file(file).find("newer.example " + b.line()), std::string::npos);
    // The user's own file is never written.
    EXPECT_FALSE(fs::exists(home.home() / ".ssh" / "known_hosts"));
}

TEST(RouteHostKeys, TrustFailsWhenTheFileCannotBeWritten) {
    test::TempDir dir;
    const fs::path file = settings() / "ssh_known_hosts";
    Key a = make_key(dir.path(), "ed25519");
    fs::remove_all(settings());
    // Opening a folder for writing fails for every user, root included, while taking away write
    // permission would not stop root.
    fs::create_directories(file);  // a folder where the file should be
    remember_pending_key("bastion.example", 22, a.pub());
    auto s = trust_host_key("bastion.example", 22);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.message(), "The key could not be saved in " + file.string() + ": Is a directory");
    // With the folder gone, the second call can no longer fail for the same reason, so its message
    // shows that the failed attempt used up the pending key.
    fs::remove_all(file);
    // The pending key is gone either way.
    EXPECT_EQ(trust_host_key("bastion.example", 22).message(), "Connect once more: the server's key is no longer at hand.");
}

// The check runs in a forked child, whose pending key and other state never reach this process.
// The exit status carries the result: 0 for passed, 1 for failed, 3 for a settings folder already
// chosen before the fork.
TEST(RouteHostKeys, TrustWithoutSettingsFolder) {
    // Only a process that never set its settings folder can show this.
    pid_t pid = ::fork();
    if (pid == 0) {
        // _exit() ends the child without exit handlers and without flushing output buffers copied
        // from the parent, which would print text twice.
        if (lib::paths::chosen_settings_folder()) ::_exit(3);
        // The length is given because the text starts with zero bytes, at which a plain conversion
        // would stop. It is 4 bytes of length, holding 11, plus the 11 characters of
        // "ssh-ed25519": 15.
        remember_pending_key("bastion.example", 22, PublicKey{std::string("\0\0\0\x0bssh-ed25519", 15), ""});
        auto s = trust_host_key("bastion.example", 22);
        // The pending key must be gone here as well, though nothing could be saved.
        bool ok = !s && s.message() == "Tazlo's settings folder is not known yet." && !pending_key("bastion.example", 22);
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status to read, so that is ruled out first.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "settings folder already set in this process";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tazlo::db::route
