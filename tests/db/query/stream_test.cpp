/*
 * Runs stream_result_rows, which reads a query in one pass and hands its rows over in batches,
 * against a real PostgreSQL server. The tests play the receiver: the channel's sink takes each
 * batch, page_of turns it from columns into rows, and credit granted under the stream's id lets
 * the pass read on. Without credit the pass waits and sends heartbeats; a stop, or a sink that
 * returns false, ends it. Stream::pass blocks until the answer is there, so tests that must act
 * midway use a second thread or DrivenPass.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <set>
#include <thread>

#include "support/commands.h"
#include "app/app.h"
#include "support/fixtures.h"
#include "db/query/query.h"
#include "lib/utf8.h"

namespace tazlo::db::query {
namespace {

using test::call;
using test::must_call;

// A batch as rows: each column's text split at its NULs, the counts checked.
Json page_of(const Json& batch) {
    // The row count comes from the batch and not from the cells, so a result without columns still
    // gives its n empty rows.
    const std::size_t n = batch["count"].get<std::size_t>();
    auto split = [n](const std::string& text) {
        std::vector<std::string> cells;
        std::size_t from = 0;
        // Each cell ends with a NUL, the last one too: an "a" followed by two NULs is the cells
        // "a" and "". After the loop, from must therefore stand at the very end of the text.
        for (std::size_t at; (at = text.find('\0', from)) != std::string::npos; from = at + 1)
            cells.push_back(text.substr(from, at - from));
        EXPECT_EQ(from, text.size()) << "text after the last cell";
        EXPECT_EQ(cells.size(), n);
        // The checks above report a failure but do not stop the function, so the size is forced to
        // n and the loops below cannot index past the end.
        cells.resize(n);
        return cells;
    };
    std::vector<std::vector<std::string>> columns, isos;
    bool with_iso = false;
    for (const auto& c : batch["cells"]) {
        columns.push_back(split(c["text"].get<std::string>()));
        with_iso = with_iso || !c["iso"].is_null();
        // A column without dates has a null iso. It gets n empty texts, so that a row's ISO forms
        // stay in line with its cells.
        isos.push_back(c["iso"].is_null() ? std::vector<std::string>(n) : split(c["iso"].get<std::string>()));
    }
    Json rows = Json::array(), iso = Json::array(), nulls = Json::array();
    for (std::size_t k = 0; k < n; ++k) {
        Json row = Json::array(), forms = Json::array(), empty = Json::array();
        for (std::size_t c = 0; c < columns.size(); ++c) {
            row.push_back(columns[c][k]);
            forms.push_back(isos[c][k]);
        }
        rows.push_back(row);
        if (with_iso) iso.push_back(forms);
        nulls.push_back(empty);
    }
    // The batch lists null rows per column, the page null columns per row: column 1 with [0, 2]
    // adds 1 to the lists of rows 0 and 2. Going through the columns in order leaves each list
    // sorted.
    for (std::size_t c = 0; c < batch["cells"].size(); ++c)
        for (const auto& k : batch["cells"][c]["nulls"]) nulls[k.get<std::size_t>()].push_back(c);
    return {{"offset", batch["offset"]}, {"hasNextPage", batch["hasNextPage"]}, {"message", batch["message"]},
            {"columnMeta", batch["columnMeta"]}, {"columns", batch["columns"]}, {"rows", rows}, {"iso", iso},
            {"nulls", nulls}};
}

// One pass, with the interface's side played by the channel's sink: it
// grants a batch for each page unless told to hold back.
class Stream : public ::testing::Test {
protected:
    void SetUp() override {
        TAZLO_REQUIRE_PG();
        profile_ = test::pg_profile("stream");
        test::set_session_settings(profile_.id, false);
        t_ = "s_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++);
        test::psql("drop table if exists " + t_ + "; create table " + t_ +
                   " as select g as id, 'v' || g as v, now()::date + g as d from generate_series(1, 2500) g");
    }
    void TearDown() override {
        if (!test::pg()) return;
        (void)call("close_worksheet_session", {{"sessionId", session()}, {"commit", false}});
        test::psql("drop table if exists " + t_);
    }
    std::string session() const { return profile_.id + ":stream"; }
    Json statement(const std::string& sql) const {
        return must_call("execute_worksheet_statement",
                         {{"connection", connection::model::to_json(profile_)}, {"sessionId", session()}, {"sql", sql}});
    }
    // Blocks until the pass has ended, while the sink fills pages_. ahead is the number of batches
    // sent before credit is needed, and id is the name under which credit and stops reach the
    // pass; execution_id is the one a cancel names.
    Result<Json> pass(const std::string& sql, std::uint64_t batch, std::uint64_t ahead, const std::string& id,
                      const std::optional<std::string>& execution_id = std::nullopt) {
        lib::CallContext ctx;
        ctx.make_channel = [this, id](const Json&) {
            return lib::Channel([this, id](const Json& r) {
                std::lock_guard lock(m_);
                // A heartbeat brings no batch, so it must not reach page_of. Returning true tells
                // the pass that its receiver is still there.
                if (r.value("kind", "") == "waiting") {
                    ++waits_;
                    return true;
                }
                pages_.push_back(page_of(r["batch"]));
                // One credit for each batch taken keeps the pass going. m_ is held here and is not
                // recursive, so the grant must not call this sink again from the same thread.
                if (grant_) grant_stream_credit(id, 1, false);
                return true;
            });
        };
        Json args = {{"connection", connection::model::to_json(profile_)}, {"sql", sql}, {"sessionId", session()},
                     {"batch", batch}, {"ahead", ahead}, {"streamId", id}, {"events", 1}};
        if (execution_id) args["executionId"] = *execution_id;
        return tazlo::app::dispatcher().call("stream_result_rows", std::move(args), ctx);
    }

    connection::model::Connection profile_;
    std::string t_;
    std::mutex m_;
    std::vector<Json> pages_;
    int waits_ = 0;
    std::atomic<bool> grant_{true};
    static inline int counter_ = 0;
};

TEST_F(Stream, AllRowsInPagesOfTheBatchSize) {
    auto done = pass("select * from " + t_ + " order by id;", 1000, 2, "all");
    ASSERT_TRUE(done.ok()) << done.message();
    EXPECT_EQ((*done)["rows"], 2500);
    ASSERT_EQ(pages_.size(), 3u);
    // 2500 different ids among 2500 rows mean that nothing was lost or sent twice where one page
    // meets the next.
    std::set<std::string> ids;
    std::uint64_t expected_offset = 0;
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        const Json& p = pages_[i];
        EXPECT_EQ(p["offset"], expected_offset);
        EXPECT_EQ(p["hasNextPage"], i + 1 < pages_.size());
        EXPECT_EQ(p["columnMeta"][0]["baseType"], "INTEGER");
        EXPECT_EQ(p["iso"].size(), p["rows"].size());  // the date column gives ISO copies
        for (const auto& r : p["rows"]) ids.insert(r[0].get<std::string>());
        expected_offset += p["rows"].size();
    }
    EXPECT_EQ(pages_.back()["rows"].size(), 500u);
    EXPECT_EQ(pages_.back()["message"], "Rows 2001-2500 fetched (end).");
    EXPECT_EQ(ids.size(), 2500u);
}

// The last page says so, also when the rows fill whole batches: the window
// must not ask whether to go on for a result that has ended.
TEST_F(Stream, TheLastPageIsMarkedAlsoAfterWholeBatches) {
    struct Case {
        int rows;
        std::vector<std::size_t> pages;  // rows per page
    };
    // An empty result still gives one page, which carries the end mark. 2000 rows give two pages
    // and no empty third, so the pass has to know at the second that nothing follows.
    const Case cases[] = {{0, {0}}, {999, {999}}, {1000, {1000}}, {2000, {1000, 1000}}, {2001, {1000, 1000, 1}}};
    int n = 0;
    for (const Case& c : cases) {
        pages_.clear();
        auto done = pass("select * from " + t_ + " where id <= " + std::to_string(c.rows) + " order by id", 1000, 4,
                         "ends-" + std::to_string(n++));
        ASSERT_TRUE(done.ok()) << done.message();
        EXPECT_EQ((*done)["rows"], c.rows);
        ASSERT_EQ(pages_.size(), c.pages.size()) << c.rows;
        for (std::size_t i = 0; i < pages_.size(); ++i) {
            EXPECT_EQ(pages_[i]["rows"].size(), c.pages[i]) << c.rows << " page " << i;
            EXPECT_EQ(pages_[i]["hasNextPage"], i + 1 < pages_.size()) << c.rows << " page " << i;
        }
        // Ids run from 1 in order, so the last id equals the row count; without rows there is no
        // last one to ask for.
        if (c.rows > 0) EXPECT_EQ(pages_.back()["rows"].back()[0], std::to_string(c.rows));
    }
}

TEST_F(Stream, WithoutCreditTheReadWaitsAndAStopEndsIt) {
    grant_ = false;
    // pass blocks the test's own thread, so the stop has to come from another.
    std::thread stopper([&] {
        // Long enough for a heartbeat while the pass waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(2600));
        EXPECT_TRUE(grant_stream_credit("held", 0, true));
    });
    auto done = pass("select * from " + t_ + " order by id", 500, 1, "held");
    // Joined before the first ASSERT: an early return with the thread still joinable would end the
    // whole program.
    stopper.join();
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.message(), kStreamStopped);
    EXPECT_EQ(pages_.size(), 1u);  // one batch ahead, no more
    EXPECT_GE(waits_, 1);
    // The session is usable afterwards.
    Json after = statement("select count(*) from " + t_);
    EXPECT_EQ(after["result"]["rows"][0][0], "2500");
}

// A pass that another side drives: its sink records the pages and ends the
// pass (by answering that the page is gone) once `abandon` is set, so a pass
// that would wait for ever still ends the test.
struct DrivenPass {
    std::mutex m;
    std::condition_variable cv;
    std::size_t pages = 0;
    std::atomic<bool> abandon{false};
    std::future<Result<Json>> answer;

    // The running pass uses this object through its sink, so the object must outlive the pass.
    // Setting abandon first keeps the wait from lasting for ever when no credit comes. The future
    // is empty if start was not called or finish has taken the answer, hence the valid check.
    ~DrivenPass() {
        abandon = true;  // a pass still running ends at its next heartbeat
        if (answer.valid()) answer.wait();
    }

    void start(const connection::model::Connection& profile, const std::string& session, const std::string& sql,
               const std::string& id, std::uint64_t batch) {
        lib::CallContext ctx;
        ctx.make_channel = [this](const Json&) {
            return lib::Channel([this](const Json& r) {
                if (abandon) return false;
                if (r.value("kind", "") == "rows") {
                    std::lock_guard lock(m);
                    ++pages;
                    cv.notify_all();
                }
                return true;
            });
        };
        Json args = {{"connection", connection::model::to_json(profile)}, {"sql", sql}, {"sessionId", session},
                     {"batch", batch}, {"ahead", 1}, {"streamId", id}, {"events", 1}};
        // args and ctx are copied, since start returns while the pass is still running.
        answer = std::async(std::launch::async, [args, ctx] {
            return tazlo::app::dispatcher().call("stream_result_rows", args, ctx);
        });
    }
    bool wait_pages(std::size_t n) {
        std::unique_lock lock(m);
        // False after a minute, so a pass that sends too few pages fails the test and does not
        // hang it.
        return cv.wait_for(lock, std::chrono::seconds(60), [&] { return pages >= n; });
    }
    // The answer, or a failure once the pass had a minute and was then abandoned.
    Result<Json> finish() {
        if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            abandon = true;
            answer.wait();
            return fail("the pass did not answer within a minute");
        }
        // get empties the future, so finish can take the answer only once.
        return answer.get();
    }
};

// One id is one running pass: a second with the id is refused (its credit
// and stop would reach the wrong pass), and the first still ends on its stop.
// A grant of 2^64-1 means no limit and stays so when more is granted.
TEST_F(Stream, OneIdOnePassAndCreditSaturates) {
    DrivenPass first;
    // The driven pass has a session of its own, so the refusal below is due to the id and not to a
    // busy session. With one batch ahead and no credit it sends 100 of 2500 rows and waits, so it
    // is still running when the second one asks.
    first.start(profile_, session() + "-driven", "select * from " + t_ + " order by id", "dup", 100);
    ASSERT_TRUE(first.wait_pages(1));
    auto second = pass("select 1", 100, 1, "dup");
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.message(), "A result stream with the id dup is running already.");
    EXPECT_TRUE(pages_.empty());
    EXPECT_TRUE(grant_stream_credit("dup", 0, true));
    auto stopped = first.finish();
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.message(), kStreamStopped);

    DrivenPass open;
    open.start(profile_, session() + "-driven", "select * from " + t_ + " order by id", "sat", 100);
    ASSERT_TRUE(open.wait_pages(1));
    // A plain sum would wrap: 2^64-1 plus 2 gives 1, and the pass could run out of credit before
    // its 25 pages are sent.
    EXPECT_TRUE(grant_stream_credit("sat", UINT64_MAX, false));
    (void)grant_stream_credit("sat", 2, false);  // the pass may have ended already
    auto all = open.finish();
    ASSERT_TRUE(all.ok()) << all.message();
    EXPECT_EQ((*all)["rows"], 2500);
    EXPECT_EQ(open.pages, 25u);  // 25 full, the last one marked as the end
    (void)call("close_worksheet_session", {{"sessionId", session() + "-driven"}, {"commit", false}});
}

// A count and a pass are runs of the window with ids of their own: a cancel
// naming another run, or this one after it ended, leaves them alone.
TEST_F(Stream, CancelsReachOnlyTheCountOrPassTheyName) {
    const std::string sid = must_call("worksheet_session_info",
                                      {{"connection", connection::model::to_json(profile_)}, {"sessionId", session()}})["sid"];
    // Asks the server whether the session's backend, found by its pid, is busy: a count shows up
    // with the text of the sleep, a pass possibly as a fetch. A cancel sent any earlier could find
    // nothing to stop, and the case would fail by chance.
    auto wait_active = [&] {
        for (int i = 0; i < 500; ++i) {
            if (test::psql("select count(*) from pg_stat_activity where pid = " + sid +
                           " and state = 'active' and (query like '%pg_sleep(%' or query like 'fetch forward%')") == "1")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    struct Case {
        bool stream;
        const char* cancel_id;
        const char* sleep;
        bool stopped;
    };
    // A run that must survive sleeps for 2 seconds and ends by itself; one that must be stopped
    // sleeps for 30, long enough for the cancel to reach it. The third case names the count that
    // ended just before, while a pass called pass-2 is running.
    for (const Case& c : {Case{false, "count-1", "2", false}, Case{false, "count-2", "30", true},
                          Case{true, "count-2", "2", false}, Case{true, "pass-2", "30", true}}) {
        const std::string sql = std::string("select pg_sleep(") + c.sleep + ")";
        // Capturing by reference is enough: if an ASSERT returns early, the future's destructor
        // waits for the run before sql goes away.
        auto running = std::async(std::launch::async, [&]() -> Result<Json> {
            if (c.stream) return pass(sql, 10, 1, std::string("cancel-") + c.cancel_id, std::string("pass-2"));
            return call("count_result_rows", {{"connection", connection::model::to_json(profile_)}, {"sql", sql},
                                              {"sessionId", session()}, {"executionId", "count-2"}});
        });
        ASSERT_TRUE(wait_active()) << "the sleep never started";
        auto sent = call("cancel_worksheet_execution", {{"sessionId", session()}, {"executionId", c.cancel_id}});
        ASSERT_TRUE(sent.ok()) << sent.message();
        EXPECT_EQ(*sent, Json(c.stopped)) << c.cancel_id;
        auto done = running.get();
        if (c.stopped) {
            ASSERT_FALSE(done.ok()) << c.cancel_id;
            // 57014 is PostgreSQL's code for a cancelled query, which shows that the run ended
            // through the cancel and not through some other failure.
            EXPECT_NE(done.message().find("57014"), std::string::npos) << done.message();
        } else {
            EXPECT_TRUE(done.ok()) << c.cancel_id << ": " << done.message();
        }
    }
    // Nothing running: a named cancel is a no-op and the session serves on.
    EXPECT_EQ(must_call("cancel_worksheet_execution", {{"sessionId", session()}, {"executionId", "pass-2"}}), Json(false));
    EXPECT_EQ(statement("select 3")["result"]["rows"], Json::parse(R"([["3"]])"));
}

TEST_F(Stream, SeesTheSessionsOpenTransactionAndLeavesItOpen) {
    // No begin is sent: in this fixture's sessions the insert itself leaves a transaction open.
    statement("insert into " + t_ + " values (9999, 'mine', null)");
    auto done = pass("select id from " + t_ + " where id > 2490", 1000, 4, "txn");
    ASSERT_TRUE(done.ok()) << done.message();
    ASSERT_EQ(pages_.size(), 1u);
    // Ids 2491 to 2500 are ten rows; the eleventh is 9999.
    EXPECT_EQ(pages_[0]["rows"].size(), 11u);  // the uncommitted row too
    auto state = must_call("worksheet_transaction_state", {{"sessionId", session()}});
    EXPECT_TRUE(state.dump().find("true") != std::string::npos) << state.dump();
}

TEST_F(Stream, RefusesWhatDoesMoreThanRead) {
    // The test creates no sequence x. The answer is still kRerunRefused and not an error about a
    // missing sequence, so the text is judged before the query runs.
    for (const std::string& sql : std::vector<std::string>{"delete from " + t_ + " returning id", "select nextval('x')",
                                  "select * from " + t_ + " for update"}) {
        auto done = pass(sql, 100, 1, "w");
        ASSERT_FALSE(done.ok()) << sql;
        EXPECT_EQ(done.message(), kRerunRefused) << sql;
    }
    EXPECT_TRUE(pages_.empty());
    EXPECT_FALSE(grant_stream_credit("no-such-pass", 1, false));
}

TEST_F(Stream, AFailureIsTheQueryError) {
    auto done = pass("select nosuch from " + t_, 100, 1, "bad");
    ASSERT_FALSE(done.ok());
    EXPECT_NE(done.message().find("nosuch"), std::string::npos) << done.message();
    // 42703 is PostgreSQL's code for an undefined column: the server's own error must come
    // through.
    EXPECT_NE(done.message().find("42703"), std::string::npos) << done.message();
}

TEST_F(Stream, HostileTextsAreAnsweredNotRun) {
    struct Case {
        std::string sql;
        std::string error;  // part of the failure; empty: it runs
    };
    // The length is given because a string built from a plain pointer would end at its first NUL,
    // and the rest of the text would be missing from the case.
    const std::string nul("select 1\0; drop table ", 23);
    const Case cases[] = {
        {nul + t_, "NUL character"},                        // refused, never cut at the NUL
        {"select '\xff\xfe' as bad", "UTF8"},               // not UTF-8
        {"select " + std::string(3000, '(') + "1" + std::string(3000, ')'), ""},  // deep nesting
        {"select 1; select 2", "cannot insert multiple commands"},  // one statement only
    };
    for (const auto& c : cases) {
        auto done = pass(c.sql, 100, 1, "hostile");
        if (c.error.empty()) {
            EXPECT_TRUE(done.ok()) << done.message().substr(0, 300);
            continue;
        }
        ASSERT_FALSE(done.ok()) << c.sql.substr(0, 40);
        EXPECT_NE(done.message().find(c.error), std::string::npos) << c.sql.substr(0, 30) << " => " << done.message().substr(0, 300);
    }
    // Looks at the table itself, since an error alone does not prove that the drop behind the NUL
    // did not run.
    EXPECT_NE(test::psql("select count(*) from " + t_).find("2500"), std::string::npos);
}

TEST_F(Stream, ReadsTheSameWithStandardConformingStringsOff) {
    // With the setting off, a backslash is an escape in plain quotes too. E'' texts and doubled
    // quotes mean the same either way, so the cells must not change.
    statement("set standard_conforming_strings = off");
    auto done = pass("select E'a\\\\b' as v, 'it''s' as w", 10, 1, "scs");
    ASSERT_TRUE(done.ok()) << done.message();
    ASSERT_EQ(pages_.size(), 1u);
    EXPECT_EQ(pages_[0]["rows"][0][0], "a\\b");
    EXPECT_EQ(pages_[0]["rows"][0][1], "it's");
}

// Cells travel as NUL-ended texts per column: whatever a value holds, each
// batch row gets its own cells back, NULLs stay apart from empty texts, and
// long values are cut only where the mode asks for it.
TEST_F(Stream, EveryKindOfCellComesBackInItsPlace) {
    struct Case {
        std::string expr;
        std::string want;
        bool null = false;
    };
    const std::string mb(1 << 20, 'w');
    const Case cases[] = {
        {"E'line\\nnext\\ttab \"dq\" ''sq'' \\\\'", "line\nnext\ttab \"dq\" 'sq' \\"},
        {"''", ""},
        {"null::text", "", true},
        {"12345678901234567890.000100::numeric", "12345678901234567890.000100"},
        {"'\\x00ff'::bytea", "\\x00ff"},
        {"array['a,b', null, '{}']", "{\"a,b\",NULL,\"{}\"}"},
        {"'{\"k\": [1, \"\\u0000\"]}'::json", "{\"k\": [1, \"\\u0000\"]}"},
        {"repeat('w', 1048576)", mb},
        {"'caf\xc3\xa9 \xe2\x82\xac'", "caf\xc3\xa9 \xe2\x82\xac"},
    };
    std::string sql = "select g";
    for (std::size_t i = 0; i < std::size(cases); ++i) sql += ", " + cases[i].expr + " as c" + std::to_string(i);
    // Three rows in batches of two, so cells are also checked on a second, shorter page.
    sql += " from generate_series(1, 3) g";
    auto done = pass(sql, 2, 4, "cells");
    ASSERT_TRUE(done.ok()) << done.message().substr(0, 300);
    ASSERT_EQ(pages_.size(), 2u);
    for (const auto& page : pages_) {
        for (std::size_t k = 0; k < page["rows"].size(); ++k) {
            const Json& row = page["rows"][k];
            // g numbers the rows from 1: on the second page, offset 2 and k 0 give "3".
            EXPECT_EQ(row[0], std::to_string(page["offset"].get<int>() + k + 1));
            for (std::size_t i = 0; i < std::size(cases); ++i) {
                EXPECT_EQ(row[i + 1].get<std::string>().size(), cases[i].want.size()) << cases[i].expr;
                // Unlike EXPECT_EQ, EXPECT_TRUE does not print both values, which can be a
                // megabyte long; the size check before it gives a short first hint.
                EXPECT_TRUE(row[i + 1] == cases[i].want) << cases[i].expr;
                bool null = false;
                for (const auto& c : page["nulls"][k]) null = null || c == i + 1;
                EXPECT_EQ(null, cases[i].null) << cases[i].expr;
            }
        }
    }
    // With long values cut, the 1 MB cell is cut and marked so.
    pages_.clear();
    Json args = {{"connection", connection::model::to_json(profile_)}, {"sql", "select repeat('w', 1048576) as w, 'x' as x"},
                 {"sessionId", session()}, {"batch", 10}, {"streamId", "cut"}, {"lobMode", "placeholder"}, {"events", 1}};
    Json batch;
    lib::CallContext ctx;
    ctx.make_channel = [&](const Json&) {
        return lib::Channel([&](const Json& r) {
            if (r.value("kind", "") == "rows") batch = r["batch"];
            return true;
        });
    };
    ASSERT_TRUE(tazlo::app::dispatcher().call("stream_result_rows", args, ctx).ok());
    // The cut keeps kKeptLength characters and still ends the cell with its NUL. In a batch,
    // partial lists rows per column: row 0 for the first column, none for the second.
    EXPECT_EQ(batch["cells"][0]["text"].get<std::string>(), std::string(kKeptLength, 'w') + std::string(1, '\0'));
    EXPECT_EQ(batch["cells"][0]["partial"], Json::array({0}));
    EXPECT_EQ(batch["cells"][1]["partial"], Json::array());
}

// Results of no columns and of the most a table can have.
TEST_F(Stream, ResultsOfNoColumnsAndOfMany) {
    auto none = pass("select from " + t_ + " where id <= 3", 100, 1, "none");
    ASSERT_TRUE(none.ok()) << none.message();
    EXPECT_EQ((*none)["rows"], 3);
    ASSERT_EQ(pages_.size(), 1u);
    EXPECT_EQ(pages_[0]["rows"], Json::parse("[[],[],[]]"));

    pages_.clear();
    std::string sql = "select g";
    // g and 1599 sums make 1600 columns. The last one is g + 1599, so the third row, alone on the
    // second page, ends with 1602.
    for (int i = 1; i < 1600; ++i) sql += ", g + " + std::to_string(i) + " as c" + std::to_string(i);
    auto many = pass(sql + " from generate_series(1, 3) g", 2, 4, "many");
    ASSERT_TRUE(many.ok()) << many.message().substr(0, 300);
    ASSERT_EQ(pages_.size(), 2u);
    ASSERT_EQ(pages_[1]["rows"].size(), 1u);
    ASSERT_EQ(pages_[1]["rows"][0].size(), 1600u);
    EXPECT_EQ(pages_[1]["rows"][0][1599], "1602");
}

// Bytes of a SQL_ASCII database that are not UTF-8 arrive repaired, in
// their own cells: the repair never swallows a cell's end.
TEST_F(Stream, BytesThatAreNotUtf8StayInTheirCells) {
    const std::string db = "tazlo_stream_ascii_" + std::to_string(::getpid());
    test::psql("drop database if exists " + db + " with (force)");
    // template0 can be copied with an encoding other than its own, and the C locale goes with any
    // encoding.
    test::psql("create database " + db + " encoding 'SQL_ASCII' lc_collate 'C' lc_ctype 'C' template template0");
    // C3 opens a two-byte character and E2 82 begins a three-byte one, each right at the end of
    // its cell. A repair that ran over the joined column text could take the NUL behind them for
    // the missing byte.
    test::psql("set client_encoding to 'SQL_ASCII'; create table t (id int, x text, y text);"
               "insert into t values (1, E'\\xe9\\xff', 'A'), (2, E'\\xc3', E'\\xe2\\x82'), (3, 'ok', null)",
               db);
    auto p = profile_;
    p.database = db;
    const std::string id = p.id + ":ascii";
    Json args = {{"connection", connection::model::to_json(p)}, {"sql", "select * from t order by id"},
                 {"sessionId", id}, {"batch", 10}, {"streamId", "ascii"}, {"events", 1}};
    lib::CallContext ctx;
    ctx.make_channel = [this](const Json&) {
        return lib::Channel([this](const Json& r) {
            if (r.value("kind", "") == "rows") pages_.push_back(page_of(r["batch"]));
            return true;
        });
    };
    auto done = tazlo::app::dispatcher().call("stream_result_rows", args, ctx);
    (void)call("close_worksheet_session", {{"sessionId", id}, {"commit", false}});
    // The session is closed and the database dropped before the first ASSERT, whose early return
    // would leave both behind.
    test::psql("drop database if exists " + db + " with (force)");
    ASSERT_TRUE(done.ok()) << done.message();
    ASSERT_EQ(pages_.size(), 1u);
    // Each cell as it would be repaired alone.
    auto fixed = [](const char* bytes) { return lib::utf8_lossy(bytes); };
    EXPECT_EQ(pages_[0]["rows"], Json::array({Json::array({"1", fixed("\xe9\xff"), "A"}),
                                              Json::array({"2", fixed("\xc3"), fixed("\xe2\x82")}),
                                              Json::array({"3", "ok", ""})}));
    EXPECT_EQ(pages_[0]["nulls"][2], Json::array({2}));
}

}  // namespace
}  // namespace tazlo::db::query
