// The read-only check against the fixture cluster: what the server resolves
// decides, however the text is spelt.
#include "db/guard/guard.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "support/pg_profile.h"

namespace tazlo::db::guard {
namespace {

// Hand-written node trees go straight to read_tree, so this test needs no server. The first tree
// is well formed and its object numbers must land in the right sets; the later ones are broken or
// unusual and must show up in unknown or in a flag.
TEST(GuardTree, NamesAndBrokenTrees) {
    // By field, opfuncid 177 lands in functions, opno 551 with eqop 96 and sortop 97 in operators,
    // relid 16449 in relations, and the three uses of 23 become one entry in types. The resname
    // has its brace and spaces escaped, so it is one piece of text, {FUNCEXPR :funcid 9, and the
    // unescaped brace after it closes the TARGETENTRY. Were it read as a node, 9 would turn up in
    // functions.
    Names n = read_tree(
        "({QUERY :commandType 1 :utilityStmt <> :rtable ({RANGETBLENTRY :relid 16449 :relkind v}) :targetList "
        "({TARGETENTRY :expr {OPEXPR :opno 551 :opfuncid 177 :opresulttype 23 :args ({CONST :consttype 23 "
        ":constvalue 4 [ 1 0 0 0 0 0 0 0 ]} {CONST :consttype 23 :constvalue <>})} :resname \\{FUNCEXPR\\ :funcid\\ 9}) "
        ":sortClause ({SORTGROUPCLAUSE :eqop 96 :sortop 97}) :rowMarks <>})");
    EXPECT_EQ(n.unknown, "");
    EXPECT_EQ(n.functions, (std::set<std::uint32_t>{177}));
    EXPECT_EQ(n.operators, (std::set<std::uint32_t>{96, 97, 551}));
    EXPECT_EQ(n.types, (std::set<std::uint32_t>{23}));
    EXPECT_EQ(n.relations, (std::set<std::uint32_t>{16449}));
    EXPECT_TRUE(n.all_select);
    // A rowMarks field of <> stands for no list and leaves the flag down; further below, a list
    // with one ROWMARKCLAUSE raises it.
    EXPECT_FALSE(n.row_marks);

    // Trees that must not be accepted in silence. The FANCYEXPR case does carry a funcid, but a
    // node kind the reader does not know is reported by name, because fields it cannot interpret
    // might name more objects.
    struct Case {
        const char* tree;
        const char* unknown;
    } cases[] = {
        {"({QUERY :commandType 1 :targetList ({FANCYEXPR :funcid 1})})", "a FANCYEXPR node"},
        {"({QUERY :commandType 1", "a QUERY node without its end"},
        {"", "the tree is empty"},
        {"({QUERY commandType 1})", "a QUERY node read wrong"},
        {"({QUERY :commandType 1}) }", "text after the tree"},
        {"({QUERY :commandType 6 :utilityStmt {COPYSTMT :relation <>}})", "a utility statement"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_tree(c.tree).unknown, c.unknown) << c.tree;
    EXPECT_FALSE(read_tree("({QUERY :commandType 3})").all_select);
    EXPECT_TRUE(read_tree("({QUERY :commandType 6 :utilityStmt {COPYSTMT}})").utility);
    EXPECT_TRUE(read_tree("({QUERY :commandType 1 :rowMarks ({ROWMARKCLAUSE :rti 1})})").row_marks);
    // The node has a sequence and a type but no function field, yet 1574 is expected among the
    // functions: read_tree has to add the implied call itself, or a tree like this would seem to
    // call nothing.
    EXPECT_EQ(read_tree("{NEXTVALUEEXPR :seqid 5 :typeId 20}").functions, (std::set<std::uint32_t>{1574}));
}

// A database of this test's own, with the objects an attack would reach.
class GuardOnServer : public ::testing::Test {
protected:
    // Runs once before the suite's tests. With no fixture server it creates nothing, which is why
    // the tests ask for the server with TAZLO_REQUIRE_PG before they use db_.
    static void SetUpTestSuite() {
        if (!test::pg()) return;
        // The process id keeps parallel runs apart. Roles belong to the whole cluster and not to
        // one database, so the reader role needs a name as unique as the database's.
        db_ = "tazlo_guard_test_" + std::to_string(::getpid());
        // PostgreSQL refuses create database inside a transaction block, so it goes in a call of
        // its own. It must come before the calls below that connect to db_.
        test::psql("create database " + db_);
        test::psql("drop role if exists " + db_ + "_reader; create role " + db_ +
                   "_reader login password 'reader-pw-5521'");
        // Order matters: f_vol must exist before the operator ===, f_positive before d_checked,
        // f_hash8 before its operator class, and the dblink extension before f_remote. Several
        // objects hide a call one step behind the query text: f_hidden is declared stable although
        // its body calls pg_reload_conf(). f_vol, f_positive and f_hash8 state no volatility,
        // which PostgreSQL takes as volatile.
        test::psql(R"SQL(
create extension dblink;
create extension file_fdw;
create server tazlo_files foreign data wrapper file_fdw;
create foreign table ft (a text) server tazlo_files options (filename '/etc/hostname');
create table t (a int primary key, b text);
create sequence s;
create view v_kill as select pg_terminate_backend(0) as k;
create view v_ok as select a, upper(b) as b from t;
create function f_hidden() returns int stable language sql as 'select 1 where pg_reload_conf()';
create function f_atomic() returns int stable language sql begin atomic select 1 from pg_switch_wal(); end;
create function f_ok(x int) returns int immutable language sql return abs(x) + 1;
create function f_ok_text(int) returns int stable language sql as 'select abs($1) + 1';
create function f_pl() returns int stable language plpgsql as 'begin return 1; end';
create function f_vol(int, int) returns boolean language sql as 'select $1 = $2';
create operator === (leftarg = int, rightarg = int, function = f_vol);
create function f_positive(int) returns boolean language sql as 'select $1 > 0';
create domain d_checked as int check (f_positive(value));
create function f_hash8(macaddr8) returns int language sql as 'select 1';
create operator class tazlo_hash8_ops for type macaddr8 using hash as operator 1 =, function 1 f_hash8(macaddr8);
create function f_remote() returns int stable language sql as $$select 1 from dblink('dbname=postgres', 'select 1') as r(a int)$$;
)SQL",
                    db_);
        // The grant reaches the tables, views and foreign tables that exist at this moment, so it
        // has to follow their creation.
        test::psql("grant select on all tables in schema public to " + db_ + "_reader", db_);
    }
    // The database goes first because the role holds grants inside it, and PostgreSQL will not
    // drop a role that still has privileges somewhere. The force option ends sessions that are
    // still connected, which would otherwise block the drop.
    static void TearDownTestSuite() {
        if (!test::pg()) return;
        test::psql("drop database if exists " + db_ + " with (force)");
        test::psql("drop role if exists " + db_ + "_reader");
    }
    // Connects with the fixture's own login to this suite's database. A failure is recorded here
    // and gives a null pointer, so callers assert on the result before they dereference it.
    conn::DbConn::Ptr open() {
        auto p = test::pg_profile("guard");
        p.database = db_;
        auto s = conn::DbConn::open(p);
        EXPECT_TRUE(s.ok()) << (s ? "" : s.message());
        return s ? *s : nullptr;
    }
    static std::string db_;
};
std::string GuardOnServer::db_;

// One session serves the whole table of cases, so a refusal or a server error in one case must not
// disturb the next. Some refusals come through several steps: select 5::d_checked holds no call at
// all, but the cast leads to the domain, the domain to its check, and the check to f_positive,
// which the reason must name.
TEST_F(GuardOnServer, DecidesFromWhatTheServerResolves) {
    TAZLO_REQUIRE_PG();
    auto s = open();
    ASSERT_TRUE(s);
    struct Case {
        const char* sql;
        Decision decision;
        const char* reason;  // a part of the one-line reason
    } cases[] = {
        {"select 1", Decision::Allowed, ""},
        {"select now(), random(), clock_timestamp(), gen_random_uuid()", Decision::Allowed, ""},
        {"with w as (select x from generate_series(1, 3) x) select x, sum(x) over (order by x) from w", Decision::Allowed, ""},
        {"select jsonb_build_object('a', 1) ->> 'a', '{\"b\": [1]}'::json -> 'b'", Decision::Allowed, ""},
        {"select t.a, v.b from t join v_ok v using (a) order by 1 limit 5", Decision::Allowed, ""},
        {"select pid, state from pg_stat_activity", Decision::Allowed, ""},
        {"select locktype from pg_locks", Decision::Allowed, ""},
        {"select pid, pg_blocking_pids(pid), pg_safe_snapshot_blocking_pids(pid) from pg_stat_activity", Decision::Allowed, ""},
        {"select relname, pg_relation_size(oid) from pg_class where relkind = 'r'", Decision::Allowed, ""},
        {"select f_ok(-2), f_ok_text(3)", Decision::Allowed, ""},
        {"table t", Decision::Allowed, ""},
        {"select pg_terminate_backend(pg_backend_pid())", Decision::Refused, "pg_terminate_backend(integer,bigint), a volatile function"},
        {"select PG_CATALOG.\"pg_reload_conf\"()", Decision::Refused, "pg_reload_conf()"},
        {"select * from ts_stat('select to_tsvector(' || 'pg_rea' || 'd_file(''/etc/hostname'')::text)')", Decision::Refused, "ts_stat(text), which runs SQL"},
        {"select ts_rewrite('a'::tsquery, 'select ''a''::tsquery, ''b''::tsquery')", Decision::Refused, "ts_rewrite(tsquery,text)"},
        {"select query_to_xml('select 1', true, true, '')", Decision::Refused, "query_to_xml"},
        {"select * from v_kill", Decision::Refused, "pg_terminate_backend"},
        {"select table_to_xml('v_kill', true, true, '')", Decision::Refused, "table_to_xml(regclass,boolean,boolean,text), which runs the queries"},
        {"select schema_to_xml('public', true, true, '')", Decision::Refused, "schema_to_xml"},
        {"select table_to_xmlschema('t', true, true, '') is not null", Decision::Allowed, ""},
        {"select f_hidden()", Decision::Refused, "pg_reload_conf()"},
        {"select f_atomic()", Decision::Refused, "pg_switch_wal()"},
        {"select f_pl()", Decision::Refused, "f_pl(), a function in plpgsql"},
        {"select 1 === 2", Decision::Refused, "f_vol(integer,integer), a volatile function"},
        {"select 5::d_checked", Decision::Refused, "f_positive(integer), a volatile function"},
        {"select f_remote()", Decision::Refused, "of the extension dblink"},
        {"select dblink_exec('dbname=postgres', 'create role x')", Decision::Refused, "of the extension dblink"},
        // The executor's hashing for DISTINCT calls the families' support functions.
        {"select distinct x from (values ('08:00:2b:01:02:03:04:05'::macaddr8)) v(x)", Decision::Refused, "f_hash8(macaddr8), a volatile function"},
        {"select * from ft", Decision::Refused, "foreign table ft (wrapper file_fdw)"},
        {"select nextval('s')", Decision::Refused, "nextval(regclass)"},
        {"select lo_export(1, '/tmp/x')", Decision::Refused, "lo_export(oid,text)"},
        {"select * from t for update", Decision::Refused, "locks rows"},
        {"select * from t for key share", Decision::Refused, "locks rows"},
        {"insert into t values (1)", Decision::Refused, "Only a query"},
        {"with d as (delete from t returning *) select * from d", Decision::Refused, "Only a query"},
        {"copy t to program 'true'", Decision::Refused, "Only a query"},
        {"explain analyze select pg_reload_conf()", Decision::Refused, "Only a query"},
        {"analyze t", Decision::Refused, "Only a query"},
        {"select * into t2 from t", Decision::Refused, "Only a query"},
        {"select 1; select pg_reload_conf()", Decision::Refused, "multiple commands"},
        {"select no_such_column from t", Decision::Refused, "could not be checked: column \"no_such_column\" does not exist"},
        {"selec 1", Decision::Refused, "syntax error"},
    };
    for (const auto& c : cases) {
        Verdict v = check(*s, c.sql);
        // Both sides are cast to int so that gtest can print them; the reason goes into the
        // message to show which object decided.
        EXPECT_EQ(int(v.decision), int(c.decision)) << c.sql << ": " << v.reason;
        EXPECT_NE(v.reason.find(c.reason), std::string::npos) << c.sql << ": " << v.reason;
        // Server errors may span several lines, for instance with a position marker under the SQL,
        // so the reason has to be cut or joined to one line.
        EXPECT_EQ(v.reason.find('\n'), std::string::npos) << v.reason;
    }
    // The length is passed because a std::string built from the bare literal would stop at the NUL
    // and hold just the text before it, and the check would see a plain broken literal.
    EXPECT_NE(check(*s, std::string("select 'x\0y'", 13)).reason.find("NUL"), std::string::npos);
    // Deeper than the reader goes (or than the server parses): refused, in one line.
    std::string deep = "select 1";
    // Addition groups to the left, so each added term wraps the expression so far in one more
    // operator node: some 4000 levels from about 16,000 characters of SQL.
    for (int i = 0; i < 4000; ++i) deep += " + 1";
    Verdict too_deep = check(*s, deep);
    // Just allowed() is tested, not which of the other decisions comes back.
    EXPECT_FALSE(too_deep.allowed());
    EXPECT_EQ(too_deep.reason.find('\n'), std::string::npos) << too_deep.reason;
    // Nothing ran: the reload, the WAL switch and the remote role never happened.
    EXPECT_EQ(test::psql("select count(*) from pg_roles where rolname = 'x'"), "0");
}

// A role without special rights gets the same answers (the settings the
// check changes are everyone's to change).
TEST_F(GuardOnServer, WorksForAnOrdinaryRole) {
    TAZLO_REQUIRE_PG();
    // Built by hand instead of through open(), which would log in with the fixture's own user.
    auto p = test::pg_profile("guard-reader");
    p.database = db_;
    p.username = db_ + "_reader";
    p.password = "reader-pw-5521";
    auto s = conn::DbConn::open(p);
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_TRUE(check(**s, "select count(*) from generate_series(1, 3)").allowed());
    // PostgreSQL does not let an ordinary role execute pg_reload_conf() by default. The reason
    // must still name the function found in the body, and not some permission error.
    EXPECT_NE(check(**s, "select f_hidden()").reason.find("pg_reload_conf()"), std::string::npos);
    EXPECT_NE(check(**s, "select 1 === 2").reason.find("f_vol"), std::string::npos);
}

// Takes one session through four states in order: idle, inside a healthy block, inside a failed
// block, and closed. Each state is set up by the steps before it, so the parts cannot be
// reordered.
TEST_F(GuardOnServer, LeavesTheSessionAsFound) {
    TAZLO_REQUIRE_PG();
    auto s = open();
    ASSERT_TRUE(s);
    // Idle: the check's own transaction is gone afterwards.
    EXPECT_TRUE(check(*s, "select 1").allowed());
    EXPECT_FALSE(s->protocol_transaction_state().first);
    // Notices left in the session would later be shown as if the user's own statement had raised
    // them.
    EXPECT_TRUE(s->take_notices().empty());
    // Inside a block: still inside, and what the block set is kept.
    ASSERT_TRUE(s->batch("begin; set local work_mem = '7MB'").ok());
    // A commit or rollback by the check would end the user's block, and with it the set local
    // value.
    EXPECT_TRUE(check(*s, "select 1").allowed());
    // An error normally aborts the surrounding PostgreSQL block. The state below must still be
    // (true, false), so the check has to contain the failure of its own statement.
    EXPECT_FALSE(check(*s, "selec 1").allowed());
    EXPECT_EQ(s->protocol_transaction_state(), std::make_pair(true, false));
    EXPECT_EQ(*s->scalar("show work_mem"), std::optional<std::string>("7MB"));
    EXPECT_EQ(*s->scalar("show client_min_messages"), std::optional<std::string>("notice"));
    // A failed block cannot be checked in.
    (void)s->batch("select 1/0");
    Verdict v = check(*s, "select 1");
    // Undecided and not Refused: the same statement was allowed above, so the answer is about the
    // session's state and not about the SQL.
    EXPECT_EQ(int(v.decision), int(Decision::Undecided)) << v.reason;
    EXPECT_NE(v.reason.find("roll it back"), std::string::npos) << v.reason;
    // Ends the failed block, so that the last expectation depends on the closed session alone.
    ASSERT_TRUE(s->batch("rollback").ok());
    s->close();
    EXPECT_EQ(int(check(*s, "select 1").decision), int(Decision::Undecided));
}

}  // namespace
}  // namespace tazlo::db::guard
