// A profile's On connect SQL on a connection that is protected and read-only
// until unlocked: session settings and reads run in the read-only frame and
// last; whatever could write keeps the session from opening and changes
// nothing. Once the window's guard recorded the unlock, the SQL runs as given.
#include <gtest/gtest.h>

#include <fstream>

#include "connection/protection/protection.h"
#include "preferences/file/file.h"
#include "support/commands.h"

namespace tazlo::connection::protection {
namespace {

using test::psql;

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// Sets up a protected profile and a database in which each kind of write is possible, so a refusal
// comes from the lock and not from a missing table or extension. The On connect SQL is changed per
// call, on a copy of the profile.
class OnConnect : public testing::Test {
protected:
    void SetUp() override {
        if (!test::pg()) GTEST_SKIP() << "needs the fixture cluster";
        profile_ = test::pg_profile("onconnect");
        database_ = "prot_onconnect_" + std::to_string(::getpid());
        // The name depends on the process id alone, so a database left by an interrupted run with
        // the same id is removed first.
        psql("drop database if exists " + database_ + " with (force)");
        psql("create database " + database_);
        profile_.database = database_;
        // w() is called with a select yet inserts a row, which its name and call do not show.
        psql("create table public.t (id int); create extension dblink; create schema s;"
             " create function public.w() returns int language sql as $$ insert into public.t values (2) returning 1 $$",
             database_);
        auto dir = preferences::file::get_config_dir();
        ASSERT_TRUE(dir.ok()) << dir.message();
        Json prefs = {{"schemaVersion", 2},
                      {"user", Json::object()},
                      {"connections",
                       {{profile_.id, {{"connection.environment", "production"}, {"security.production.readOnly", true}}}}}};
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before any connection reads it.
        std::ofstream(*dir / "preferences.json") << prefs.dump();
    }
    void TearDown() override {
        end_unlocks(profile_.id);
        // Empty when SetUp skipped before choosing a name.
        if (database_.empty()) return;
        (void)test::call("close_connection_sessions", {{"connectionId", profile_.id}, {"commit", false}});
        psql("drop database if exists " + database_ + " with (force)");
    }

    // The session's search_path after connecting with the On connect SQL, or the failure.
    Result<std::string> connect_with(const std::string& init) {
        model::Connection p = profile_;
        p.init_sql = init;
        // search_path belongs to the session, so reading it back shows that the On connect SQL
        // took effect in the very session that runs the query.
        TAZLO_TRY(auto answer, test::call("execute_query", {{"connection", lib::to_json(p)},
                                                            {"sql", "select current_setting('search_path')"}}));
        return answer["results"][0]["rows"][0][0].get<std::string>();
    }

    std::string rows() { return trimmed(psql("select count(*) from public.t", database_)); }

    test::ScopedHome home_;
    model::Connection profile_;
    std::string database_;
};

TEST_F(OnConnect, LockedRunsSettingsAndReadsAndRefusesWrites) {
    const auto* f = test::pg();
    const std::string dblink = "select dblink_exec('host=" + f->socket + " port=" + f->port + " user=" + f->user +
                               " dbname=" + database_ + "', 'insert into public.t values (1)')";
    struct Case {
        const char* name;
        std::string init;
        const char* search_path;  // nullptr: refused
    };
    // Some cases aim at the frame itself: "commit" would end the read-only transaction and let the
    // insert run outside it, and "set transaction read write" would lift the restriction from
    // within. The case with a setting before the insert shows that a harmless start does not let
    // the rest through.
    const Case cases[] = {
        {"settings and a read", "set search_path = s, public; select 1; show work_mem", "s, public"},
        {"a comment before a setting", "-- ours\nset search_path = s", "s"},
        {"an insert", "insert into public.t values (1)", nullptr},
        {"an insert after a setting", "set search_path = s; insert into public.t values (1)", nullptr},
        {"a commit ending the frame", "commit; insert into public.t values (1)", nullptr},
        {"a writable CTE", "with x as (insert into public.t values (1) returning 1) select * from x", nullptr},
        {"a DO block", "do $$ begin insert into public.t values (1); end $$", nullptr},
        {"a function that writes", "select public.w()", nullptr},
        {"dblink's own connection", dblink, nullptr},
        {"read-write asked for in the frame", "set transaction read write; select public.w()", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = connect_with(c.init);
        if (c.search_path) {
            ASSERT_TRUE(r.ok()) << r.message();
            EXPECT_EQ(*r, c.search_path);
        } else {
            // Only the failure is required for each case; the wording is checked once, after the
            // loop, for the plain insert.
            ASSERT_FALSE(r.ok());
        }
        // Counted after each case, so the trace names the one that wrote.
        EXPECT_EQ(rows(), "0");
    }
    auto refused = connect_with("insert into public.t values (1)");
    ASSERT_FALSE(refused.ok());
    // The message must say both that the connection is locked and that the On connect SQL is the
    // cause, since the user's own query here is a harmless select.
    EXPECT_NE(refused.message().find(kLockedPrefix), std::string::npos) << refused.message();
    EXPECT_NE(refused.message().find("On connect"), std::string::npos) << refused.message();

    // unlocked for this login: the SQL runs as given
    (void)unlock(profile_);
    // No token is sent with this query: the unlock recorded for the profile is enough for its On
    // connect SQL.
    auto landed = connect_with("set search_path = s; insert into public.t values (1)");
    ASSERT_TRUE(landed.ok()) << landed.message();
    EXPECT_EQ(*landed, "s");
    // Exactly one row also shows that the On connect SQL ran once, not a second time through some
    // check.
    EXPECT_EQ(rows(), "1");
}

}  // namespace
}  // namespace tazlo::connection::protection
