#include "notify/notify.h"
#include "app/app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "lib/dispatcher.h"
#include "support/fixtures.h"
#include "support/pg_profile.h"

namespace tazlo::notify {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

connection::model::Connection profile() {
    // Fixed ids: the tests name their sessions after them.
    auto p = test::pg_profile();
    p.id = "listen";
    p.name = "fixture";
    p.ssl_mode = "disable";
    return p;
}

// The interface side of a progress channel: records in arrival order.
class Inbox {
public:
    lib::Channel channel() {
        return lib::Channel([this](const Json& r) {
            std::lock_guard lock(m_);
            records_.push_back(r);
            cv_.notify_all();
            return true;
        });
    }
    std::optional<Json> next(std::chrono::milliseconds within) {
        std::unique_lock lock(m_);
        if (!cv_.wait_for(lock, within, [&] { return !records_.empty(); })) return std::nullopt;
        Json r = records_.front();
        records_.pop_front();
        return r;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Json> records_;
};

Result<Json> listen(const std::string& id, Json channels, Inbox& inbox, const std::string& database = "postgres",
                    Json keep = nullptr) {
    lib::CallContext ctx;
    ctx.make_channel = [&inbox](const Json&) { return inbox.channel(); };
    Json args = {{"connection", Json::parse(R"({"id":"listen","name":"fixture","type":"Basic"})")},
                 {"listenerId", id},
                 {"channels", std::move(channels)},
                 {"events", 1}};
    if (!keep.is_null()) args["keep"] = std::move(keep);
    const auto p = profile();
    args["connection"]["hostname"] = *p.hostname;
    args["connection"]["port"] = *p.port;
    args["connection"]["username"] = *p.username;
    args["connection"]["password"] = *p.password;
    args["connection"]["database"] = database;
    args["connection"]["sslMode"] = "disable";
    return tazlo::app::dispatcher().call("notify_listen", std::move(args), ctx);
}

Result<Json> stop(const std::string& id) {
    return tazlo::app::dispatcher().call("notify_stop", {{"listenerId", id}});
}

TEST(NotifyListen, ListenStatements) {
    struct Case {
        std::vector<std::string> channels;
        const char* want;
    };
    const Case cases[] = {
        {{"orders"}, R"(LISTEN "orders")"},
        {{" Orders ", "", "a\"b"}, R"(LISTEN "Orders"; LISTEN "a""b")"},
        {{"\xe2\x80\x83stock changes\t"}, R"(LISTEN "stock changes")"},
        {{" ", "", "\n"}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(listen_sql(c.channels), c.want);
}

// Notifications that came together: runs of one channel and one sender, in
// arrival order, every payload once; one alone keeps its own record.
TEST(NotifyListen, RecordsGroupRunsInOrder) {
    using N = db::conn::PgNotification;
    struct Case {
        std::vector<N> got;
        const char* want;
        std::uint64_t skipped = 0;
    };
    const Case cases[] = {
        {{{"a", "x", 7}}, R"({"kind":"notification","channel":"a","payload":"x","pid":7,"atMs":5})"},
        // the newest of many: the older ones are counted
        {{{"a", "x", 7}},
         R"({"kind":"notifications","atMs":5,"skipped":41,"runs":[{"channel":"a","pid":7,"payloads":["x"]}]})", 41},
        {{{"a", "1", 7}, {"a", "2", 7}, {"a", "", 7}},
         R"({"kind":"notifications","atMs":5,"skipped":0,"runs":[{"channel":"a","pid":7,"payloads":["1","2",""]}]})"},
        {{{"a", "1", 7}, {"b", "2", 7}, {"a", "3", 7}},
         R"({"kind":"notifications","atMs":5,"skipped":0,"runs":[{"channel":"a","pid":7,"payloads":["1"]},)"
         R"({"channel":"b","pid":7,"payloads":["2"]},{"channel":"a","pid":7,"payloads":["3"]}]})"},
        {{{"a", "1", 7}, {"a", "2", 8}, {"a", "3", 8}},
         R"({"kind":"notifications","atMs":5,"skipped":0,"runs":[{"channel":"a","pid":7,"payloads":["1"]},)"
         R"({"channel":"a","pid":8,"payloads":["2","3"]}]})"},
        {{{"q\"\\", "line\nnext\t\"", 1}, {"q\"\\", "\xc3\xa9\xe2\x80\xa8", 1}},
         R"({"kind":"notifications","atMs":5,"skipped":0,"runs":[{"channel":"q\"\\","pid":1,"payloads":["line\nnext\t\"","é)"
         "\xe2\x80\xa8"
         R"("]}]})"},
    };
    for (const auto& c : cases) {
        auto got = c.got;
        const std::string text = notifications_record(std::move(got), 5, c.skipped);
        EXPECT_EQ(text, c.want);
        EXPECT_FALSE(Json::parse(text, nullptr, false).is_discarded()) << text;
    }
}

TEST(NotifyListen, NoChannelOpensNothing) {
    Inbox inbox;
    // The profile is never used: the check comes first.
    lib::CallContext ctx;
    ctx.make_channel = [&inbox](const Json&) { return inbox.channel(); };
    auto r = tazlo::app::dispatcher().call(
        "notify_listen",
        {{"connection", Json::parse(R"({"id":"x","name":"x","type":"Basic","hostname":"127.0.0.1","port":"1"})")},
         {"listenerId", "none"},
         {"channels", {" ", ""}},
         {"events", 1}},
        ctx);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), kNoChannel);
    EXPECT_FALSE(is_listening("none"));
    // Stopping an unknown id succeeds.
    auto s = stop("never-started");
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(*s, Json(nullptr));
}

// Only a committed NOTIFY on exactly the quoted name arrives; stopping ends
// the listener within one wait period with UNLISTEN and "stopped".
TEST(NotifyListen, DeliveryAfterCommitAndStop) {
    TAZLO_REQUIRE_PG();
    Inbox inbox;
    auto started = listen("win:listen", {"Mixed\"Case"}, inbox);
    ASSERT_TRUE(started.ok()) << started.message();
    EXPECT_EQ(*started, Json(nullptr));
    EXPECT_TRUE(is_listening("win:listen"));

    test::psql("begin; select pg_notify('Mixed\"Case', 'rolled back'); rollback;");
    test::psql("select pg_notify('mixed\"case', 'other case')");
    test::psql("notify Mixed, 'unquoted'");
    const std::string pid = test::psql(
        "begin; select pg_notify('Mixed\"Case', 'p2'); select pg_backend_pid(); commit;");
    auto got = inbox.next(5s);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ((*got)["kind"], "notification");
    EXPECT_EQ((*got)["channel"], "Mixed\"Case");
    EXPECT_EQ((*got)["payload"], "p2");
    EXPECT_EQ(std::to_string((*got)["pid"].get<int>()), pid.substr(pid.find_last_of('\n') + 1));
    EXPECT_GT((*got)["atMs"].get<std::uint64_t>(), 1600000000000u);
    std::vector<std::string> keys;
    for (auto it = got->begin(); it != got->end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"kind", "channel", "payload", "pid", "atMs"}));
    // Nothing else came: the rolled-back and the other-name ones never arrive.
    EXPECT_FALSE(inbox.next(600ms).has_value());

    // The listener's own session (other tests' listeners end with UNLISTEN too).
    const std::string listener =
        test::psql("select pid from pg_stat_activity where query = 'LISTEN \"Mixed\"\"Case\"'");
    ASSERT_FALSE(listener.empty());
    const auto t0 = Clock::now();
    ASSERT_TRUE(stop("win:listen").ok());
    auto end = inbox.next(2s);
    const auto took = Clock::now() - t0;
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->dump(), R"({"kind":"stopped","error":null})");
    EXPECT_LT(took, kWaitPeriod * test::slowdown() + 100ms)
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    EXPECT_FALSE(is_listening("win:listen"));
    // Its session ended after UNLISTEN: it no longer listens on the server.
    const std::string gone = "select count(*) from pg_stat_activity where pid = " + listener;
    for (int i = 0; i < test::slow(50) && test::psql(gone) != "0"; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(test::psql(gone), "0");
}

// A SQL_ASCII database sends its payload bytes as they are.
// A burst committed at once arrives in a few records of many, every
// notification once and in the order sent.
TEST(NotifyListen, BurstArrivesInBatches) {
    TAZLO_REQUIRE_PG();
    Inbox inbox;
    ASSERT_TRUE(listen("win:burst", {"burst"}, inbox).ok());
    constexpr int kCount = 20000;
    test::psql("select pg_notify('burst', g::text) from generate_series(1, " + std::to_string(kCount) + ") g");
    std::vector<std::string> payloads;
    int records = 0;
    while (payloads.size() < std::size_t(kCount)) {
        auto got = inbox.next(10s);
        ASSERT_TRUE(got.has_value()) << payloads.size() << " of " << kCount;
        ++records;
        if ((*got)["kind"] == "notification") {
            payloads.push_back((*got)["payload"]);
            continue;
        }
        ASSERT_EQ((*got)["kind"], "notifications");
        EXPECT_GT((*got)["atMs"].get<std::uint64_t>(), 1600000000000u);
        // one sender on one channel: one run of payloads per record
        ASSERT_EQ((*got)["runs"].size(), 1u) << got->dump().substr(0, 200);
        const auto& run = (*got)["runs"][0];
        EXPECT_EQ(run["channel"], "burst");
        EXPECT_GT(run["pid"].get<int>(), 0);
        for (const auto& p : run["payloads"]) payloads.push_back(p);
    }
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(payloads[std::size_t(i)], std::to_string(i + 1));
    EXPECT_LT(records, kCount / 20) << "records for " << kCount << " notifications";
    ASSERT_TRUE(stop("win:burst").ok());
    auto end = inbox.next(2s);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ((*end)["kind"], "stopped");
}

// A listener that keeps the newest few: each record holds at most that many,
// the newest of what came with it, and counts the rest; together they count
// every notification once.
TEST(NotifyListen, BurstKeepsTheNewestOfEachRecord) {
    TAZLO_REQUIRE_PG();
    Inbox inbox;
    ASSERT_TRUE(listen("win:keep", {"keep_burst"}, inbox, "postgres", 100).ok());
    constexpr int kCount = 20000;
    test::psql("select pg_notify('keep_burst', g::text) from generate_series(1, " + std::to_string(kCount) + ") g");
    std::uint64_t counted = 0, skipped = 0;
    std::string last;
    while (counted < std::uint64_t(kCount)) {
        auto got = inbox.next(10s);
        ASSERT_TRUE(got.has_value()) << counted << " of " << kCount;
        if ((*got)["kind"] == "notification") {
            last = (*got)["payload"];
            ASSERT_EQ(last, std::to_string(++counted));
            continue;
        }
        ASSERT_EQ((*got)["kind"], "notifications");
        counted += (*got)["skipped"].get<std::uint64_t>();
        skipped += (*got)["skipped"].get<std::uint64_t>();
        std::size_t held = 0;
        for (const auto& run : (*got)["runs"]) {
            for (const auto& p : run["payloads"]) {
                last = p;
                ASSERT_EQ(last, std::to_string(++counted));
                ++held;
            }
        }
        EXPECT_GE(held, 1u);
        EXPECT_LE(held, 100u);
    }
    EXPECT_EQ(counted, std::uint64_t(kCount));
    EXPECT_EQ(last, std::to_string(kCount));
    EXPECT_GT(skipped, 0u);
    ASSERT_TRUE(stop("win:keep").ok());
    auto end = inbox.next(2s);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ((*end)["kind"], "stopped");
}

TEST(NotifyListen, KeepMustBeACountOfOneOrMore) {
    const Json bad[] = {0, -1, "10", 1.5, Json::array()};
    for (const auto& keep : bad) {
        Inbox inbox;
        auto r = listen("win:badkeep", {"c"}, inbox, "postgres", keep);
        EXPECT_FALSE(r.ok()) << keep.dump();
        EXPECT_FALSE(is_listening("win:badkeep")) << keep.dump();
    }
}

TEST(NotifyListen, PayloadThatIsNotUtf8ArrivesRepaired) {
    TAZLO_REQUIRE_PG();
    const std::string db = "notify_ascii_" + std::to_string(::getpid());
    test::psql("drop database if exists " + db + " with (force)");
    test::psql("create database " + db + " encoding 'SQL_ASCII' lc_collate 'C' lc_ctype 'C' template template0");
    Inbox inbox;
    auto started = listen("win:ascii", {"raw"}, inbox, db);
    ASSERT_TRUE(started.ok()) << started.message();
    test::psql("set client_encoding to 'SQL_ASCII'; select pg_notify('raw', E'\\xe9\\xffA')", db);
    auto got = inbox.next(5s);
    ASSERT_TRUE(got.has_value());
    EXPECT_NO_THROW((void)got->dump());
    EXPECT_EQ((*got)["payload"], "\xEF\xBF\xBD\xEF\xBF\xBD" "A");
    ASSERT_TRUE(stop("win:ascii").ok());
    auto end = inbox.next(2s);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ((*end)["kind"], "stopped");
    test::psql("drop database if exists " + db + " with (force)");
}

TEST(NotifyListen, TerminatedSessionEndsWithError) {
    TAZLO_REQUIRE_PG();
    Inbox inbox;
    ASSERT_TRUE(listen("win:term", {"term_channel"}, inbox).ok());
    test::psql(
        "select pg_terminate_backend(pid) from pg_stat_activity where query like 'LISTEN \"term_channel\"%'");
    auto end = inbox.next(5s);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ((*end)["kind"], "stopped");
    ASSERT_TRUE((*end)["error"].is_string()) << end->dump();
    // The server said why, not only that the connection closed.
    EXPECT_EQ((*end)["error"],
              "FATAL: terminating connection due to administrator command\nSQLSTATE: 57P01");
    EXPECT_FALSE(is_listening("win:term"));
}

TEST(NotifyListen, SameIdReplacesTheRunningListener) {
    TAZLO_REQUIRE_PG();
    Inbox first, second;
    ASSERT_TRUE(listen("grid:w:r", {"chan_a"}, first).ok());
    ASSERT_TRUE(listen("grid:w:r", {"chan_b"}, second).ok());
    auto end = first.next(2s);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->dump(), R"({"kind":"stopped","error":null})");
    // The first one's end left the second one registered, and it listens.
    EXPECT_TRUE(is_listening("grid:w:r"));
    test::psql("notify chan_a, 'to the first'; notify chan_b, 'to the second'");
    auto got = second.next(5s);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ((*got)["payload"], "to the second");
    EXPECT_FALSE(first.next(300ms).has_value());
    ASSERT_TRUE(stop("grid:w:r").ok());
    auto end2 = second.next(2s);
    ASSERT_TRUE(end2.has_value());
    EXPECT_EQ((*end2)["kind"], "stopped");
}

}  // namespace
}  // namespace tazlo::notify

namespace tazlo::notify {
namespace {

// Listens under one id that overlap (both connecting at once) leave one
// listener, and a stop ends it: nothing is delivered afterwards.
TEST(NotifyListen, OverlappingListensUnderOneIdStopTogether) {
    TAZLO_REQUIRE_PG();
    Inbox a, b;
    Result<Json> ra = Json(), rb = Json();
    std::thread ta([&] { ra = listen("win:twice", {"twice"}, a); });
    std::thread tb([&] { rb = listen("win:twice", {"twice"}, b); });
    ta.join();
    tb.join();
    ASSERT_TRUE(ra.ok() && rb.ok()) << (ra.ok() ? rb.message() : ra.message());
    ASSERT_TRUE(stop("win:twice").ok());
    // Each listen ends with "stopped", whichever of the two lost.
    for (Inbox* in : {&a, &b}) {
        auto end = in->next(2s);
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ((*end)["kind"], "stopped");
    }
    EXPECT_FALSE(is_listening("win:twice"));
    test::psql("select pg_notify('twice', 'after stop')");
    EXPECT_FALSE(a.next(800ms).has_value());
    EXPECT_FALSE(b.next(10ms).has_value());
}

}  // namespace
}  // namespace tazlo::notify

namespace tazlo::notify {
namespace {

// A listen's worker can start after calls that came in later (a busy
// machine): a stop or a newer listen of its id that came in after it wins,
// and the late one neither ends the newer listener nor stays behind itself.
TEST(NotifyListen, ALateListenLosesToLaterCalls) {
    TAZLO_REQUIRE_PG();
    struct Case {
        const char* id;
        bool newer_listen;  // else only a stop came after the late listen
    };
    const Case cases[] = {{"grid:late:listen", true}, {"grid:late:stop", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto late = lib::next_call_order();
        const auto stop_order = lib::next_call_order();
        const auto newer = lib::next_call_order();
        notify_stop(c.id, stop_order);
        Inbox fresh, stale;
        if (c.newer_listen) ASSERT_TRUE(notify_listen(profile(), c.id, {"late_fresh"}, fresh.channel(), {}, newer).ok());
        ASSERT_TRUE(notify_listen(profile(), c.id, {"late_stale"}, stale.channel(), {}, late).ok());
        auto end = stale.next(2s);
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(end->dump(), R"({"kind":"stopped","error":null})");
        EXPECT_EQ(is_listening(c.id), c.newer_listen);
        EXPECT_EQ(test::psql("select count(*) from pg_stat_activity where query = 'LISTEN \"late_stale\"'"), "0");
        if (!c.newer_listen) continue;
        test::psql("notify late_fresh, 'still here'");
        auto got = fresh.next(5s);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ((*got)["payload"], "still here");
        notify_stop(c.id);
        auto stopped = fresh.next(2s);
        ASSERT_TRUE(stopped.has_value());
        EXPECT_EQ((*stopped)["kind"], "stopped");
    }
}

}  // namespace
}  // namespace tazlo::notify
