// Cancelling jobs in the middle of a stream, and the job table.
#include <signal.h>

#include <chrono>
#include <future>
#include <thread>

#include "copy_fixture.h"

namespace tazlo::copy {
namespace {

using namespace test;
using namespace std::chrono_literals;

// A schema with a small table on each side of a 2,000,000-row one.
class CopyBigTables : public ::testing::Test {
protected:
    // Runs once before the suite's first test, so the tests share one set of tables and building
    // 2,000,000 rows is paid for once. Without a cluster it returns early and schema_ stays null,
    // which is why each test puts TAZLO_REQUIRE_PG() before it dereferences schema_.
    static void SetUpTestSuite() {
        if (!tazlo::test::pg()) return;
        schema_ = new Schema();
        psql("create table " + schema_->q("small1") + " (id int, name text); insert into " + schema_->q("small1") +
             " values (1, 'a'), (2, 'b');" + "create table " + schema_->q("big") + " (id int, name text); insert into " +
             schema_->q("big") + " select g, 'name ' || g from generate_series(1, 2000000) g;" + "create table " +
             schema_->q("small3") + " (id int, name text); insert into " + schema_->q("small3") + " values (3, 'c')");
    }
    // Deleting the Schema drops it with cascade, which also takes tables a test left behind, such
    // as frozen_target. After an early return in the set-up the pointer is null and the delete
    // does nothing.
    static void TearDownTestSuite() {
        delete schema_;
        schema_ = nullptr;
    }
    static Schema* schema_;
};
Schema* CopyBigTables::schema_ = nullptr;

TEST_F(CopyBigTables, ExportCancelledInItsSecondTable) {
    TAZLO_REQUIRE_PG();
    const Schema& s = *schema_;
    tazlo::test::TempDir dir;
    ExportRequest r;
    r.tables = {s.table("small1"), s.table("big"), s.table("small3")};
    r.folder = dir.path().string();
    r.format = CopyFormat{.format = "csv", .header = true};
    r.job_id = tazlo::test::unique_id("cancel-export");
    Events ev;
    // The cancel is made from inside the event callback, at the first progress event. small1 is
    // too short to send one, so that event belongs to big.
    ev.on_event = [&](const CopyEvent& e) {
        if (std::holds_alternative<BytesEvent>(e)) copy_cancel(r.job_id);
    };
    auto out = copy_export(tazlo::test::pg_profile("copy"), r, ev.sink());
    ASSERT_TRUE(out.ok()) << out.message();
    const fs::path first = dir.path() / file_name(s.table("small1"), "csv");
    // Only small1 counts as done: its 16 bytes (8 for the header, 4 for each row) are the whole of
    // out->bytes, and what had streamed of big is left out.
    EXPECT_EQ(out->tables, 1u);
    // An export answers 0 rows even for a finished table; small1 holds two.
    EXPECT_EQ(out->rows, 0u);
    EXPECT_EQ(out->bytes, read_file(first).size());
    EXPECT_TRUE(out->cancelled);
    EXPECT_EQ(read_file(first), "id,name\n1,a\n2,b\n");
    // The listing shows more than a missing big file: no working file stays behind, and small3 was
    // not begun.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{first.filename().string()});
    EXPECT_EQ(ev.log().back(), "Stopped at " + s.name() + ".big: its file was not written.");
    // One event for small1 and one for big; the job stops before it announces small3.
    EXPECT_EQ(ev.of<TableEvent>().size(), 2u);
    auto bytes = ev.of<BytesEvent>();
    ASSERT_FALSE(bytes.empty());
    EXPECT_GT(bytes[0].done, 0u);
    EXPECT_EQ(bytes[0].total, 0u);  // an export's size is not known ahead
    EXPECT_FALSE(jobs::running(r.job_id));
}

TEST_F(CopyBigTables, ImportCancelledInItsSecondFile) {
    TAZLO_REQUIRE_PG();
    const Schema& s = *schema_;
    tazlo::test::TempDir dir;
    const fs::path big = dir.path() / "big.csv";
    ASSERT_EQ(psql_copy_to("select * from " + s.q("big"), big, "format csv"), "");
    write_file(dir.path() / "small.csv", "1,a\n");
    psql("create table " + s.q("target") + " (id int, name text)");
    ImportRequest r;
    // The same small file stands before and after the big one, so the job has a finished item to
    // undo and a further one it must not reach.
    r.items = {{(dir.path() / "small.csv").string(), s.table("target"), {}},
               {big.string(), s.table("target"), {}},
               {(dir.path() / "small.csv").string(), s.table("target"), {}}};
    r.format = CopyFormat{.format = "csv"};
    r.job_id = tazlo::test::unique_id("cancel-import");
    Events ev;
    // Index of the file being imported, counted from 1. The first file sends a progress event too,
    // so cancelling on just any BytesEvent would stop the job one file early.
    std::atomic<std::uint64_t> current{0};
    ev.on_event = [&](const CopyEvent& e) {
        if (auto* t = std::get_if<TableEvent>(&e)) current = t->index;
        if (std::holds_alternative<BytesEvent>(e) && current == 2) copy_cancel(r.job_id);
    };
    auto out = copy_import(tazlo::test::pg_profile("copy"), r, ev.sink());
    // A cancelled job is a successful answer with cancelled set, not an error.
    ASSERT_TRUE(out.ok()) << out.message();
    // The first file was read to its end, so it counts with its 4 bytes ("1,a" and a newline).
    // Rows are 0 because the rollback took its row away again.
    EXPECT_EQ(out->tables, 1u);
    EXPECT_EQ(out->rows, 0u);
    EXPECT_EQ(out->bytes, 4u);
    EXPECT_TRUE(out->cancelled);
    EXPECT_EQ(ev.log().back(), "Stopped: nothing was imported (the transaction was rolled back).");
    auto bytes = ev.of<BytesEvent>();
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes[0].done, 4u);  // the first file's final event
    // An import knows its total from the file's size; the smaller done in the next check shows
    // that the cancel fell in the middle of the data.
    EXPECT_EQ(bytes[1].total, fs::file_size(big));
    EXPECT_LT(bytes[1].done, bytes[1].total);
    EXPECT_EQ(psql("select count(*) from " + s.q("target")), "0");
    psql("drop table " + s.q("target"));
}

// A backend that stops answering (SIGSTOP): before an export's COPY has
// begun, in the middle of an import's data, or once an export's file is
// written; the job answers without the server.
TEST_F(CopyBigTables, CancelWhileTheServerIsFrozen) {
    TAZLO_REQUIRE_PG();
    const Schema& s = *schema_;
    tazlo::test::TempDir dir;
    enum class When { TableStarts, DataFlows, FileWritten };
    struct Case {
        const char* label;
        bool import;
        When when;
        // False for the last case: its file is already written when the cancel comes, so the job
        // reports one finished table.
        bool cancelled;
        std::uint64_t tables;
    };
    const fs::path big = dir.path() / "big.txt";
    ASSERT_EQ(psql_copy_to("select * from " + s.q("big"), big, "format text"), "");
    psql("create table " + s.q("frozen_target") + " (id int, name text)");
    // (An export frozen at its first progress could have had all its rows in
    // the socket's buffers already, and finished.)
    for (const Case& c : {Case{"export, before its COPY", false, When::TableStarts, true, 0},
                          Case{"import, in its data", true, When::DataFlows, true, 0},
                          Case{"export, its file written", false, When::FileWritten, false, 1}}) {
        SCOPED_TRACE(c.label);
        const std::string job = tazlo::test::unique_id("frozen");
        // The name marks the job's backend in pg_stat_activity, so its pid can be looked up. The
        // job id in it keeps the cases apart, and the "frozen " prefix is what the wait at the end
        // of the test searches for.
        const std::string app = "frozen " + job;
        auto profile = tazlo::test::pg_profile("copy");
        profile.init_sql = "set application_name = '" + app + "'";
        std::atomic<bool> frozen{false};
        std::atomic<int> pid{0};
        Events ev;
        ev.on_event = [&](const CopyEvent& e) {
            const bool now = c.when == When::TableStarts   ? std::holds_alternative<TableEvent>(e)
                             : c.when == When::DataFlows   ? std::holds_alternative<BytesEvent>(e)
                                                           : std::holds_alternative<LogEvent>(e);
            // Only the first matching event freezes the backend. The test of now comes first, so
            // an event of another kind does not use up the flag.
            if (!now || frozen.exchange(true)) return;
            pid = std::stoi(psql("select pid from pg_stat_activity where application_name = '" + app + "'"));
            ::kill(pid, SIGSTOP);
            // The cancel comes from another thread 300 ms later, when the callback has returned
            // and the job is waiting on the stopped backend. The thread is detached and may
            // outlast this round of the loop, so it holds its own copy of the id.
            std::thread([job] {
                std::this_thread::sleep_for(300ms);
                copy_cancel(job);
            }).detach();
        };
        auto run = std::async(std::launch::async, [&]() -> Result<CopyOutcome> {
            if (c.import) {
                ImportRequest r;
                r.items = {{big.string(), s.table("frozen_target"), {}}};
                r.format = CopyFormat{.format = "text"};
                r.job_id = job;
                return copy_import(profile, r, ev.sink());
            }
            ExportRequest r;
            r.tables = {s.table("big")};
            r.folder = dir.path().string();
            r.format = CopyFormat{.format = "text"};
            r.overwrite = true;
            r.job_id = job;
            return copy_export(profile, r, ev.sink());
        });
        // The limit turns a job that hangs on the frozen server into a failed check.
        const bool answered = run.wait_for(60s) == std::future_status::ready;
        // The backend is woken before the assertion: a failing one leaves the function, and the
        // future's destructor then waits for the job. The test for zero matters because kill with
        // pid 0 signals the whole process group.
        if (pid) ::kill(pid, SIGCONT);
        ASSERT_TRUE(answered);
        auto out = run.get();
        ASSERT_TRUE(out.ok()) << out.message();
        EXPECT_EQ(out->cancelled, c.cancelled);
        EXPECT_EQ(out->tables, c.tables);
        EXPECT_FALSE(present(dir.path() / (file_name(s.table("big"), "text") + ".part")));
    }
    // The frozen import's transaction ends with its connection.
    for (int i = 0; i < 50 && psql("select count(*) from pg_stat_activity where application_name like 'frozen %'") != "0";
         ++i)
        std::this_thread::sleep_for(100ms);
    // Other sessions see committed rows only, so 0 means that nothing of the interrupted import
    // was committed.
    EXPECT_EQ(psql("select count(*) from " + s.q("frozen_target")), "0");
}

TEST(CopyJobs, TwoJobsWithOneId) {
    // Held by pointer so that it can be ended with reset() while the second job still lives.
    auto first = std::make_unique<Job>(Job::start("shared-id"));
    Job second = Job::start("shared-id");
    // The later start took over the id, so the cancel reaches the second job and not the first.
    copy_cancel("shared-id");
    EXPECT_TRUE(second.cancelled());
    EXPECT_FALSE(first->cancelled());
    // The earlier job's end leaves the later one's entry alone.
    first.reset();
    EXPECT_TRUE(jobs::running("shared-id"));
    {
        // The inner scope ends this job, and its destructor removes the entry.
        Job third = Job::start("other-id");
        EXPECT_TRUE(jobs::running("other-id"));
    }
    EXPECT_FALSE(jobs::running("other-id"));
    // Cancelling an unknown id does nothing and leaves no entry behind.
    copy_cancel("no-such-id");
    EXPECT_FALSE(jobs::running("no-such-id"));
}

}  // namespace
}  // namespace tazlo::copy
