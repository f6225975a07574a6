// A server that stops answering (its postmaster frozen) holds up only the
// window that uses it: cancel gives up at its deadline, abandon answers at
// once, and sessions of other servers run on meanwhile.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>

#include "db/conn/conn.h"
#include "support/commands.h"
#include "support/fixtures.h"

namespace tazlo::session::manager {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::call;

connection::model::Connection spare_profile() {
    connection::model::Connection c;
    c.id = test::unique_id("frozen");
    c.name = c.id;
    c.type = "Basic";
    c.hostname = "127.0.0.1";
    c.port = test::env("TAZLO_TEST_PG_SPARE_PORT");
    c.username = "postgres";
    c.database = "postgres";
    c.ssl_mode = "disable";
    return c;
}

// SIGSTOP of the spare cluster's postmaster for the object's life.
class Frozen {
public:
    Frozen() {
        std::ifstream in(test::env("TAZLO_TEST_PG_SPARE_DATA") + "/postmaster.pid");
        in >> pid_;
        if (pid_ > 0) ::kill(pid_, SIGSTOP);
    }
    ~Frozen() { thaw(); }
    void thaw() {
        if (pid_ > 0) ::kill(pid_, SIGCONT);
        pid_ = 0;
    }
    bool ok() const { return pid_ > 0; }

private:
    pid_t pid_ = 0;
};

Json statement(const connection::model::Connection& p, const std::string& sql) {
    return {{"connection", connection::model::to_json(p)}, {"sessionId", p.id + ":w"}, {"sql", sql}};
}

// A call that must answer within `limit`; a hanging one fails the test
// instead of holding it (it is left to end once the server wakes).
std::optional<Result<Json>> within(std::chrono::milliseconds limit, std::string name, Json args,
                                   std::vector<std::future<Result<Json>>>& late) {
    auto f = std::async(std::launch::async, [name, args] { return call(name, args); });
    if (f.wait_for(limit) != std::future_status::ready) {
        late.push_back(std::move(f));
        return std::nullopt;
    }
    return f.get();
}

TEST(FrozenServer, OnlyItsOwnWindowWaits) {
    TAZLO_REQUIRE_PG();
    if (test::env("TAZLO_TEST_PG_SPARE_PORT").empty()) GTEST_SKIP() << "no spare cluster";
    const auto a = spare_profile();
    auto b = test::pg_profile("healthy");
    b.ssl_mode = "disable";
    ASSERT_TRUE(call("execute_worksheet_statement", statement(a, "select 1")).ok());
    ASSERT_TRUE(call("execute_worksheet_statement", statement(b, "select 1")).ok());

    // Every pending call is declared before the freeze, so the server
    // wakes (the freeze ends) before they are waited for.
    std::vector<std::future<Result<Json>>> late;
    std::future<Result<Json>> cancel;
    auto slow = std::async(std::launch::async,
                           [&] { return call("execute_worksheet_statement", statement(a, "select pg_sleep(6)")); });
    std::this_thread::sleep_for(300ms);
    Frozen frozen;
    ASSERT_TRUE(frozen.ok());

    // The cancel request reaches a server that takes it and never answers.
    const Json sid_a = {{"sessionId", a.id + ":w"}};
    cancel = std::async(std::launch::async, [&] { return call("cancel_worksheet_execution", sid_a); });
    std::this_thread::sleep_for(200ms);
    // Meanwhile another server's window runs as usual.
    auto t0 = Clock::now();
    auto other = within(1s, "execute_worksheet_statement", statement(b, "select 2"), late);
    ASSERT_TRUE(other.has_value()) << "a statement on a healthy server waited for the frozen one";
    ASSERT_TRUE(other->ok()) << other->message();
    EXPECT_EQ((**other)["result"]["rows"], Json::parse(R"([["2"]])"));

    ASSERT_EQ(cancel.wait_for(db::conn::kCancelDeadline + 2s), std::future_status::ready) << "cancel did not give up";
    auto cancelled = cancel.get();
    ASSERT_FALSE(cancelled.ok());
    EXPECT_NE(cancelled.message().find("did not answer the cancel request"), std::string::npos) << cancelled.message();

    // Abandon answers at once and frees the window; the other server still serves.
    t0 = Clock::now();
    auto abandoned = within(1s, "abandon_worksheet_session", sid_a, late);
    ASSERT_TRUE(abandoned.has_value()) << "abandon waited on the frozen server";
    EXPECT_TRUE(abandoned->ok());
    EXPECT_LT(Clock::now() - t0, 1s);
    other = within(1s, "execute_worksheet_statement", statement(b, "select 3"), late);
    ASSERT_TRUE(other.has_value());
    EXPECT_TRUE(other->ok());

    frozen.thaw();
    (void)slow.get();
    for (auto& f : late) (void)f.get();
    // The window starts afresh on the woken server.
    auto again = call("execute_worksheet_statement", statement(a, "select 4"));
    ASSERT_TRUE(again.ok()) << again.message();
    EXPECT_EQ((*again)["result"]["rows"], Json::parse(R"([["4"]])"));
    (void)call("close_worksheet_session", {{"sessionId", a.id + ":w"}, {"commit", false}});
    (void)call("close_worksheet_session", {{"sessionId", b.id + ":w"}, {"commit", false}});
}

}  // namespace
}  // namespace tazlo::session::manager
