#include "connection/storage/storage.h"
#include "app/app.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "connection/password/password.h"
#include "connection/support/bus.h"
#include "lib/dispatcher.h"

extern char** environ;

namespace tazlo::connection::storage {
namespace {

namespace fs = std::filesystem;
using model::Connection;
using test::ScopedBus;
using test::ScopedHome;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void spit(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

Result<Json> call(const char* command, const std::string& args = "{}") {
    return tazlo::app::dispatcher().call(command, Json::parse(args));
}

fs::path file_of(const ScopedHome& home) {
    return home.data() / "com.halvane.tazlocommunity" / "tazlo" / "config" / "connections.json";
}

std::string tag(const char* base) { return std::string(base) + "-" + std::to_string(::getpid()); }

std::optional<std::string> stored(const std::string& item) {
    auto r = password::load_password(item);
    EXPECT_TRUE(r) << r.message();
    return r ? *r : std::nullopt;
}

Json profile(const std::string& id, bool save, const char* pw, const char* ssh_secret, const char* proxy_secret) {
    Json j = {{"id", id}, {"name", "N " + id}, {"type", "Basic"}, {"username", "u"}, {"savePassword", save}};
    if (pw) j["password"] = pw;
    if (ssh_secret) j["ssh"] = {{"enabled", true}, {"host", "h"}, {"user", "s"}, {"auth", "password"}, {"secret", ssh_secret}};
    if (proxy_secret) j["proxy"] = {{"enabled", true}, {"kind", "http"}, {"host", "p"}, {"secret", proxy_secret}};
    return j;
}

// save_connections then load_connections through the real keyring: the
// secrets come back, the file never holds them, the file is private.
TEST(ConnectionFile, SaveAndLoadThroughTheKeyring) {
    ScopedBus bus("KEYRING");
    TAZLO_REQUIRE_BUS(bus);
    ScopedHome home;
    const std::string a = tag("rt-a"), b = tag("rt-b");
    Json list = Json::array({profile(a, true, "Pw-Alpha-1", "Ssh-Alpha-2", "Proxy-Alpha-3"),
                             profile(b, false, "Pw-Beta-4", "Ssh-Beta-5", "Proxy-Beta-6")});
    auto saved = call("save_connections", Json{{"connections", list}}.dump());
    ASSERT_TRUE(saved) << saved.message();
    EXPECT_TRUE(saved->is_null());

    fs::path file = file_of(home);
    std::string text = slurp(file);
    for (const char* secret : {"Pw-Alpha-1", "Ssh-Alpha-2", "Proxy-Alpha-3", "Pw-Beta-4", "Ssh-Beta-5", "Proxy-Beta-6"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " is in the file";
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
    EXPECT_EQ(text.substr(0, 9), "[\n  {\n   ");

    auto loaded = call("load_connections");
    ASSERT_TRUE(loaded) << loaded.message();
    ASSERT_EQ(loaded->size(), 2u);
    const Json& la = (*loaded)[0];
    EXPECT_EQ(la["password"], "Pw-Alpha-1");
    EXPECT_EQ(la["ssh"]["secret"], "Ssh-Alpha-2");
    EXPECT_EQ(la["proxy"]["secret"], "Proxy-Alpha-3");
    const Json& lb = (*loaded)[1];
    EXPECT_FALSE(lb.contains("password"));
    EXPECT_FALSE(lb["ssh"].contains("secret"));
    EXPECT_FALSE(lb["proxy"].contains("secret"));
    // savePassword false left no item behind
    for (const auto& item : {b, b + ".ssh", b + ".proxy"}) EXPECT_FALSE(stored(item).has_value()) << item;

    auto summaries = call("list_connection_summaries");
    ASSERT_TRUE(summaries) << summaries.message();
    EXPECT_EQ(summaries->dump(), Json::array({{{"id", a}, {"name", "N " + a}, {"type", "Basic"}, {"username", "u"}, {"savePassword", true}},
                                              {{"id", b}, {"name", "N " + b}, {"type", "Basic"}, {"username", "u"}, {"savePassword", false}}})
                                     .dump());
    ASSERT_TRUE(call("delete_connection_password", Json{{"connectionId", a}}.dump()));
    for (const auto& item : {a, a + ".ssh", a + ".proxy"}) EXPECT_FALSE(stored(item).has_value()) << item;
}

// What one save does to the items already stored for a profile.
TEST(ConnectionFile, SaveRulesForStoredItems) {
    ScopedBus bus("KEYRING");
    TAZLO_REQUIRE_BUS(bus);
    ScopedHome home;
    struct Case {
        const char* what;
        Json second;  // saved after a first save with every secret set
        std::optional<std::string> password, ssh, proxy;
    };
    fs::create_directories(file_of(home).parent_path());
    int n = 0;
    auto id = [&] { return tag("rule") + "-" + std::to_string(n); };
    std::vector<Case> cases;
    cases.push_back({"blank password keeps the stored one", profile(id(), true, "   ", "S2", "P2"), "Old-Pw", "S2", "P2"});
    cases.push_back({"missing password keeps the stored one", profile(id(), true, nullptr, "S2", "P2"), "Old-Pw", "S2", "P2"});
    cases.push_back({"empty ssh secret deletes its item", profile(id(), true, "New", "", "P2"), "New", std::nullopt, "P2"});
    cases.push_back({"no proxy deletes its item", profile(id(), true, "New", "S2", nullptr), "New", "S2", std::nullopt});
    cases.push_back({"savePassword false deletes all three", profile(id(), false, "New", "S2", "P2"), std::nullopt, std::nullopt, std::nullopt});
    cases.push_back({"password untrimmed", profile(id(), true, " sp ", "S2", "P2"), " sp ", "S2", "P2"});
    for (auto& c : cases) {
        std::string pid = id();
        ++n;
        c.second["id"] = pid;
        Json first = profile(pid, true, "Old-Pw", "Old-S", "Old-P");
        ASSERT_TRUE(save_connections_to(file_of(home), {*model::read_connection(first)}));
        auto st = save_connections_to(file_of(home), {*model::read_connection(c.second)});
        ASSERT_TRUE(st) << c.what << ": " << st.message();
        EXPECT_EQ(stored(pid), c.password) << c.what;
        EXPECT_EQ(stored(pid + ".ssh"), c.ssh) << c.what;
        EXPECT_EQ(stored(pid + ".proxy"), c.proxy) << c.what;
        std::string text = slurp(file_of(home));
        for (const char* s : {"Old-Pw", "Old-S", "Old-P", "\"New\"", "S2", "P2", " sp "})
            EXPECT_EQ(text.find(s), std::string::npos) << c.what << ": " << s;
        ASSERT_TRUE(delete_secrets(pid));
    }
}

TEST(ConnectionFile, ForgetPassword) {
    ScopedBus bus("KEYRING");
    TAZLO_REQUIRE_BUS(bus);
    ScopedHome home;
    const std::string a = tag("fg-a"), b = tag("fg-b");
    fs::path file = file_of(home);

    // forget without a file deletes the items and creates no file
    ASSERT_TRUE(password::save_password(a, "x"));
    ASSERT_TRUE(call("forget_connection_password", Json{{"connectionId", a}}.dump()));
    EXPECT_FALSE(stored(a).has_value());
    EXPECT_FALSE(fs::exists(file));

    ASSERT_TRUE(call("save_connections",
                     Json{{"connections", Json::array({profile(a, true, "Forget-Me", "Forget-Ssh", nullptr),
                                                        profile(b, false, nullptr, nullptr, nullptr)})}}
                         .dump()));
    ASSERT_EQ(stored(a), "Forget-Me");
    // already off: the items go, the file stays byte for byte
    std::string before = slurp(file);
    ASSERT_TRUE(call("forget_connection_password", Json{{"connectionId", b}}.dump()));
    EXPECT_EQ(slurp(file), before);
    // on: the flag turns off, only for that id (exact comparison)
    ASSERT_TRUE(call("forget_connection_password", Json{{"connectionId", a.substr(0, a.size() - 1)}}.dump()));
    EXPECT_EQ(slurp(file), before);
    ASSERT_TRUE(call("forget_connection_password", Json{{"connectionId", a}}.dump()));
    auto list = load_connections_without_passwords_from(file);
    ASSERT_TRUE(list) << list.message();
    EXPECT_EQ((*list)[0].save_password, false);
    EXPECT_EQ((*list)[1].save_password, false);
    EXPECT_FALSE(stored(a).has_value());
    EXPECT_FALSE(stored(a + ".ssh").has_value());
    EXPECT_EQ(slurp(file).find("Forget-"), std::string::npos);
}

// The file as stored, whatever the keyring holds.
TEST(ConnectionFile, ReadingTheFile) {
    ScopedBus bus("KEYRING");
    TAZLO_REQUIRE_BUS(bus);
    ScopedHome home;
    fs::path file = file_of(home);
    struct Case {
        const char* what;
        std::optional<std::string> content;  // none: no file
        std::string load;                    // compact answer or failure
        std::string summaries;
    };
    const std::string handwritten =
        R"([{"id":"hw","name":"H","type":"Basic","savePassword":false,"password":"typed-by-hand",)"
        R"("ssh":{"secret":"hand-ssh"}}])";
    const Case cases[] = {
        {"missing file", std::nullopt, "[]", "[]"},
        {"empty list", "[]", "[]", "[]"},
        {"hand-written secrets with savePassword false", handwritten,
         R"([{"id":"hw","name":"H","type":"Basic","username":null,"savePassword":false,"hostname":null,"port":null,)"
         R"("sidOrService":null,"tnsAlias":null,"ldapServer":null,"ldapContext":null,"ldapDbService":null,)"
         R"("jarLocation":null,"customJdbc":null,"ssh":{"enabled":false,"host":"","user":"","auth":""}}])",
         R"([{"id":"hw","name":"H","type":"Basic","username":null,"savePassword":false}])"},
        {"corrupt", "[{\"id\":\"a\",", "EOF while parsing a value at line 1 column 11",
         "EOF while parsing a value at line 1 column 11"},
        {"duplicate key", "[\n{\"id\":\"a\",\"name\":\"n\",\"name\":\"m\",\"type\":\"Basic\"}]",
         "duplicate field `name` at line 2 column 27", "duplicate field `name` at line 2 column 27"},
        {"not UTF-8", "[\"\xff\"]", "stream did not contain valid UTF-8", "stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        fs::remove(file);
        if (c.content) spit(file, *c.content);
        auto l = call("load_connections");
        EXPECT_EQ(l ? l->dump() : l.message(), c.load) << c.what;
        auto s = call("list_connection_summaries");
        EXPECT_EQ(s ? s->dump() : s.message(), c.summaries) << c.what;
    }
    // forget on a corrupt file fails with the reader's message; save overwrites it
    spit(file, "{oops");
    auto f = call("forget_connection_password", R"({"connectionId":"x"})");
    ASSERT_FALSE(f);
    EXPECT_EQ(f.message(), "key must be a string at line 1 column 2");
    ASSERT_TRUE(call("save_connections", R"({"connections":[]})"));
    EXPECT_EQ(slurp(file), "[]");
    auto bad = call("save_connections", R"({"connections":[{"id":"a"}]})");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.message(), "invalid args `connections` for command `save_connections`: missing field `name`");
}

// No Secret Service on the bus: saving a password fails before the file is
// touched; saving without one works; deleting or forgetting says the secret
// may still be stored.
// A password written into a URI is kept like a typed one: in the keyring,
// never in the file; the URI keeps everything else.
TEST(ConnectionFile, UriPasswordGoesToTheKeyring) {
    ScopedBus bus("KEYRING");
    TAZLO_REQUIRE_BUS(bus);
    ScopedHome home;
    const std::string a = tag("uri-a"), b = tag("uri-b");
    Json pa = {{"id", a}, {"name", "A"}, {"type", "URI"}, {"savePassword", true},
               {"uri", "postgresql://app:Uri-Secret%21@db.example.com:5432/sales?sslmode=require"}};
    Json pb = {{"id", b}, {"name", "B"}, {"type", "URI"}, {"savePassword", false},
               {"uri", "postgresql://db.example.com/sales?password=Not-Kept-7&user=app"}};
    auto saved = call("save_connections", Json{{"connections", Json::array({pa, pb})}}.dump());
    ASSERT_TRUE(saved) << saved.message();
    std::string text = slurp(file_of(home));
    for (const char* secret : {"Uri-Secret", "Not-Kept-7"}) EXPECT_EQ(text.find(secret), std::string::npos) << text;
    EXPECT_EQ(stored(a), "Uri-Secret!");
    EXPECT_FALSE(stored(b).has_value());

    auto loaded = call("load_connections");
    ASSERT_TRUE(loaded) << loaded.message();
    EXPECT_EQ((*loaded)[0]["uri"], "postgresql://app@db.example.com:5432/sales?sslmode=require");
    EXPECT_EQ((*loaded)[0]["password"], "Uri-Secret!");
    EXPECT_EQ((*loaded)[1]["uri"], "postgresql://db.example.com/sales?user=app");

    // a typed password wins over the one in the URI
    pa["password"] = "Typed-Pw";
    ASSERT_TRUE(call("save_connections", Json{{"connections", Json::array({pa})}}.dump()));
    EXPECT_EQ(stored(a), "Typed-Pw");
    EXPECT_EQ(slurp(file_of(home)).find("Uri-Secret"), std::string::npos);
    ASSERT_TRUE(delete_secrets(a));
}

TEST(ConnectionFile, WithoutKeyring) {
    ScopedBus bus("BARE");
    TAZLO_REQUIRE_BUS(bus);
    ScopedHome home;
    fs::path file = file_of(home);
    ASSERT_TRUE(call("save_connections", Json{{"connections", Json::array({profile("k1", false, "x", "y", "z")})}}.dump()));
    std::string before = slurp(file);
    auto r = call("save_connections", Json{{"connections", Json::array({profile("k1", true, "Secret-Pw", nullptr, nullptr)})}}.dump());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message().rfind("Saving the password needs the desktop's keyring", 0), 0u) << r.message();
    EXPECT_EQ(slurp(file), before);
    Json uri = {{"id", "k1"}, {"name", "U"}, {"type", "URI"}, {"savePassword", true}, {"uri", "postgresql://u:Uri-Pw@h/db"}};
    r = call("save_connections", Json{{"connections", Json::array({uri})}}.dump());
    ASSERT_FALSE(r) << "a URI's password needs the keyring as a typed one does";
    EXPECT_EQ(r.message().rfind("Saving the password needs the desktop's keyring", 0), 0u) << r.message();
    EXPECT_EQ(slurp(file), before);

    // profiles with savePassword true but no secret to store still save
    ASSERT_TRUE(call("save_connections", Json{{"connections", Json::array({profile("k1", true, "  ", nullptr, nullptr)})}}.dump()));
    std::string saved = slurp(file);
    auto loaded = call("load_connections");
    ASSERT_TRUE(loaded) << loaded.message();
    EXPECT_FALSE((*loaded)[0].contains("password"));

    for (const char* command : {"delete_connection_password", "forget_connection_password"}) {
        auto d = call(command, R"({"connectionId":"k1"})");
        ASSERT_FALSE(d) << command;
        EXPECT_NE(d.message().find("may still be stored"), std::string::npos) << d.message();
    }
    EXPECT_EQ(slurp(file), saved) << "forget must not turn savePassword off when the secret may remain";
}

fs::path tool_path(const char* name) {
    return fs::read_symlink("/proc/self/exe").parent_path() / name;
}

// A save killed half-way through writing (the file size limit ends the real
// program with SIGXFSZ in the middle of its write) leaves the previous list
// whole; the next save still works.
TEST(ConnectionFile, SaveKilledMidWriteKeepsThePreviousFile) {
    ScopedBus bus("BARE");
    TAZLO_REQUIRE_BUS(bus);
    ScopedHome home;
    fs::path file = file_of(home);
    fs::path call_tool = tool_path("tazlo-call");
    ASSERT_TRUE(fs::exists(call_tool)) << call_tool;

    ASSERT_TRUE(call("save_connections", Json{{"connections", Json::array({profile("old", false, nullptr, nullptr, nullptr)})}}.dump()));
    const std::string before = slurp(file);

    Json big = Json::array();
    for (int i = 0; i < 8; ++i) {
        Json p = profile("new-" + std::to_string(i), false, nullptr, nullptr, nullptr);
        p["initSql"] = std::string(12000, 'x');
        big.push_back(p);
    }
    std::string args = Json{{"connections", big}}.dump();
    std::string tool = call_tool.string();
    char* argv[] = {tool.data(), const_cast<char*>("save_connections"), args.data(), nullptr};
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        rlimit limit{40000, 40000};  // bytes: the write of ~100 KB stops part-way
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execve(argv[0], argv, environ);
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(slurp(file), before) << "the previous list must survive";

    ASSERT_TRUE(call("save_connections", args));
    auto list = load_connections_without_passwords_from(file);
    ASSERT_TRUE(list) << list.message();
    EXPECT_EQ(list->size(), 8u);
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}

// A write that stops part-way (a full volume; here the file size limit)
// says which file was not saved and that the old one is kept, and keeps it.
TEST(ConnectionFile, FailedSaveSaysTheOldFileIsKept) {
    test::TempDir dir;
    const fs::path file = dir.path() / "list.json";
    std::ofstream(file) << "old";
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    auto* was = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small{4096, before.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &small);
    Status r = replace_file(file, std::string(100000, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, was);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message(), file.string() + " was not saved: " + std::strerror(EFBIG) + " (os error " + std::to_string(EFBIG) +
                               "). The file as it was before is kept.");
    EXPECT_EQ(slurp(file), "old");
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}

}  // namespace
}  // namespace tazlo::connection::storage

namespace tazlo::connection::storage {
namespace {

// A connection file that cannot be read is an error, never an empty list a
// later save would write over; a symlinked file stays a link and its target
// gets the new list.
TEST(ConnectionFile, UnreadableAndSymlinkedFiles) {
    ScopedHome home;
    const fs::path file = file_of(home);
    fs::create_directories(file);  // a folder where the file should be
    auto loaded = call("load_connections");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.message(), "Could not read " + file.string() + ": Is a directory (os error 21)");
    fs::remove(file);
    auto missing = call("load_connections");
    ASSERT_TRUE(missing) << missing.message();
    EXPECT_EQ(*missing, Json::array());

    const fs::path real = home.data() / "elsewhere" / "mine.json";
    spit(real, "[]");
    fs::create_symlink(real, file);
    const std::string id = tag("link");
    auto saved = call("save_connections", Json{{"connections", Json::array({profile(id, false, nullptr, nullptr, nullptr)})}}.dump());
    ASSERT_TRUE(saved) << saved.message();
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_NE(slurp(real).find(id), std::string::npos);
    EXPECT_FALSE(fs::exists(real.string() + ".tmp"));
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}

// Nesting deeper than any reader allows is refused as an argument error.
TEST(ConnectionFile, DeeplyNestedArgumentsAreRefused) {
    ScopedHome home;
    const std::string deep = std::string(40000, '[') + std::string(40000, ']');
    auto saved = call("save_connections", "{\"connections\":" + deep + "}");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.message(), "invalid args `connections` for command `save_connections`: recursion limit exceeded");
    Json extra = profile(tag("deep"), false, nullptr, nullptr, nullptr);
    auto tested = call("test_connection", "{\"connection\":" + extra.dump().substr(0, extra.dump().size() - 1) +
                                              ",\"extra\":" + deep + "}}");
    ASSERT_FALSE(tested);
    EXPECT_EQ(tested.message(), "invalid args `connection` for command `test_connection`: recursion limit exceeded");
    EXPECT_FALSE(fs::exists(file_of(home)));
}

// Where a run that nobody watches (the MCP server, a scheduled task) finds
// each profile's password: the keyring, a password command, the password
// file (matched on host, port, database and user), or nowhere.
TEST(ConnectionFile, UnattendedLogins) {
    ScopedHome home;
    const char* had = std::getenv("PGPASSFILE");
    std::string old = had ? had : "";
    ::unsetenv("PGPASSFILE");
    spit(file_of(home), R"([
        {"id":"saved","name":"S","type":"Basic","savePassword":true},
        {"id":"cmd","name":"C","type":"Basic","savePassword":false,
         "passwordSource":{"kind":"command","command":"pass show db"}},
        {"id":"typed","name":"T","type":"Basic","passwordSource":{"kind":"saved"}},
        {"id":"file","name":"F","type":"Basic","hostname":"db.example","port":"6432","database":"shop","username":"ann"},
        {"id":"other-port","name":"O","type":"Basic","hostname":"db.example","database":"shop","username":"ann"}])");
    spit(home.home() / ".pgpass", "db.example:6432:shop:ann:secret\n");
    ::chmod((home.home() / ".pgpass").c_str(), 0600);
    auto r = call("list_unattended_logins");
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(r->dump(), R"([{"id":"saved","passwordFrom":"keyring"},{"id":"cmd","passwordFrom":"source"},)"
                         R"({"id":"typed","passwordFrom":"none"},{"id":"file","passwordFrom":"file"},)"
                         R"({"id":"other-port","passwordFrom":"none"}])");
    if (had) ::setenv("PGPASSFILE", old.c_str(), 1);
}

}  // namespace
}  // namespace tazlo::connection::storage
