// The check on a session: the server parses the statement, the catalogue
// says what each function, operator, type and table it reaches is.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <fmt/format.h>
#include <libpq-fe.h>
#include <map>
#include <memory>
#include <optional>

#include "db/guard/guard.h"

namespace tazlo::db::guard {

// Decides whether a statement may run, without running it. check() opens a transaction or
// savepoint on the session and taps its notices; Check then has the server prepare the statement
// and captures the rewritten tree it reports. The object numbers in that tree are looked up in the
// catalogue round by round, and whatever a round uncovers is queued for the next. The verdict is
// Allowed only once a round starts with nothing queued. The transaction or savepoint is rolled
// back at the end, so the settings made for the check do not stay in the session.
const std::vector<std::string_view> kHarmlessVolatile = {
    "random", "clock_timestamp", "timeofday", "gen_random_uuid",
    // They read sizes, locks and states; nothing changes.
    "pg_relation_size", "pg_total_relation_size", "pg_table_size", "pg_indexes_size", "pg_database_size",
    "pg_tablespace_size", "pg_is_in_recovery", "pg_lock_status", "pg_prepared_xact", "pg_blocking_pids",
    "pg_safe_snapshot_blocking_pids",
    // It only waits, as long as the statement time-out lets it.
    "pg_sleep", "pg_sleep_for", "pg_sleep_until",
};

// Compared with the name of the extension that owns a function. The list matters even for
// functions not marked volatile: functions of other extensions pass on their volatility alone,
// without their bodies being read.
const std::vector<std::string_view> kRefusedExtensions = {
    "dblink", "postgres_fdw", "adminpack", "file_fdw", "lo", "pg_prewarm", "pageinspect", "pg_buffercache",
    "pg_surgery", "pg_visibility", "amcheck", "pgrowlocks", "pgstattuple", "pg_walinspect", "old_snapshot",
};

namespace {

// Built-in functions that run SQL given to them as text.
constexpr std::array kRunsText = std::to_array<std::string_view>({
    "ts_stat", "query_to_xml", "query_to_xmlschema", "query_to_xml_and_xmlschema", "cursor_to_xml",
    "cursor_to_xmlschema",
});

// Built-in functions that read the tables and views they are given by name,
// running the views' queries where the statement does not show them.
constexpr std::array kReadsByName = std::to_array<std::string_view>({
    "table_to_xml", "table_to_xml_and_xmlschema", "schema_to_xml", "schema_to_xml_and_xmlschema", "database_to_xml",
    "database_to_xml_and_xmlschema",
});

// Objects below this number were made by initdb (FirstNormalObjectId).
constexpr std::uint32_t kFirstUserOid = 16384;
// Used to tell overloads apart by argument type, see has_text_argument.
constexpr std::uint32_t kTextOid = 25;
// Bounds the lookups for one statement. A chain of SQL functions costs two rounds a level: one
// finds the function and queues its body, the next reads the body and queues what it calls.
constexpr int kMaxRounds = 32;
// The notice tap compares the whole message with this, colon included; if the two differ, no tree
// is captured and parse gives up as undecided.
constexpr const char* kTreeMessage = "rewritten parse tree:";
// The tree is for this session, not for the server's log: a superuser's
// check keeps it out of the log (others may not change that setting).
constexpr const char* kQuietLog =
    "select pg_catalog.set_config('log_min_messages', 'fatal', true) "
    "where pg_catalog.current_setting('is_superuser') operator(pg_catalog.=) 'on'";

// Refused means a rule was broken or the server would not parse the text. Undecided means the
// check could not be carried through, for instance on a lost session or a missing catalogue row.
Verdict refused(std::string reason) { return {Decision::Refused, std::move(reason), {}}; }
Verdict undecided(std::string reason) { return {Decision::Undecided, std::move(reason), {}}; }
Verdict allowed() { return {Decision::Allowed, {}, {}}; }

// Keeps the first line and trims trailing spaces and carriage returns: "syntax error \r\nLINE 1:
// x" becomes "syntax error". With no newline, find gives npos and substr takes the whole text.
std::string one_line(std::string_view text) {
    std::string out(text.substr(0, text.find('\n')));
    while (!out.empty() && (out.back() == ' ' || out.back() == '\r')) out.pop_back();
    return out;
}

// The result may be null (libpq could not send the command or ran out of memory) or may carry no
// primary message; the connection's own error text stands in for both cases.
std::string error_of(PGresult* r, pg_conn* c) {
    const char* m = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    return one_line(m ? m : PQerrorMessage(c));
}

struct ResultFree {
    void operator()(PGresult* r) const { PQclear(r); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultFree>;

using Row = std::vector<std::optional<std::string>>;

// The check's own exchanges on the client, under its lock.
class Client {
public:
    explicit Client(pg_conn* c) : c_(c) {}

    // For commands that return no rows. sql may hold several commands: PQexec stops at the first
    // failure and returns the last result it got, so an error in any of them is reported here.
    Status exec(const char* sql) {
        ResultPtr r(PQexec(c_, sql));
        if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) return fail(error_of(r.get(), c_));
        return {};
    }

    // Parses, analyses and rewrites the text without executing it, which is how the tree comes out
    // with no side effect of the statement. It uses the unnamed prepared statement, so each call
    // replaces the one before. An empty types list leaves the server to infer the parameter types.
    Status prepare(std::string_view sql, const std::vector<unsigned>& types) {
        // PQprepare needs a terminated C string, which a string_view does not promise.
        std::string text(sql);
        ResultPtr r(PQprepare(c_, "", text.c_str(), int(types.size()), types.empty() ? nullptr : types.data()));
        if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) return fail(error_of(r.get(), c_));
        return {};
    }

    // Parameters and results travel as text, and parameter types come from the casts in the SQL. A
    // query that yields no rows still succeeds, which the log setting relies on when the user is
    // no superuser. SQL nulls become nullopt, so callers can tell a missing body from an empty
    // one.
    Result<std::vector<Row>> query(const char* sql, const std::vector<std::string>& params) {
        std::vector<const char*> values;
        // These pointers lead into params, which outlives the call below.
        for (const auto& p : params) values.push_back(p.c_str());
        ResultPtr r(PQexecParams(c_, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
        if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK) return fail(error_of(r.get(), c_));
        std::vector<Row> rows;
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            Row row;
            for (int j = 0; j < PQnfields(r.get()); ++j)
                row.push_back(PQgetisnull(r.get(), i, j) ? std::nullopt
                                                         : std::optional<std::string>(PQgetvalue(r.get(), i, j)));
            rows.push_back(std::move(row));
        }
        return rows;
    }

    PGTransactionStatusType state() const { return PQtransactionStatus(c_); }
    int server_version() const { return PQserverVersion(c_); }

private:
    pg_conn* c_;
};

// Writes a PostgreSQL array literal: {23, 25} becomes "{23,25}". An empty set gives "{}", which
// matches no row, so unused parts of the lookup simply return nothing.
std::string array_of(const std::set<std::uint32_t>& oids) {
    std::string out = "{";
    for (auto o : oids) out += (out.size() > 1 ? "," : "") + std::to_string(o);
    return out + "}";
}

// Reads numbers separated by spaces, as the lookup joins them. Zero is the catalogue's mark for
// "none" (an aggregate without a final function, say) and is dropped, as are empty, malformed or
// overflowing pieces: "23 0 1700" gives 23 and 1700. A null column gives an empty list.
std::vector<std::uint32_t> oids_in(const std::optional<std::string>& text) {
    std::vector<std::uint32_t> out;
    if (!text) return out;
    std::size_t i = 0;
    while (i < text->size()) {
        std::size_t j = text->find(' ', i);
        if (j == std::string::npos) j = text->size();
        std::uint32_t v = 0;
        if (auto [end, ec] = std::from_chars(text->data() + i, text->data() + j, v);
            j > i && ec == std::errc() && end == text->data() + j && v != 0)
            out.push_back(v);
        i = j + 1;
    }
    return out;
}

// One catalogue question for everything a round found: functions (with the
// support functions of aggregates), operators, types (their functions,
// element, base and column types, domain checks), tables (with the tables
// below them) and the support functions and operators of the operator
// families in play. Every column is text: kind, oid, then c1 to c7.
constexpr const char* kLookup = R"SQL(
with recursive below(oid) as (
  select r from pg_catalog.unnest($5::pg_catalog.oid[]) r
  union select i.inhrelid from pg_catalog.pg_inherits i join below b on i.inhparent operator(pg_catalog.=) b.oid),
-- The operator families whose support functions the executor calls behind
-- the statement's back: those of its operators (sorts, hashes, merges),
-- the default ones of its types (array and row comparisons, GREATEST), and
-- those of the indexes of its tables. Only what users added is asked for:
-- the built-in members are built-in functions the rules allow.
families(family) as (
  select o.amopfamily from pg_catalog.pg_amop o where o.amopopr operator(pg_catalog.=) any ($3::pg_catalog.oid[])
  union select c.opcfamily from pg_catalog.pg_opclass c
    where c.opcdefault and c.opcintype operator(pg_catalog.=) any ($4::pg_catalog.oid[])
  union select c.opcfamily from pg_catalog.pg_index i
    cross join lateral pg_catalog.unnest(i.indclass::pg_catalog.oid[]) k(opclass)
    join pg_catalog.pg_opclass c on c.oid operator(pg_catalog.=) k.opclass
    where i.indrelid in (select oid from below))
select 'f', p.oid::pg_catalog.text, p.oid::pg_catalog.regprocedure::pg_catalog.text, p.provolatile::pg_catalog.text,
  l.lanname::pg_catalog.text, n.nspname::pg_catalog.text || '.' || p.proname::pg_catalog.text,
  (select e.extname::pg_catalog.text from pg_catalog.pg_depend d join pg_catalog.pg_extension e on e.oid
     operator(pg_catalog.=) d.refobjid
   where d.classid operator(pg_catalog.=) 'pg_catalog.pg_proc'::pg_catalog.regclass
     and d.objid operator(pg_catalog.=) p.oid
     and d.refclassid operator(pg_catalog.=) 'pg_catalog.pg_extension'::pg_catalog.regclass
     and d.deptype operator(pg_catalog.=) 'e' limit 1),
  p.proargtypes::pg_catalog.text, p.prokind::pg_catalog.text || case when p.proconfig is null then '' else '+' end
from pg_catalog.pg_proc p join pg_catalog.pg_language l on l.oid operator(pg_catalog.=) p.prolang
  join pg_catalog.pg_namespace n on n.oid operator(pg_catalog.=) p.pronamespace
where p.oid operator(pg_catalog.=) any ($1::pg_catalog.oid[])
union all
select 'b', p.oid::pg_catalog.text, p.prosqlbody::pg_catalog.text, p.prosrc, pg_catalog.array_to_string(p.proargtypes, ' '), null, null, null, null
from pg_catalog.pg_proc p where p.oid operator(pg_catalog.=) any ($2::pg_catalog.oid[])
union all
select 'a', a.aggfnoid::pg_catalog.oid::pg_catalog.text, pg_catalog.concat_ws(' ', a.aggtransfn::pg_catalog.oid,
  a.aggfinalfn::pg_catalog.oid, a.aggcombinefn::pg_catalog.oid, a.aggserialfn::pg_catalog.oid,
  a.aggdeserialfn::pg_catalog.oid, a.aggmtransfn::pg_catalog.oid, a.aggminvtransfn::pg_catalog.oid,
  a.aggmfinalfn::pg_catalog.oid), a.aggsortop::pg_catalog.text, null, null, null, null, null
from pg_catalog.pg_aggregate a where a.aggfnoid::pg_catalog.oid operator(pg_catalog.=) any ($1::pg_catalog.oid[])
union all
select 'o', o.oid::pg_catalog.text, pg_catalog.concat_ws(' ', o.oprcode::pg_catalog.oid, o.oprrest::pg_catalog.oid,
  o.oprjoin::pg_catalog.oid), null, null, null, null, null, null
from pg_catalog.pg_operator o where o.oid operator(pg_catalog.=) any ($3::pg_catalog.oid[])
union all
select 't', t.oid::pg_catalog.text, pg_catalog.concat_ws(' ', t.typinput::pg_catalog.oid,
  t.typoutput::pg_catalog.oid, t.typreceive::pg_catalog.oid, t.typsend::pg_catalog.oid, t.typmodin::pg_catalog.oid,
  t.typmodout::pg_catalog.oid, t.typsubscript::pg_catalog.oid),
  pg_catalog.concat_ws(' ', t.typbasetype, t.typelem, (select pg_catalog.string_agg(a.atttypid::pg_catalog.text, ' ')
    from pg_catalog.pg_attribute a where a.attrelid operator(pg_catalog.=) t.typrelid
      and a.attnum operator(pg_catalog.>) 0 and not a.attisdropped)), null, null, null, null, null
from pg_catalog.pg_type t where t.oid operator(pg_catalog.=) any ($4::pg_catalog.oid[])
union all
select 'd', c.oid::pg_catalog.text, c.conbin::pg_catalog.text, null, null, null, null, null, null
from pg_catalog.pg_constraint c where c.contypid operator(pg_catalog.=) any ($4::pg_catalog.oid[])
  and c.conbin is not null
union all
select 'r', c.oid::pg_catalog.text, c.relkind::pg_catalog.text, c.oid::pg_catalog.regclass::pg_catalog.text,
  (select w.fdwname::pg_catalog.text from pg_catalog.pg_foreign_table f
     join pg_catalog.pg_foreign_server s on s.oid operator(pg_catalog.=) f.ftserver
     join pg_catalog.pg_foreign_data_wrapper w on w.oid operator(pg_catalog.=) s.srvfdw
   where f.ftrelid operator(pg_catalog.=) c.oid), null, null, null, null
from below b join pg_catalog.pg_class c on c.oid operator(pg_catalog.=) b.oid
union all
select 'p', '0', (select pg_catalog.string_agg(a.amproc::pg_catalog.oid::pg_catalog.text, ' ')
    from pg_catalog.pg_amproc a where a.amprocfamily in (select family from families)
      and a.amproc::pg_catalog.oid operator(pg_catalog.>=) 16384),
  (select pg_catalog.string_agg(o.amopopr::pg_catalog.text, ' ') from pg_catalog.pg_amop o
    where o.amopfamily in (select family from families) and o.amopopr operator(pg_catalog.>=) 16384),
  null, null, null, null, null
)SQL";

// Tells the overloads of ts_rewrite apart: the one taking a query as text has the arguments "3615
// 25" and matches, the one taking three tsquery values has "3615 3615 3615" and does not.
bool has_text_argument(const std::string& argtypes) {
    for (auto t : oids_in(argtypes))
        if (t == kTextOid) return true;
    return false;
}

// Holds a worklist for one statement. The plain sets are what the next lookup will ask for; the
// seen_ sets are everything ever queued. Since an object enters the worklist only when it is new
// to its seen_ set, recursive functions and types that refer to each other cannot keep it going.
class Check {
public:
    Check(Client& client, std::string& tree, bool& got, Purpose purpose)
        : client_(client), tree_(tree), got_(got), purpose_(purpose) {}

    // Applies the rules for the statement itself first, then follows everything it reaches. A
    // statement of the wrong kind is thus refused before any catalogue lookup.
    Verdict statement(std::string_view sql) {
        auto p = parse(sql, {});
        if (p.failed) return *p.failed;
        const Names& parsed = p.value;
        if (purpose_ == Purpose::Plan) {
            // With no command types there is nothing to plan, so an empty list fails as well. The
            // range 1 to 5 covers the five commands the message names; utility statements are
            // excluded by their own flag.
            bool dml = !parsed.utility && !parsed.command_types.empty();
            for (int c : parsed.command_types) dml = dml && c >= 1 && c <= 5;
            if (!dml)
                return refused(
                    "Only SELECT, INSERT, UPDATE, DELETE or MERGE can be planned here: this statement is none of them.");
        } else {
            if (parsed.utility || !parsed.all_select)
                return refused(
                    "Only a query is allowed here (SELECT, VALUES, TABLE, or WITH of queries): this statement is not "
                    "one.");
            // The outer command can be a SELECT while a WITH clause writes, so all_select alone is
            // not relied on. When planning, neither this test nor the row lock test applies to the
            // statement itself, but function bodies are still held to both.
            if (parsed.modifying_cte) return refused("The statement changes data in a WITH clause.");
            if (parsed.row_marks) return refused("The statement locks rows (FOR UPDATE or FOR SHARE).");
        }
        // An unrecognised part of the tree could hide a reference to a function or table, so the
        // check stops here instead of going on with an incomplete list.
        if (!parsed.unknown.empty())
            return undecided(fmt::format("The statement could not be checked: its tree holds {}.", parsed.unknown));
        take(parsed);
        // The emptiness test comes before the lookup, so Allowed is given only when the previous
        // round queued nothing. Running out of rounds never allows the statement.
        for (int round = 0; round < kMaxRounds; ++round) {
            if (functions_.empty() && operators_.empty() && types_.empty() && relations_.empty() && bodies_.empty())
                return allowed();
            auto v = lookup();
            if (v.decision != Decision::Allowed) return v;
        }
        return undecided("The statement could not be checked: it reaches too deep a chain of functions.");
    }

private:
    struct Parsed {
        std::optional<Verdict> failed;
        Names value;
    };

    // Gets the rewritten tree of one text, in which the queries of views are already expanded. The
    // server sends it as a notice during the prepare, and the tap set in check() writes it to
    // tree_ and got_. Both must be cleared first, or a body parsed later would be judged by the
    // tree of an earlier text.
    Parsed parse(std::string_view sql, const std::vector<unsigned>& types) {
        tree_.clear();
        got_ = false;
        if (auto on = client_.exec("set local debug_print_rewritten = on"); !on)
            return {undecided("The statement could not be checked: " + on.message()), {}};
        auto p = client_.prepare(sql, types);
        // This command is itself analysed while the setting is still on, so its own tree is sent
        // too. The tap keeps only the first tree after a reset, which is the one from the prepare.
        auto off = client_.exec("set local debug_print_rewritten = off");
        // Tested before off because a failed prepare aborts the transaction and makes the SET fail
        // too; the other order would report that follow-on error instead of the real cause.
        if (!p) return {refused("The statement could not be checked: " + p.message()), {}};
        if (!off) return {undecided("The statement could not be checked: " + off.message()), {}};
        if (!got_) return {undecided("The statement could not be checked: the server gave no parse tree."), {}};
        return {std::nullopt, read_tree(tree_)};
    }

    // Queues what a tree names, skipping whatever an earlier round or another tree has already
    // brought in.
    void take(const Names& n) {
        auto add = [](const std::set<std::uint32_t>& from, std::set<std::uint32_t>& seen, std::set<std::uint32_t>& to) {
            for (auto o : from)
                if (seen.insert(o).second) to.insert(o);
        };
        add(n.functions, seen_functions_, functions_);
        add(n.operators, seen_operators_, operators_);
        add(n.types, seen_types_, types_);
        add(n.relations, seen_relations_, relations_);
    }
    void take_functions(const std::vector<std::uint32_t>& oids) {
        for (auto o : oids)
            if (seen_functions_.insert(o).second) functions_.insert(o);
    }
    void take_types(const std::vector<std::uint32_t>& oids) {
        for (auto o : oids)
            if (seen_types_.insert(o).second) types_.insert(o);
    }

    // A tree read from the catalogue (a body, a domain check) under the
    // statement's own rules.
    std::optional<Verdict> take_tree(const std::string& tree, const std::string& what) {
        return take_tree_names(read_tree(tree), what);
    }

    // Servers before 14 keep no SQL-standard bodies and no subscript handlers.
    const std::string& lookup_sql() {
        // Built once per check, as the server version does not change during it.
        if (lookup_.empty()) {
            lookup_ = kLookup;
            if (client_.server_version() < 140000) {
                // Works on the exact spelling in kLookup and does nothing when the fragment is
                // absent, so a change to either column there has to be made here too.
                auto replace = [&](const std::string& from, const std::string& to) {
                    if (auto p = lookup_.find(from); p != std::string::npos) lookup_.replace(p, from.size(), to);
                };
                // The null sends every body down the path for bodies stored as text.
                replace("p.prosqlbody::pg_catalog.text", "null::pg_catalog.text");
                // The 0 is dropped by oids_in, so no handler is queued.
                replace("t.typsubscript::pg_catalog.oid", "0");
            }
        }
        return lookup_;
    }

    // Runs one round: asks about everything queued, judges the rows, and queues what they lead to.
    // Allowed here means only that this round found no objection.
    Verdict lookup() {
        std::set<std::uint32_t> functions, operators, types, relations, bodies;
        // Moves the worklist into locals, so that what the rows add below belongs to the next
        // round and does not mix with what this one asked for.
        functions.swap(functions_);
        operators.swap(operators_);
        types.swap(types_);
        relations.swap(relations_);
        bodies.swap(bodies_);
        auto rows = client_.query(lookup_sql().c_str(), {array_of(functions), array_of(bodies), array_of(operators),
                                                        array_of(types), array_of(relations)});
        if (!rows) return undecided("The statement could not be checked: " + rows.message());
        // Compared after the loop with what was asked for. A number without a row, such as an
        // object dropped in the meantime, was never judged and must not pass.
        std::set<std::uint32_t> found_functions, found_operators;
        std::vector<std::pair<std::uint32_t, std::vector<std::string>>> to_prepare;
        for (const auto& row : *rows) {
            const std::string kind = row[0].value_or("");
            const auto oid = oids_in(row[1]).empty() ? 0u : oids_in(row[1]).front();
            // col(1) is c1 of the lookup, that is row[2], with null turned into an empty string.
            // Where null has a meaning, as with the extension or the parsed body, the code reads
            // row directly.
            auto col = [&](int i) -> std::string { return row[std::size_t(i) + 1].value_or(""); };
            if (kind == "f") {
                found_functions.insert(oid);
                if (auto v = function(oid, col(1), col(2), col(3), col(4), row[6], col(6), col(7)); !v.allowed())
                    return v;
            } else if (kind == "b") {
                // A parsed body is present only for functions written in the SQL-standard form.
                // names_ already holds the function's name, since function() recorded it when it
                // queued the body in an earlier round.
                if (row[2]) {
                    if (auto v = take_tree(*row[2], "the body of " + names_[oid])) return *v;
                } else {
                    to_prepare.push_back({oid, {col(2), col(3)}});
                }
            } else if (kind == "a") {
                // The aggregate itself is passed by function(); its support functions are queued
                // here and judged one by one. The sort operator is followed too, because the
                // planner may replace the aggregate, such as a min or max, with an ordered scan
                // using it.
                take_functions(oids_in(row[2]));
                for (auto o : oids_in(row[3]))
                    if (seen_operators_.insert(o).second) operators_.insert(o);
            } else if (kind == "o") {
                found_operators.insert(oid);
                // Besides the function that computes the operator, this covers its two selectivity
                // estimators, which the planner calls.
                take_functions(oids_in(row[2]));
            } else if (kind == "t") {
                // A composite, array or domain type leads to further types, each with its own
                // input, output and other functions, so types are followed until none is new.
                take_functions(oids_in(row[2]));
                take_types(oids_in(row[3]));
            } else if (kind == "p") {
                take_functions(oids_in(row[2]));
                for (auto o : oids_in(row[3]))
                    if (seen_operators_.insert(o).second) operators_.insert(o);
            } else if (kind == "d") {
                if (auto v = take_tree(col(1), "a domain's check")) return *v;
            } else if (kind == "r") {
                // The rows include the children and partitions of each table, so a plain parent
                // with one foreign partition is refused as well, under the partition's name.
                if (col(1) == "f")
                    return refused(fmt::format(
                        "The statement reads the foreign table {} (wrapper {}), which may open connections or read "
                        "files.",
                        col(2), row[4].value_or("unknown")));
            }
        }
        for (auto o : functions)
            if (!found_functions.count(o))
                return undecided(fmt::format("The statement could not be checked: function {} was not found.", o));
        for (auto o : operators)
            if (!found_operators.count(o))
                return undecided(fmt::format("The statement could not be checked: operator {} was not found.", o));
        // Bodies stored as text are parsed by the server as the function's
        // call would, with its argument types.
        for (const auto& [oid, body] : to_prepare) {
            std::vector<unsigned> types;
            // Puts the argument types in the order of $1, $2 and so on: "23 25" makes $1 an
            // integer and $2 a text.
            for (auto t : oids_in(body[1])) types.push_back(t);
            const std::string what = "the body of " + names_[oid];
            auto parsed = parse(body[0], types);
            // A body that will not parse makes the whole statement refused, whatever kind of
            // failure parse reported, with the inner reason in brackets.
            if (parsed.failed)
                return refused(fmt::format("The statement calls {}, whose body could not be checked ({}).",
                                           names_[oid], parsed.failed->reason));
            if (auto v = take_tree_names(parsed.value, what)) return *v;
        }
        return allowed();
    }

    // Function bodies and domain checks must be read-only under either purpose, even when the
    // statement being planned may itself write. Their names join the worklist only after every
    // rule here has passed.
    std::optional<Verdict> take_tree_names(const Names& n, const std::string& what) {
        if (n.utility || !n.all_select || n.modifying_cte)
            return refused(fmt::format("The statement reaches {}, which does more than read.", what));
        if (n.row_marks) return refused(fmt::format("The statement reaches {}, which locks rows.", what));
        if (!n.unknown.empty())
            return undecided(fmt::format("The statement could not be checked: {} holds {}.", what, n.unknown));
        take(n);
        return std::nullopt;
    }

    // The rule for one function.
    Verdict function(std::uint32_t oid, const std::string& name, const std::string& volatility,
                     const std::string& language, const std::string& qualified,
                     const std::optional<std::string>& extension, const std::string& args,
                     const std::string& kind) {
        // Recorded before any rule, because later rounds name the function in messages about its
        // body.
        names_[oid] = name;
        // The number alone does not settle it: initdb also creates functions in
        // information_schema. The rules that go by name therefore also require the pg_catalog
        // schema, so a user's function called random gains nothing from its name.
        const bool built_in = oid < kFirstUserOid;
        // Cuts off the schema: "pg_catalog.random" gives "random".
        const std::string_view proname = std::string_view(qualified).substr(qualified.find('.') + 1);
        const bool catalog = qualified.rfind("pg_catalog.", 0) == 0;
        if (built_in && catalog &&
            (std::find(kRunsText.begin(), kRunsText.end(), proname) != kRunsText.end() ||
             (proname == "ts_rewrite" && has_text_argument(args))))
            return refused(fmt::format("The statement calls {}, which runs SQL given to it as text.", name));
        if (built_in && catalog && std::find(kReadsByName.begin(), kReadsByName.end(), proname) != kReadsByName.end())
            return refused(fmt::format(
                "The statement calls {}, which runs the queries of the tables and views it is given by name.", name));
        if (extension &&
            std::find(kRefusedExtensions.begin(), kRefusedExtensions.end(), *extension) != kRefusedExtensions.end())
            return refused(fmt::format(
                "The statement calls {} of the extension {}, which opens connections or touches files.", name,
                *extension));
        // A prefix test, since the lookup appends "+" when the function has settings of its own: a
        // procedure may arrive as "p" or "p+".
        if (kind.rfind('p', 0) == 0) return refused(fmt::format("The statement calls the procedure {}.", name));
        if (volatility == "v" && !(built_in && catalog && std::find(kHarmlessVolatile.begin(), kHarmlessVolatile.end(),
                                                                     proname) != kHarmlessVolatile.end()))
            return refused(fmt::format(
                "The statement calls {}, a volatile function: what it does could outlast the read-only transaction.",
                name));
        // Reached only after the name, extension, procedure and volatility rules, so those still
        // apply to built-in and extension functions. Past this point the function was made by a
        // user and its body counts.
        if (built_in || extension) return allowed();
        // An aggregate is its support functions, which are checked on their own.
        if (kind == "a") return allowed();
        if (language == "sql") {
            // Its body would be read with its own settings (a search path of its own).
            if (kind.find('+') != std::string::npos)
                return refused(fmt::format(
                    "The statement calls {}, an SQL function with settings of its own, whose body cannot be checked "
                    "here.",
                    name));
            // Allowed for now: the body is fetched in the next round and can still turn the
            // verdict.
            bodies_.insert(oid);
            return allowed();
        }
        return refused(fmt::format(
            "The statement calls {}, a function in {} whose body cannot be checked here.", name, language));
    }

    Client& client_;
    // tree_ and got_ refer to locals of check() that the notice tap writes while a client call is
    // running.
    std::string& tree_;
    bool& got_;
    Purpose purpose_;
    std::set<std::uint32_t> functions_, operators_, types_, relations_, bodies_;
    std::set<std::uint32_t> seen_functions_, seen_operators_, seen_types_, seen_relations_;
    // Filled by function() with names that include the argument types; used only for messages.
    std::map<std::uint32_t, std::string> names_;
    std::string lookup_;
};

}  // namespace

// Entry point. It holds the client for the whole exchange, so the settings, the prepare and the
// lookups run as one sequence in one transaction.
Verdict check(conn::DbConn& session, std::string_view statement, Purpose purpose) {
    // The text goes to the server as a C string, which ends at the first NUL; what follows would
    // never be checked.
    if (auto nul = conn::nul_refusal(statement)) return refused(one_line(conn::kNulInSql));
    if (session.is_closed()) return undecided("The statement could not be checked: the session has ended.");
    std::string tree;
    bool got = false;
    // The lambda refers to tree and got on this stack frame, so it must be removed before
    // returning. Other notices get false and leave both untouched.
    session.set_notice_tap([&](std::string_view severity, std::string_view message, std::string_view detail) {
        if (severity != "LOG" || message != kTreeMessage) return false;
        if (!got) {
            tree.assign(detail);
            got = true;
        }
        return true;
    });
    Verdict v = session.with_client([&](pg_conn* c) -> Verdict {
        if (!c) return undecided("The statement could not be checked: the session has ended.");
        Client client(c);
        const auto state = client.state();
        // An idle session gets a read-only transaction of the check's own. Inside an open
        // transaction a savepoint is used, so that a failed prepare does not spoil the user's work
        // and objects created there but not yet committed are visible to the check.
        const bool own = state == PQTRANS_IDLE;
        if (!own && state != PQTRANS_INTRANS)
            return undecided(state == PQTRANS_INERROR
                                 ? "The statement could not be checked: the transaction has failed; roll it back first."
                                 : "The statement could not be checked: the session is busy.");
        if (auto b = client.exec(own ? "begin transaction read only" : "savepoint tazlo_guard"); !b)
            return undecided("The statement could not be checked: " + b.message());
        Verdict out;
        // The tree is sent at LOG level, so client_min_messages must let that through to reach the
        // tap. SET LOCAL ties all of these to the transaction or savepoint, whose rollback undoes
        // them.
        if (auto s = client.exec("set local debug_pretty_print = off; set local debug_print_parse = off; "
                                 "set local debug_print_plan = off; set local client_min_messages = log");
            !s) {
            out = undecided("The statement could not be checked: " + s.message());
        } else if (auto quiet = client.query(kQuietLog, {}); !quiet) {
            out = undecided("The statement could not be checked: " + quiet.message());
        } else {
            Check check(client, tree, got, purpose);
            out = check.statement(statement);
        }
        // Failures above are stored in out and not returned, so this runs on every path once the
        // transaction or savepoint is open. If it fails, the session may still carry the check's
        // settings or an open transaction, and the verdict is dropped for undecided.
        auto end = client.exec(own ? "rollback" : "rollback to savepoint tazlo_guard; release savepoint tazlo_guard");
        if (!end) return undecided("The statement could not be checked: " + end.message());
        return out;
    });
    // Clears the tap before tree and got go out of scope.
    session.set_notice_tap({});
    return v;
}

}  // namespace tazlo::db::guard
