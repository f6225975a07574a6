// "Test" and "Connect" through the dispatcher against the fixture cluster.
#include <gtest/gtest.h>

#include <fstream>

#include "connection/password/password.h"
#include "app/app.h"
#include "connection/storage/storage.h"
#include "db/pool/pool.h"
#include "lib/dispatcher.h"
#include "support/pg_profile.h"

namespace tazlo::connection::commands {
namespace {

Result<Json> call(const char* command, const model::Connection& p) {
    return tazlo::app::dispatcher().call(command, Json{{"connection", model::to_json(p)}});
}

bool succeeded_with_version(const Result<Json>& r) {
    if (!r || !r->is_string()) return false;
    const std::string s = r->get<std::string>();
    const std::string head = "Connection test succeeded (PostgreSQL 15.";
    return s.rfind(head, 0) == 0 && s.size() > head.size() + 2 && s.substr(s.size() - 2) == ").";
}

TEST(TestConnection, PasswordSources) {
    TAZLO_REQUIRE_PG();
    test::ScopedHome home;
    const auto* f = test::pg();

    // The profile's own password.
    auto direct = call("test_connection", test::pg_profile());
    EXPECT_TRUE(succeeded_with_version(direct)) << (direct ? direct->dump() : direct.message());

    // The password file.
    auto file = home.home() / ".pgpass";
    std::ofstream(file) << f->host << ":" << f->port << ":postgres:" << f->user << ":" << f->password << "\n";
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    auto from_file = test::pg_profile();
    from_file.password.reset();
    auto r = call("test_connection", from_file);
    EXPECT_TRUE(succeeded_with_version(r)) << (r ? r->dump() : r.message());
    std::filesystem::remove(file);
    auto none = call("test_connection", from_file);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.message().rfind("The server asks for a password: enter it (or add the login to your .pgpass file).", 0),
              0u);
}

TEST(TestConnection, PasswordFromTheKeyring) {
    TAZLO_REQUIRE_PG();
    if (test::env("TAZLO_TEST_DBUS_KEYRING").empty()) GTEST_SKIP() << "no keyring";
    test::ScopedHome home;
    auto p = test::pg_profile("keyring");
    p.save_password = true;
    test::TempDir dir;
    auto file = dir.path() / "connections.json";
    ASSERT_TRUE(storage::save_connections_to(file, {p}).ok());
    std::ifstream in(file);
    std::string stored((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(stored.find(test::pg()->password), std::string::npos);  // the secret is not in the file
    auto loaded = storage::load_connections_from(file);
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    ASSERT_EQ(loaded->size(), 1u);
    EXPECT_EQ(loaded->front().password, p.password);
    auto r = call("test_connection", loaded->front());
    EXPECT_TRUE(succeeded_with_version(r)) << (r ? r->dump() : r.message());
    EXPECT_TRUE(password::delete_password(p.id).ok());
}

TEST(TestConnection, FailuresAndAServerThatRefusesTheQuestion) {
    TAZLO_REQUIRE_PG();
    test::ScopedHome home;
    auto wrong = test::pg_profile();
    wrong.password = "nope";
    auto r = call("test_connection", wrong);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message().rfind("The user name or password is wrong.\n\nDetails: connection to server at", 0), 0u)
        << r.message();

    // A current_setting of its own, found before the catalogue's.
    test::psql("create schema if not exists tazlo_shadow; create or replace function "
               "tazlo_shadow.current_setting(text) returns text language plpgsql as "
               "$$ begin raise exception 'refused'; end $$");
    auto shadowed = test::pg_profile();
    shadowed.init_sql = "set search_path = tazlo_shadow, pg_catalog";
    auto s = call("test_connection", shadowed);
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(s->get<std::string>(), "Connection test succeeded.");
    // The test session is not pooled.
    EXPECT_EQ(db::pool::idle_count_of(shadowed.id), 0u);

    auto missing = tazlo::app::dispatcher().call("test_connection", Json::object());
    EXPECT_EQ(missing.message(), "command test_connection missing required key connection");
}

TEST(ConnectToDatabase, TwoCallsLeaveOneIdleSession) {
    TAZLO_REQUIRE_PG();
    auto p = test::pg_profile("connect");
    for (int i = 0; i < 2; ++i) {
        auto r = call("connect_to_database", p);
        ASSERT_TRUE(r.ok()) << r.message();
        EXPECT_EQ(r->get<std::string>(), "Connected successfully.");
    }
    EXPECT_EQ(db::pool::idle_count(db::pool::key(p)), 1u);
    auto pid = db::pool::with_pooled(p, true, [](db::conn::DbConn& s) -> Result<int> { return s.backend_pid(); });
    ASSERT_TRUE(pid.ok());
    // New settings: the next session shows them, the idle one is retired.
    ASSERT_TRUE(tazlo::app::dispatcher()
                    .call("set_session_preferences",
                          Json{{"preferences", Json::parse(R"({"defaults":{"parameters":{"work_mem":"5MB"}}})")}})
                    .ok());
    auto shown = db::pool::with_pooled(p, true, [](db::conn::DbConn& s) -> Result<std::pair<int, std::string>> {
        TAZLO_TRY(auto v, s.scalar("show work_mem"));
        return std::pair<int, std::string>(s.backend_pid(), v.value_or(""));
    });
    ASSERT_TRUE(shown.ok());
    EXPECT_NE(shown->first, *pid);
    EXPECT_EQ(shown->second, "5MB");
    EXPECT_EQ(db::pool::idle_count_of(p.id), 1u);

    auto bad = p;
    bad.database = "tazlo_missing";
    auto r = call("connect_to_database", bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message().rfind("That database does not exist on the server: check its name (Database).\n\n", 0), 0u);
}

TEST(ConnectToDatabase, BeforeConnectProgramFailing) {
    TAZLO_REQUIRE_PG();
    auto p = test::pg_profile("before");
    p.before_connect = "echo tazlo-before-marker >&2; exit 4";
    p.before_connect_wait = true;
    for (const char* command : {"test_connection", "connect_to_database"}) {
        auto r = call(command, p);
        ASSERT_FALSE(r.ok()) << command;
        EXPECT_NE(r.message().find("tazlo-before-marker"), std::string::npos) << r.message();
    }
    EXPECT_EQ(db::pool::idle_count_of(p.id), 0u);
}

}  // namespace
}  // namespace tazlo::connection::commands
