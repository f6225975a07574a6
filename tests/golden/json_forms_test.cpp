// One value of every JSON type the core writes or reads, compared with the
// bytes recorded in json_forms.txt (TAZLO_GOLDEN_RECORD=1 writes it anew).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "db/query/result.h"
#include "connection/model/model.h"
#include "dashboard/dashboard.h"
#include "lib/from_json.h"
#include "notify/notify.h"
#include "preferences/session/session.h"
#include "session/manager/manager.h"
#include "worksheet/execution/execution.h"
#include "db/query/column_meta.h"
#include "db/query/query.h"

namespace tazlo {
namespace {

namespace model = connection::model;
namespace exec = worksheet::execution;

// The values are given by position, so a change in the order of the struct's fields moves them
// without a compile error when the types agree. The texts differ from each other, so such a move
// shows in the recorded form.
model::SshTunnel tunnel() {
    return model::SshTunnel{true, "bastion", "2222", "ops", "key", "/k/id", "phrase", "30"};
}
model::ProxySettings proxy() { return model::ProxySettings{true, "socks4", "px", "1080", "u", "pw"}; }
model::PasswordSource source() {
    return model::PasswordSource{"vault", "r", "p", "t", "pr", "v", "s", "1", "f", "cmd"};
}

// Fills the connection with both nested groups, the password source and flags of either value. The
// same object feeds the compact, the pretty and the summary form, so a change here alters several
// recorded entries at once.
model::Connection full_connection() {
    model::Connection c;
    c.id = "id-1";
    // The quotes must be escaped in the output, and é is two bytes of UTF-8, so the record also
    // fixes how text beyond ASCII is written.
    c.name = "Name \"quoted\" \xC3\xA9";
    c.type = "Basic";
    c.username = "u";
    c.password = "secret";
    c.save_password = true;
    c.hostname = "h";
    c.port = "5432";
    c.sid_or_service = "sid";
    c.tns_alias = "tns";
    c.ldap_server = "ls";
    c.ldap_context = "lc";
    c.ldap_db_service = "ld";
    c.jar_location = "jar";
    c.custom_jdbc = "jdbc";
    c.connect_as = "as";
    c.database = "db";
    c.ssl_mode = "require";
    c.ssl_root_cert = "rc";
    c.ssl_cert = "c";
    c.ssl_key = "k";
    c.uri = "postgres://x";
    c.ssh = tunnel();
    c.proxy = proxy();
    c.init_sql = "SET x = 1";
    c.before_connect = "b";
    c.before_connect_wait = false;
    c.after_disconnect = "a";
    c.show_template_databases = true;
    c.show_all_databases = false;
    c.password_source = source();
    return c;
}

// Only id, name and type are set. The other fields keep their defaults, so the forms made from
// this show how unset fields are written, next to those of full_connection().
model::Connection bare_connection() {
    model::Connection c;
    c.id = "b";
    c.name = "bare";
    c.type = "URI";
    return c;
}

// Starts from what column_of gives for a name and type, then overrides the numbers. The negative
// scale is a legal one in PostgreSQL: numeric(8,-2) rounds to hundreds, so the sign has to survive
// the writing.
db::query::ColumnMeta column() {
    db::query::ColumnMeta m = db::query::column_of("n", "numeric");
    m.length = 10;
    m.precision = 8;
    m.scale = -2;
    m.nullable = false;
    return m;
}

// Describes two rows of two columns. The lists nulls, partial and iso run beside rows with one
// entry for each row, so a row added here needs an entry in each of them.
db::query::QueryResult query_result() {
    db::query::QueryResult r;
    r.statement_index = 2;
    r.title = "t";
    r.sql = "select 1";
    r.kind = "query";
    r.columns = {"a", "b"};
    // The second cell of the first row is empty text and the line break in the second row has to
    // be escaped, which keeps the written form on one line.
    r.rows = {{"1", ""}, {"x\ny", "z"}};
    // The first row lists column 1, the cell whose text is empty above. This list is what tells a
    // null from an empty string, as the cells themselves are plain text.
    r.nulls = {{1}, {}};
    r.message = "2 rows";
    r.page = 1;
    r.page_size = 100;
    r.has_next_page = true;
    // Given with b before a, so the recorded form shows the order in which the names are written.
    r.binds = {{"b", "2"}, {"a", "1"}};
    r.debug_sql = "d";
    r.debug_executed_sql = "de";
    // _text is PostgreSQL's own name for the type text[], so the second column covers an array
    // type.
    r.column_meta = {column(), db::query::column_of("t", "_text")};
    r.partial = {{0}, {}};
    r.iso = {{"2020-01-01"}, {}};
    r.offset = 5;
    r.fetch_ms = 3;
    r.affected_rows = 7;
    return r;
}

// Sets a result and an error together, and a transaction both open and failed, because only the
// written form matters here. The default StatementOutcome in forms() is the counterpart with
// nothing filled in.
exec::StatementOutcome outcome() {
    exec::StatementOutcome o;
    o.result = query_result();
    // The last position is left unset here. The separate statement error form leaves the fourth
    // unset and fills the fifth, so between them both are recorded with and without a value.
    o.error = exec::StatementError{"boom", 42, 3, 4, std::nullopt};
    o.duration_ms = 9;
    o.dbms_output = {"l1", "l2"};
    // z comes before a, so the record shows which order the written form follows.
    o.out_binds = {{"z", "1"}, {"a", "2"}};
    o.transaction_open = true;
    o.transaction_failed = true;
    o.connection_lost = false;
    o.compile_errors = {exec::CompileError{1, 2, "bad", "ERROR"}};
    o.compiled_object = "f";
    o.plan = {"Seq Scan"};
    o.statistics = {{"rows", "1"}, {"time", "2"}};
    o.notes = {"n"};
    exec::CursorResult cursor;
    cursor.columns = {"c"};
    // A cursor's cells are optional, so a null is nullopt in its place, unlike the rows of
    // QueryResult with their separate list of nulls.
    cursor.rows = {{"v", std::nullopt}};
    cursor.column_meta = {column()};
    cursor.iso = {{"i"}};
    cursor.truncated = true;
    cursor.error = "e";
    // The default cursor beside the filled one shows how unset fields look inside a list.
    o.cursors = {cursor, exec::CursorResult{}};
    return o;
}

exec::PlanRow plan_row() {
    exec::PlanRow r;
    r.id = 1;
    // Zero is a value that was set. The empty plan row in forms() shows what is written when
    // nothing was.
    r.parent_id = 0;
    r.depth = 2;
    r.operation = "Seq Scan";
    r.options = "o";
    r.object = "t";
    r.cost = 10;
    r.bytes = 5;
    r.access_predicates = "a";
    r.filter_predicates = "f";
    r.partition_start = "ps";
    r.partition_stop = "pe";
    r.parallel = "p";
    return r;
}

// Writes compact text (-1) and leaves characters beyond ASCII as they are (false). With the
// replace handler, invalid UTF-8 becomes U+FFFD, where the default handler would throw and end the
// whole rendering.
std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Shows the options that were read as one array with a fixed place for each field, so a default
// filled in by the reader is as visible as a value from the input. The fields passed through
// or_null can be unset and then show as null.
std::string statement_options(const exec::StatementOptions& o) {
    return dump(Json::array({or_null(o.page_size), o.timeout_seconds, o.dbms_output, or_null(o.dbms_output_max_lines),
                             o.autotrace, o.statistics, or_null(o.lob_mode)}));
}

// Each parameter is written as a pair of name and value inside an array. The line thus shows the
// parameters in the order their container yields them.
std::string session_preferences(const preferences::session::SessionPreferences& p) {
    Json params = Json::array();
    for (const auto& [k, v] : p.parameters) params.push_back(Json::array({k, v}));
    return dump(Json::array({params, p.call_timeout_seconds, p.auto_commit}));
}

// Reads input as a T and shows either the value or the failure text, so refusals are recorded just
// like successes. T is named by the caller and Show is deduced. The input has to be well-formed
// JSON: Json::parse throws on anything else, and that would fail the test as a whole.
template <class T, class Show>
std::string read_line(const char* input, Show show) {
    auto r = lib::from_json<T>(Json::parse(input));
    return r ? show(*r) : "error: " + r.message();
}

// Gives each form as a name and a function that makes its text; nothing is made until render()
// calls the function. The order of the list is the order of the recorded file, and the comparison
// goes by position, so a form that is added, moved or renamed needs the file recorded again.
std::vector<std::pair<std::string, std::function<std::string()>>> forms() {
    using exec::ExplainOptions;
    using exec::StatementOptions;
    using preferences::session::SessionPreferences;
    using preferences::session::SessionPreferencesPayload;
    // The reader entries below capture these helpers by value. The functions run after forms() has
    // returned, when a captured reference to a local would no longer be valid.
    auto opts = [](const StatementOptions& o) { return statement_options(o); };
    auto explain = [](const ExplainOptions& o) { return std::string(o.analyze ? "analyze" : "plain"); };
    auto prefs = [](const SessionPreferences& p) { return session_preferences(p); };
    // Writes the defaults, then " id=preferences" for each connection, then the two numbers.
    // Without connections and with 5 and 6 as the numbers, the line is the defaults followed by "
    // 5 6".
    auto payload = [](const SessionPreferencesPayload& p) {
        std::string out = session_preferences(p.defaults);
        for (const auto& [id, c] : p.connections) out += " " + id + "=" + session_preferences(c);
        return out + " " + std::to_string(p.connect_timeout_seconds) + " " + std::to_string(p.expire_time_minutes);
    };
    // Shows a connection that was read by writing it again, so these entries depend on the reader
    // and the writer both.
    auto connection = [](const model::Connection& c) { return model::to_compact(c); };
    return {
        {"connection", [] { return model::to_compact(full_connection()); }},
        {"connection bare", [] { return model::to_compact(bare_connection()); }},
        {"connections file", [] { return model::to_pretty({full_connection(), bare_connection()}); }},
        {"connections file empty", [] { return model::to_pretty(std::vector<model::Connection>{}); }},
        {"ssh", [] { return model::to_compact(tunnel()); }},
        {"ssh empty", [] { return model::to_compact(model::SshTunnel{}); }},
        {"ssh absent", [] { return model::to_compact(std::optional<model::SshTunnel>{}); }},
        {"proxy", [] { return model::to_compact(proxy()); }},
        {"proxy empty", [] { return model::to_compact(std::optional<model::ProxySettings>{model::ProxySettings{}}); }},
        {"password source", [] { return model::to_compact(source()); }},
        {"password source empty", [] { return model::to_compact(model::PasswordSource{}); }},
        {"summary", [] { return model::to_compact(model::summary_of(full_connection())); }},
        {"summary bare", [] { return model::to_compact(model::summary_of(bare_connection())); }},
        {"column meta", [] { return dump(db::query::to_json(column())); }},
        {"column meta unknown", [] { return dump(db::query::to_json(db::query::unknown_columns({"x"})[0])); }},
        {"query result", [] { return dump(db::query::to_json(query_result())); }},
        {"query result empty", [] { return dump(db::query::to_json(db::query::QueryResult{})); }},
        {"row batch",
         [] {
             // Both a missing cell and an empty one are among the rows, so the record shows
             // whether the two stay apart.
             std::vector<db::conn::Row> rows = {{"1", std::nullopt, "2020-01-02"}, {"x\ny", "", std::nullopt}};
             // One column description for each cell of a row; the date column is the third, where
             // the first row has its date.
             auto metas = std::vector<db::query::ColumnMeta>{db::query::column_of("a", "int4"),
                                                             db::query::column_of("b", "text"),
                                                             db::query::column_of("d", "date")};
             auto b = db::query::row_batch(std::move(rows), metas, 5, db::query::LobMode::Placeholder, 3);
             // These two are not among the arguments of row_batch, so they are set on the batch it
             // returned.
             b.has_next_page = true;
             // Two rows that follow the first five are rows 6 and 7, in step with the 5 passed
             // above.
             b.message = "Rows 6-7 fetched.";
             return dump(db::query::to_json(b));
         }},
        {"row batch empty", [] { return dump(db::query::to_json(db::query::RowBatch{})); }},
        {"query batch",
         [] {
             // Nests the full query result in a batch, so a change to the form of a result shows
             // in this entry too.
             db::query::QueryBatchResult b{{query_result()}, "done", true};
             return dump(db::query::to_json(b));
         }},
        {"query batch empty", [] { return dump(db::query::to_json(db::query::QueryBatchResult{})); }},
        {"statement error", [] { return dump(exec::to_json(exec::StatementError{"m", -1, 0, std::nullopt, 7})); }},
        {"compile error", [] { return dump(exec::to_json(exec::CompileError{3, 4, "t", "a"})); }},
        {"cursor empty", [] { return dump(exec::to_json(exec::CursorResult{})); }},
        {"plan row", [] { return dump(exec::to_json(plan_row())); }},
        {"plan row empty", [] { return dump(exec::to_json(exec::PlanRow{})); }},
        {"statement outcome", [] { return dump(exec::to_json(outcome())); }},
        {"statement outcome empty", [] { return dump(exec::to_json(exec::StatementOutcome{})); }},
        {"explain result",
         [] { return dump(exec::to_json(exec::ExplainResult{{"l"}, {plan_row()}, std::string("{}"), true})); }},
        {"explain result empty", [] { return dump(exec::to_json(exec::ExplainResult{})); }},
        {"session info", [] { return dump(exec::to_json(exec::SessionInfo{"12", "public", "me", true, "SQL_ASCII"})); }},
        {"maintenance report",
         [] { return dump(session::manager::to_json(session::manager::MaintenanceReport{{"a", "b"}, {}})); }},
        {"notification event",
         [] { return dump(notify::notification_event(db::conn::PgNotification{"ch", "pay\"load", 77}, 123)); }},
        {"stopped event", [] {
             // The event takes a pointer to its error text, hence the named string. The second
             // call passes null, and one line records both forms.
             std::string e = "gone";
             return dump(notify::stopped_event(&e)) + " " + dump(notify::stopped_event(nullptr));
         }},
        // readers: the value read, or the exact failure
        {"statement options object", [=] { return read_line<StatementOptions>(R"({"pageSize":5,"lobMode":"x","statistics":null})", opts); }},
        {"statement options array", [=] { return read_line<StatementOptions>("[7,2,true,9,true,true,\"l\"]", opts); }},
        {"statement options null", [=] { return read_line<StatementOptions>("null", opts); }},
        {"statement options long", [=] { return read_line<StatementOptions>("[1,2,true,4,false,false,null,false,true,null,9]", opts); }},
        {"statement options bad", [=] { return read_line<StatementOptions>(R"({"timeoutSeconds":-3})", opts); }},
        {"statement options string", [=] { return read_line<StatementOptions>(R"("x")", opts); }},
        {"explain options", [=] { return read_line<ExplainOptions>(R"({"analyze":true})", explain); }},
        {"explain options null", [=] { return read_line<ExplainOptions>("null", explain); }},
        {"explain options bad", [=] { return read_line<ExplainOptions>("[1]", explain); }},
        {"explain options long", [=] { return read_line<ExplainOptions>("[true,1]", explain); }},
        {"session preferences", [=] {
             // work_mem stands before TimeZone, which is not their byte order, so the line shows
             // which order the parameters come back in. The call timeout is absent and appears
             // with its default.
             return read_line<SessionPreferences>(R"({"parameters":{"work_mem":"4MB","TimeZone":"UTC"},"autoCommit":true})", prefs);
         }},
        {"session preferences null", [=] { return read_line<SessionPreferences>("null", prefs); }},
        {"session preferences long", [=] { return read_line<SessionPreferences>("[{},1,true,4]", prefs); }},
        {"session preferences bad", [=] { return read_line<SessionPreferences>(R"({"parameters":{"a":1}})", prefs); }},
        {"session preferences payload", [=] {
             // Connection z gives its preferences as an array holding only the first item, and a
             // gives null. The two string pieces join into one JSON text, so the comma at the end
             // of the first is needed.
             return read_line<SessionPreferencesPayload>(
                 R"({"defaults":{"callTimeoutSeconds":3},"connections":{"z":[{"search_path":"s"}],"a":null},)"
                 R"("connectTimeoutSeconds":5,"expireTimeMinutes":6})", payload);
         }},
        {"session preferences payload ok", [=] {
             // The same payload with {} in place of null for a, and without expireTimeMinutes, so
             // those two points are all that can make its line differ from the entry above.
             return read_line<SessionPreferencesPayload>(
                 R"({"defaults":{"callTimeoutSeconds":3},"connections":{"z":[{"search_path":"s"}],"a":{}},)"
                 R"("connectTimeoutSeconds":5})", payload);
         }},
        {"session preferences payload array", [=] { return read_line<SessionPreferencesPayload>("[null,{},1,2]", payload); }},
        {"session preferences payload bad", [=] { return read_line<SessionPreferencesPayload>(R"({"connections":[]})", payload); }},
        {"session preferences payload inner", [=] { return read_line<SessionPreferencesPayload>(R"({"defaults":5})", payload); }},
        {"connection read", [=] { return read_line<model::Connection>(R"({"id":"a","name":"n","type":"t","ssh":{"port":"1"},"proxy":null})", connection); }},
        {"connection read array", [=] { return read_line<model::Connection>(R"(["a","n"])", connection); }},
        {"connection read bad", [=] { return read_line<model::Connection>(R"({"id":"a","name":"n"})", connection); }},
        {"connection read nested", [=] { return read_line<model::Connection>(R"({"id":"a","name":"n","type":"t","passwordSource":{"kind":1}})", connection); }},
        {"connection text", [] {
             // Hands over raw text where read_line would hand over parsed JSON. The second object
             // repeats id, and a Json object holds a key only once, so after parsing the
             // repetition could no longer be seen.
             auto r = model::read_connections(std::string_view("[{\"id\":\"a\",\"name\":\"n\",\"type\":\"t\"},\n {\"id\":\"b\",\"id\":\"b\"}]"));
             return r ? std::string("read") : "error: " + r.message();
         }},
        {"connection text ok", [] {
             // The tunnel is an array with a single item, and that item is the string "true", not
             // a boolean.
             auto r = model::read_connection(std::string_view(R"({"id":"a","name":"n","type":"t","ssh":["true"]})"));
             return r ? model::to_compact(*r) : "error: " + r.message();
         }},
        {"metric result", [] {
             // The date column has no value in its one row, so the record shows a missing cell
             // beside a filled one.
             dashboard::MetricResult r{{"n", "d"}, {"number", "date"}, {{std::string("1.5"), std::nullopt}}, true, 12};
             return lib::to_json(r).dump();
         }},
        {"typed bind object", [] { return read_line<dashboard::TypedBind>(R"({"name":"a","kind":"date","value":"2024-01-31"})", [](const dashboard::TypedBind& b) { return b.name + "|" + b.kind + "|" + b.value; }); }},
        {"typed bind array", [] { return read_line<dashboard::TypedBind>(R"(["a","number","1"])", [](const dashboard::TypedBind& b) { return b.name + "|" + b.kind + "|" + b.value; }); }},
        {"typed bind short", [] { return read_line<dashboard::TypedBind>(R"(["a","number"])", [](const dashboard::TypedBind& b) { return b.name; }); }},
        {"typed bind missing", [] { return read_line<dashboard::TypedBind>(R"({"name":"a","kind":"text"})", [](const dashboard::TypedBind& b) { return b.name; }); }},
    };
}

// The directory is a macro that the build has to define, so the path does not depend on where the
// test is started.
const std::string kGolden = std::string(TAZLO_SOURCE_DIR) + "/tests/golden/json_forms.txt";

// Joins the forms into the text of the recorded file: a line "== name", then the value and a line
// break. The values may span lines, as the pretty connection files do, but none may have a line
// that starts with "== ", because the comparison would split there.
std::string render() {
    std::string out;
    for (const auto& [name, make] : forms()) out += "== " + name + "\n" + make() + "\n";
    return out;
}

TEST(JsonForms, MatchTheRecordedBytes) {
    const std::string now = render();
    // Only the presence of the variable counts, so setting it to 0 records as well. The run then
    // ends as skipped and not as passed, since nothing was compared.
    if (std::getenv("TAZLO_GOLDEN_RECORD")) {
        // Binary mode keeps the line breaks as they are on every platform; the file is read the
        // same way below.
        std::ofstream(kGolden, std::ios::binary) << now;
        GTEST_SKIP() << "recorded " << kGolden;
    }
    std::ifstream in(kGolden, std::ios::binary);
    ASSERT_TRUE(in) << kGolden;
    std::stringstream recorded;
    recorded << in.rdbuf();
    // Compared form by form, so that a failure names the form.
    auto split = [](const std::string& text) {
        std::vector<std::string> parts;
        std::size_t at = 0;
        while (at < text.size()) {
            // A part ends before the line break that precedes the next heading, and the next one
            // starts after it. "== a\n1\n== b\n2\n" has that break at 6, giving "== a\n1" and
            // then, from 7, "== b\n2\n". The last part keeps its final line break on both sides of
            // the comparison.
            std::size_t next = text.find("\n== ", at + 1);
            if (next == std::string::npos) next = text.size();
            parts.push_back(text.substr(at, next - at));
            at = next + (next < text.size() ? 1 : 0);
        }
        return parts;
    };
    auto want = split(recorded.str());
    auto got = split(now);
    // Must stop the test when the counts differ, because the loop uses one index for both lists.
    // Inside the loop a mismatch does not stop it, so one run reports all forms that differ.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]);
}

}  // namespace
}  // namespace tazlo
