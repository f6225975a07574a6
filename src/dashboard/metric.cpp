// The steps of one metric query.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <map>
#include <variant>

#include <fmt/format.h>

#include "connection/commands/query.h"
#include "connection/protection/protection.h"
#include "dashboard/dashboard.h"
#include "db/sql/sql.h"
#include "db/query/query.h"

namespace tazlo::dashboard {
namespace {

// A text of blanks alone gives an empty string, which typed_literal relies on to turn blank
// numbers and dates into NULL.
std::string trim_blanks(std::string_view s) {
    const auto* ws = " \t\r\n\f\v";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(ws);
    return std::string(s.substr(b, e - b + 1));
}

// Two tests are needed. The character set keeps out forms strtod would take, such as "nan", "0x10"
// or leading blanks; strtod then refuses wrong arrangements such as "1-2", where it stops before
// the end.
bool is_number_text(const std::string& t) {
    if (t.empty()) return false;
    for (char c : t)
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e')) return false;
    errno = 0;
    char* end = nullptr;
    (void)std::strtod(t.c_str(), &end);
    // Only the form counts, not the size: "1e999" is read to its end and passes, leaving the range
    // to the server.
    return end == t.c_str() + t.size();
}

std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Errors without a server answer, such as a lost connection, match no state.
bool has_state(const db::conn::ClientError& e, std::string_view state) {
    return e.server && e.server->sqlstate == state;
}

// The query with its placeholders and the values sent for them. Only binds
// the text names get a parameter: an unused untyped one is an error.
struct Bound {
    std::string sql;
    // Entry i is the value of $i+1 in the text, so the order must not change once the placeholders
    // are written.
    std::vector<std::optional<std::string>> params;
    // Set when at least one text went out as a bare $n. Only then can binding again with typed
    // texts change anything.
    bool untyped_texts = false;
};

// Turns the named binds into numbered parameters. A number 5, a date and a text x, all named in
// the query, become (5), $1::date and $2: the number stays in the text and uses up no parameter.
Result<Bound> bind_all(const std::string& query, const std::vector<TypedBind>& binds, bool type_texts) {
    // Later binds of one name replace earlier ones; names compare as the
    // replacer compares them.
    std::map<std::string, const TypedBind*> by_name;
    // The map sorts by name, so this list keeps the order of first appearance, which sets the
    // parameter numbers.
    std::vector<std::string> order;
    for (const auto& b : binds) {
        std::string key = lower_ascii(b.name);
        while (!key.empty() && key.front() == ':') key.erase(0, 1);
        // A repeated name keeps its first place but takes the last value: a=1, b=2, A=3 gives the
        // order a, b, with a bound to 3.
        if (by_name.find(key) == by_name.end()) order.push_back(key);
        by_name[key] = &b;
    }
    Bound out;
    db::sql::BindMap texts;
    // Every bind is checked, named in the text or not.
    std::map<std::string, Placeholder> held;
    // Number 0 is never used in a query; only the error matters. A bad value is refused even when
    // a later bind of the same name replaces it.
    for (const auto& b : binds) {
        TAZLO_TRY(auto p, typed_literal(b, 0, type_texts));
        (void)p;
    }
    for (const auto& key : order) {
        const TypedBind& b = *by_name[key];
        // Replaces this one name with a marker. If the query comes back unchanged, the name does
        // not occur in it and gets no parameter.
        const db::sql::BindMap probe{{key, std::string("\x01")}};
        if (db::sql::replace_binds(query, probe) == query) continue;
        // Numbering from the values already held leaves no gaps when a bind is skipped or written
        // as a literal.
        TAZLO_TRY(auto p, typed_literal(b, out.params.size() + 1, type_texts));
        if (p.sent) {
            out.params.emplace_back(std::move(p.value));
            if (b.kind != "number" && b.kind != "date" && !type_texts) out.untyped_texts = true;
        }
        texts[key] = p.text;
    }
    out.sql = db::sql::replace_binds(query, texts);
    return out;
}

// Fractions of a millisecond are dropped, so 1.9999 s gives 1999. The steady clock is not moved by
// changes to the system time.
std::uint64_t ms_since(std::chrono::steady_clock::time_point start) {
    const auto d = std::chrono::steady_clock::now() - start;
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(d);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d - s);
    return static_cast<std::uint64_t>(s.count()) * 1000 + static_cast<std::uint64_t>(ns.count()) / 1000000;
}

// A database error kept whole, with the time it took, so that run_metric can look at its SQLSTATE
// to retry or to recognize the time limit. Outcomes of type Error are final instead.
struct Failure {
    db::conn::ClientError error;
    std::uint64_t ms = 0;
};

}  // namespace

std::uint64_t timeout_ms_of(std::uint64_t seconds) {
    // A statement_timeout of 0 would switch the server's limit off, so it must not get through.
    if (seconds == 0) seconds = 1;
    constexpr std::uint64_t kMax = 2147483647;
    // Compared before multiplying, so a huge value cannot overflow: 2147483 s gives 2147483000 ms,
    // and 2147484 s already gives the maximum.
    if (seconds > kMax / 1000) return kMax;
    return std::min<std::uint64_t>(seconds * 1000, kMax);
}

Result<Placeholder> typed_literal(const TypedBind& bind, std::size_t n, bool type_texts) {
    if (bind.kind == "number") {
        const std::string v = trim_blanks(bind.value);
        // The cast gives the null a type, so the server need not infer one from the surroundings.
        if (v.empty()) return Placeholder{"cast(null as numeric)", false, {}};
        // The number is written into the query text itself, so this check must come before the
        // placeholder is built.
        if (!is_number_text(v)) return fail(fmt::format(":{} must be a number, not {}.", bind.name, v));
        // Only digits, signs, points and E: safe to stay in the text.
        return Placeholder{"(" + v + ")", false, {}};
    }
    if (bind.kind == "date") {
        const std::string v = trim_blanks(bind.value);
        if (v.empty()) return Placeholder{"cast(null as date)", false, {}};
        // A blank or a T marks a time of day: "2026-01-02 10:00" as parameter 2 gives
        // $2::timestamp, "2026-01-02" gives $2::date. Trimming comes first, or a trailing blank
        // would count as a time.
        const bool stamp = v.find(' ') != std::string::npos || v.find('T') != std::string::npos;
        return Placeholder{fmt::format("${}::{}", n, stamp ? "timestamp" : "date"), true, v};
    }
    // Texts are not trimmed: an empty one is NULL, but one of blanks is sent as it is.
    if (bind.value.empty()) return Placeholder{"NULL", false, {}};
    return Placeholder{type_texts ? fmt::format("${}::text", n) : fmt::format("${}", n), true, bind.value};
}

std::string kind_of(std::string_view type_name) {
    // Tested before the base type is looked up, so these two are shown as text whatever base they
    // have.
    if (type_name == "oid" || type_name == "money") return "text";
    const auto base = db::sql::base_type(type_name);
    if (base == "NUMBER" || base == "INTEGER") return "number";
    if (base == "DATE" || base == "TIMESTAMP") return "date";
    return "text";
}

Result<MetricResult> run_metric(db::conn::DbConn& session, std::string_view sql, const std::vector<TypedBind>& binds,
                                std::uint64_t timeout_seconds, std::optional<std::uint64_t> cap, bool locked) {
    const auto statements = db::query::split_sql_statements(sql);
    if (statements.size() != 1) return fail(kNotOneQuery);
    const std::string query = db::query::trim(statements.front());
    // Comments are skipped only to find the first word; the query is run with them.
    const auto words = db::sql::leading_words(db::sql::strip_leading_comments(query), 1);
    // WITH can also lead into a statement that changes data; the read-only transaction is what
    // stops that one.
    if (words.empty() || (words.front() != "SELECT" && words.front() != "WITH")) return fail(kNotAQuery);

    const std::uint64_t limit_ms = timeout_ms_of(timeout_seconds);

    // One attempt: the transaction, the fetch, the rollback.
    auto attempt = [&](const Bound& bound) -> std::variant<MetricResult, Failure, Error> {
        // Checked before the transaction begins, so returning here leaves nothing to roll back.
        if (auto nul = db::conn::nul_refusal(bound.sql, bound.params)) return Error{db::conn::describe_error(*nul)};
        // SET LOCAL ends with the transaction, so the limit does not stay on a session that is
        // used again.
        auto begun = session.batch(fmt::format("begin transaction read only; set local statement_timeout = {}", limit_ms));
        if (!begun) return begun.error();
        // From here on the rollback below must run, unless the fetch's own exchange has already
        // done it.
        session.transaction_open = true;
        const auto start = std::chrono::steady_clock::now();

        std::optional<Failure> failed;
        MetricResult result;
        std::vector<unsigned> oids;
        // Names and type oids are gathered in step, so one index serves both when the kinds are
        // worked out.
        auto take = [&](db::conn::ResultSet&& set) {
            for (const auto& c : set.columns) {
                result.columns.push_back(c.name);
                oids.push_back(c.type_oid);
            }
            result.rows = std::move(set.rows);
        };
        if (cap) {
            // The cursor lets the server stop at the cap. Declaring it is a statement of its own
            // because parameters need the extended protocol, which takes one statement at a time.
            auto declared = session.query(fmt::format("declare {} no scroll cursor for {}", kCursorName, bound.sql),
                                          bound.params);
            if (!declared) {
                failed = Failure{declared.error(), ms_since(start)};
            } else {
                // The fetch and the rollback go as one exchange: one round trip less per call.
                // The server counts a fetch in 32 bits; a cap past that takes every row.
                const std::string count = *cap >= 2147483646u ? std::string("all") : std::to_string(*cap + 1);
                // If the fetch fails, the server skips the rollback in the same text, so the flag
                // stays set and the rollback below does the work.
                auto fetched = session.simple(fmt::format("fetch forward {} from {}; rollback", count, kCursorName));
                if (!fetched) {
                    failed = Failure{fetched.error(), ms_since(start)};
                } else {
                    session.transaction_open = false;
                    if (!fetched->sets.empty()) take(std::move(fetched->sets.front()));
                }
            }
        } else {
            // With no cap the query runs directly and its whole result is held in memory.
            auto ran = session.query(bound.sql, bound.params);
            if (!ran) failed = Failure{ran.error(), ms_since(start)};
            else take(std::move(ran).value());
        }
        if (!failed) {
            // Taken before the type names are looked up, so that lookup is not counted in the
            // query's time.
            result.elapsed_ms = ms_since(start);
            // The fetch's own row description names the types: no second prepare.
            const auto names = db::query::type_names_of(session, oids);
            for (std::size_t i = 0; i < result.columns.size(); ++i)
                result.kinds.push_back(names.size() == oids.size() ? kind_of(names[i]) : "text");
            // The extra row only proves there was more; it is cut off again before the result
            // leaves.
            if (cap && result.rows.size() > *cap) {
                result.truncated = true;
                result.rows.resize(*cap);
            }
        }
        Status rolled_back;
        // Also needed after a failure: a second attempt could not begin while the failed
        // transaction is still open.
        if (session.transaction_open) {
            rolled_back = session.batch("rollback");
            session.transaction_open = false;
        }
        // The query's own error goes before one from the rollback, as it tells the user more.
        if (failed) return *failed;
        if (!rolled_back) return rolled_back.error();
        return result;
    };

    // The check parses the text as bound, with its parameters left for the
    // server to type exactly as the run leaves them.
    auto checked = [&](const Bound& bound) -> Status {
        return locked ? connection::protection::refuse_escapes(session, bound.sql) : Status{};
    };
    // Texts go untyped first, so the server takes their type from the context: an integer column
    // compares with $1, but not with $1::text.
    TAZLO_TRY(auto bound, bind_all(query, binds, false));
    if (auto ok = checked(bound); !ok) {
        // Untyped texts the server cannot type fail the check as they would
        // fail the run: the typed form is the one that runs, so check that.
        if (!bound.untyped_texts) return std::move(ok).error();
        TAZLO_TRY(auto typed, bind_all(query, binds, true));
        TAZLO_CHECK(checked(typed));
        // The typed form has no untyped texts left, so the retry after the run cannot happen a
        // second time.
        bound = std::move(typed);
    }
    auto outcome = attempt(bound);
    // Untyped texts the server cannot type (`:r is null`): once more, typed.
    if (auto* f = std::get_if<Failure>(&outcome);
        f && bound.untyped_texts && (has_state(f->error, "42P08") || has_state(f->error, "42P18"))) {
        TAZLO_TRY(auto typed, bind_all(query, binds, true));
        // The typed text differs from the one already checked, so it needs its own check before it
        // runs.
        TAZLO_CHECK(checked(typed));
        outcome = attempt(typed);
    }
    if (auto* e = std::get_if<Error>(&outcome)) return std::move(*e);
    if (auto* f = std::get_if<Failure>(&outcome)) {
        const std::string text = db::conn::describe_error(f->error);
        // Our own limit, not a cancel from elsewhere: the same SQLSTATE with
        // the limit reached on this call's clock.
        if (has_state(f->error, "57014") && f->ms + 1 >= limit_ms)
            return fail(fmt::format("Stopped after the time limit of {} s (Preferences \u203a Data \u203a Dashboards).\n{}",
                                    timeout_seconds, text));
        return fail(text);
    }
    return std::get<MetricResult>(std::move(outcome));
}

Result<MetricResult> dashboard_query(const connection::model::Connection& profile, std::string_view sql,
                                     const std::vector<TypedBind>& binds, std::uint64_t timeout_seconds,
                                     std::optional<std::uint64_t> max_rows, bool locked) {
    std::optional<std::uint64_t> cap = kDefaultCap;
    // A cap other than 0 is passed on as given, with no upper bound here.
    if (max_rows) cap = *max_rows == 0 ? std::nullopt : max_rows;
    const bool pooled = !db::pool::changes_session(sql);
    return db::pool::with_pooled(profile, pooled, [&](db::conn::DbConn& session) -> Result<MetricResult> {
        return run_metric(session, sql, binds, timeout_seconds, cap, locked);
    });
}

std::string user_name() {
    for (const char* name : {"USERNAME", "USER"}) {
        const char* v = std::getenv(name);
        // A variable that is set but empty counts as missing, so an empty USERNAME still lets USER
        // answer.
        if (v && *v) return v;
    }
    return {};
}

}  // namespace tazlo::dashboard
