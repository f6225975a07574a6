// Statement commands that name their session by its id alone: the profile
// attached to the id is what they run for, and an id nothing is attached to
// runs nothing.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "session/manager/manager.h"
#include "support/commands.h"
#include "support/fixtures.h"

namespace tazlo::session::commands {
namespace {

using test::call;
using test::must_call;

// Gives each test a profile, a table of its own and helpers that build arguments without the
// profile. Commands sent this way can find their connection through the attached id alone.
class ByKey : public ::testing::Test {
protected:
    void SetUp() override {
        TAZLO_REQUIRE_PG();
        profile_ = test::pg_profile("bykey");
        test::set_session_settings(profile_.id, true);
        // The process id separates parallel runs, and the counter separates tests within one run.
        table_ = "bykey_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++);
        test::psql("create table " + table_ + " (n int)");
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when SetUp skipped the test, and then there is no server
        // to clean up on. The sessions are closed before the drop because an open transaction on
        // the table would block it.
        if (!test::pg()) return;
        (void)call("close_connection_sessions", {{"connectionId", profile_.id}, {"commit", false}});
        test::psql("drop table if exists " + table_);
    }
    std::string attach(const std::string& stem) {
        // The part before the colon is the profile's id, by which close_connection_sessions finds
        // the session.
        const std::string id = profile_.id + ":" + stem;
        must_call("attach_worksheet_session", {{"sessionId", id}, {"connection", lib::to_json(profile_)}});
        return id;
    }
    Json statement(const std::string& id, const std::string& sql) const {
        return {{"sessionId", id}, {"sql", sql}, {"binds", Json::object()}, {"options", nullptr}};
    }
    // Counts from outside the worksheet session, so uncommitted rows do not show.
    std::string rows() const { return test::psql("select count(*) from " + table_); }

    connection::model::Connection profile_;
    std::string table_;
    // Static because GoogleTest builds a new fixture object for each test.
    static inline int counter_ = 0;
};

TEST_F(ByKey, AttachedSessionRunsWithoutTheProfile) {
    const std::string id = attach("w");
    Json a = statement(id, "insert into " + table_ + " values (1)");
    Json o = must_call("execute_worksheet_statement", a);
    EXPECT_TRUE(o["error"].is_null()) << o.dump();
    EXPECT_EQ(rows(), "1");
    // the same session: its backend answers for the window's other commands
    Json info = must_call("worksheet_session_info", {{"sessionId", id}});
    Json pid = must_call("execute_worksheet_statement", statement(id, "select pg_backend_pid()::text"));
    // Both numbers name the server process, so equality shows that one session served both
    // commands.
    EXPECT_EQ(info["sid"], pid["result"]["rows"][0][0]) << info.dump();
    Json page = must_call("execute_query_page", {{"sessionId", id}, {"sql", "select count(*) from " + table_}, {"page", 0}});
    EXPECT_EQ(page["rows"][0][0], "1") << page.dump();
}

// Whatever the id, a statement named by one nothing is attached to is
// refused before anything is sent.
TEST_F(ByKey, UnknownIdsRunNothing) {
    const std::string closed = attach("closed");
    must_call("execute_worksheet_statement", statement(closed, "select 1"));
    must_call("close_worksheet_session", {{"sessionId", closed}, {"commit", false}});
    const std::string abandoned = attach("abandoned");
    must_call("abandon_worksheet_session", {{"sessionId", abandoned}});
    const std::string disconnected = attach("disconnected");
    // Closes whatever the profile still has attached, so it comes after the other ids have been
    // prepared.
    must_call("close_connection_sessions", {{"connectionId", profile_.id}, {"commit", false}});
    // The NUL case extends a once valid id: code that cut it at the NUL would see the closed id.
    // The string is built by length because a literal would end there.
    const struct {
        const char* name;
        std::string id;
    } cases[] = {
        {"never attached", profile_.id + ":nobody"},
        {"closed", closed},
        {"abandoned", abandoned},
        {"its connection's sessions closed", disconnected},
        {"NUL inside", closed + std::string(1, '\0') + "x"},
        {"not UTF-8", profile_.id + ":\xff\xfe"},
        {"empty", ""},
    };
    // An insert, so that a statement that slipped through would show in the row count.
    const std::string insert = "insert into " + table_ + " values (1)";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* command : {"execute_worksheet_statement", "execute_query", "fetch_result_rows"}) {
            Json a = statement(c.id, insert);
            // One argument object serves the three commands; these members are there for those
            // that page or fetch.
            a["page"] = 0;
            a["offset"] = 0;
            a["count"] = 1;
            auto r = call(command, a);
            ASSERT_FALSE(r.ok()) << command << ": " << r->dump();
            EXPECT_EQ(r.message(), manager::kNotAttached) << command;
        }
    }
    // Seven ids with three commands each make 21 refused inserts.
    EXPECT_EQ(rows(), "0");
    // Attaching must refuse such ids itself: an empty one, one ending in NUL and one ending in an
    // unfinished UTF-8 sequence.
    for (const std::string id : {std::string(""), profile_.id + std::string(1, '\0'), profile_.id + ":\xc3"}) {
        auto r = call("attach_worksheet_session", {{"sessionId", id}, {"connection", lib::to_json(profile_)}});
        EXPECT_FALSE(r.ok()) << "attached a forged id";
        EXPECT_FALSE(manager::attached(id));
    }
}

// Two statements on one id at once share its session, one after the other.
TEST_F(ByKey, TwoCallsOnOneIdShareItsSession) {
    const std::string id = attach("both");
    // With a transaction open, both inserts stay invisible outside until the commit, which shows
    // that they ran inside it.
    must_call("execute_worksheet_statement", statement(id, "begin"));
    // The sleep keeps the first call busy while the second arrives. pg_sleep in the from clause
    // yields one row, so each call inserts one and returns its backend's pid.
    auto run = [&] {
        return call("execute_worksheet_statement",
                    statement(id, "insert into " + table_ + " select 1 from pg_sleep(0.2) returning pg_backend_pid()::text"));
    };
    auto first = std::async(std::launch::async, run);
    auto second = std::async(std::launch::async, run);
    auto a = first.get(), b = second.get();
    ASSERT_TRUE(a.ok() && b.ok()) << (a.ok() ? b.message() : a.message());
    EXPECT_EQ((*a)["result"]["rows"][0][0], (*b)["result"]["rows"][0][0]);
    EXPECT_EQ(rows(), "0") << "both inside the window's open transaction";
    must_call("execute_worksheet_statement", statement(id, "commit"));
    // A single commit makes both rows visible.
    EXPECT_EQ(rows(), "2");
}

}  // namespace
}  // namespace tazlo::session::commands
