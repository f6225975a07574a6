// An SSH server that stops answering is noticed by its keep-alives: the
// route ends after the tolerated number of unanswered ones, its statements
// fail as lost, and the next session opens a new route.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "freezable_relay.h"
#include "route_support.h"
#include "support/commands.h"
#include "support/pg_profile.h"

namespace tazlo::db::route {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class SilentSsh : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_net()) GTEST_SKIP() << "no test servers";
        std::filesystem::remove_all(settings());
        relay_ = std::make_unique<FreezableRelay>(env_port("TAZLO_TEST_SSH_PORT"));
        // The server is known under the relay's address.
        write_file(settings() / "ssh_known_hosts", "[127.0.0.1]:" + std::to_string(relay_->port()) + " " +
                                                       key_line(test::env("TAZLO_TEST_SSH_HOST_KEY_ED25519")) + "\n");
        profile_ = test::pg_profile("silent-ssh");
        profile_.ssl_mode = "disable";
        profile_.ssh = ssh_password();
        profile_.ssh->port = std::to_string(relay_->port());
        profile_.ssh->keep_alive = std::to_string(kKeepAlive.count());
    }
    void TearDown() override {
        if (relay_) (void)test::call("close_worksheet_session", {{"sessionId", session()}, {"commit", false}});
    }
    std::string session() const { return profile_.id + ":w"; }
    Result<Json> run(const std::string& sql) const {
        return test::call("execute_worksheet_statement",
                          {{"connection", connection::model::to_json(profile_)}, {"sessionId", session()}, {"sql", sql}});
    }

    static constexpr std::chrono::seconds kKeepAlive{1};
    test::ScopedHome home_;
    std::unique_ptr<FreezableRelay> relay_;
    connection::model::Connection profile_;
};

TEST_F(SilentSsh, UnansweredKeepAlivesEndTheRouteAndItReopens) {
    auto first = run("select 1");
    ASSERT_TRUE(first.ok()) << first.message();
    ASSERT_EQ((*first)["error"], nullptr) << first->dump();

    // A server that answers its keep-alives keeps an idle route, and the
    // session in it, up past the tolerance (three of them).
    auto backend = [&] {
        auto info = test::call("worksheet_session_info",
                               {{"connection", connection::model::to_json(profile_)}, {"sessionId", session()}});
        return info.ok() ? (*info)["sid"].get<std::string>() : info.message();
    };
    const std::string sid = backend();
    std::this_thread::sleep_for(kKeepAlive * 3 + 500ms);
    EXPECT_EQ(backend(), sid);
    ASSERT_EQ((*run("begin"))["transactionOpen"], true);
    auto work = run("create temporary table kept_here (a int)");
    ASSERT_TRUE(work.ok()) << work.message();
    ASSERT_EQ((*work)["error"], nullptr) << work->dump();

    auto slow = std::async(std::launch::async, [&] { return run("select pg_sleep(30)"); });
    std::this_thread::sleep_for(300ms);
    relay_->freeze();
    const auto t0 = Clock::now();
    // Another window opens a session meanwhile: its channel is never
    // confirmed, which must not hold up the forwarding of the others.
    auto opening = std::async(std::launch::async, [&] {
        return test::call("execute_worksheet_statement", {{"connection", connection::model::to_json(profile_)},
                                                          {"sessionId", profile_.id + ":other"},
                                                          {"sql", "select 1"}});
    });
    if (slow.wait_for(kKeepAlive * 3 + 1500ms) != std::future_status::ready) {
        relay_.reset();  // lets the statement end
        FAIL() << "the silent SSH server was not noticed";
    }
    const auto took = Clock::now() - t0;
    EXPECT_LE(took, kKeepAlive * 3 + 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    auto lost = slow.get();
    ASSERT_TRUE(lost.ok()) << lost.message();
    ASSERT_TRUE((*lost)["error"].is_object()) << lost->dump();
    EXPECT_EQ((*lost)["connectionLost"], true);
    ASSERT_EQ(opening.wait_for(1s), std::future_status::ready) << "the new session waits on the dead route";
    EXPECT_FALSE(opening.get().ok());

    // The lost work is reported once; then a new route carries a new session.
    auto next = run("select 1");
    ASSERT_FALSE(next.ok());
    EXPECT_NE(next.message().find("uncommitted changes"), std::string::npos) << next.message();
    auto fresh = std::async(std::launch::async, [&] { return run("select 2"); });
    ASSERT_EQ(fresh.wait_for(10s), std::future_status::ready);
    auto again = fresh.get();
    ASSERT_TRUE(again.ok()) << again.message();
    EXPECT_EQ((*again)["result"]["rows"], Json::parse(R"([["2"]])"));
}

}  // namespace
}  // namespace tazlo::db::route
