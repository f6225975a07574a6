/*
 * Judges SQL text by its words, without parsing it. Both checks first cut the text to its first
 * token; check_query then picks the kind from the first keyword, while check_explained takes any
 * statement. Both pass the whole remaining text to refused_function, which compares every word
 * with the two name lists below. The result holds either a statement with its own copy of the
 * text, or a refusal to show the client.
 */
#include "mcp/read_only.h"

#include <array>
#include <fmt/format.h>

namespace tazlo::mcp::read_only {

namespace {

// Vertical tab is not in the set: a query that starts with one has an empty first word and is
// refused.
bool server_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Bytes from 0x80 up belong to a word, so a name with non-ASCII letters stays whole and its ASCII
// part is not taken for a listed name.
bool word_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c >= 0x80;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Functions whose effect a rolled-back read-only transaction does not undo:
// signals to server processes, locks held by the session, files of the
// server, other connections, settings, statistics, replication and WAL,
// and SQL run from a text (which would hide the others).
constexpr std::array kExact{
    "pg_terminate_backend", "pg_cancel_backend", "pg_reload_conf", "pg_rotate_logfile",
    "pg_log_backend_memory_contexts", "pg_promote", "pg_switch_wal", "pg_create_restore_point",
    "pg_start_backup", "pg_stop_backup", "pg_backup_start", "pg_backup_stop", "pg_notify",
    "set_config", "lo_import", "lo_export", "pg_read_file", "pg_read_binary_file", "pg_stat_file",
    "pg_import_system_collations", "pg_drop_replication_slot", "pg_replication_slot_advance",
    "pg_logical_emit_message", "pg_wal_replay_pause", "pg_wal_replay_resume", "pg_current_logfile",
    "pg_stat_statements_reset", "pg_prewarm", "query_to_xml", "query_to_xmlschema",
    "query_to_xml_and_xmlschema", "cursor_to_xml", "cursor_to_xmlschema",
};
// A prefix refuses whatever starts with it: "dblink" covers dblink_exec, and "lo_" also refuses a
// column called lo_total.
constexpr std::array kPrefixes{
    "pg_advisory_", "pg_try_advisory_", "dblink", "pg_stat_reset", "pg_ls_", "pg_file_",
    "pg_create_physical_replication_slot", "pg_create_logical_replication_slot", "pg_copy_",
    "pg_logical_slot_", "pg_replication_origin_", "pg_wal_", "lo_",
};

// Expects the word in lower case, as both lists are.
bool banned(const std::string& word) {
    for (const char* n : kExact)
        if (word == n) return true;
    for (const char* p : kPrefixes)
        if (word.rfind(p, 0) == 0) return true;
    return false;
}

std::string_view trim_server_space(std::string_view s) {
    while (!s.empty() && server_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && server_space(s.back())) s.remove_suffix(1);
    return s;
}

// Outer space goes first so that the semicolons stand last: " select 1;; " becomes "select 1".
// Comments are skipped only at the front.
std::string_view cut(std::string_view sql) {
    sql = trim_server_space(sql);
    while (!sql.empty() && sql.back() == ';') sql.remove_suffix(1);
    return skip_leading(sql);
}

std::string first_word(std::string_view s) {
    std::string w;
    for (char c : s) {
        if (!word_byte(static_cast<unsigned char>(c))) break;
        w += lower(c);
    }
    return w;
}

}  // namespace

std::string_view skip_leading(std::string_view s) {
    // Loops because spaces and comments can follow one another in any order.
    for (;;) {
        if (!s.empty() && server_space(s.front())) {
            s.remove_prefix(1);
        } else if (s.substr(0, 2) == "--") {
            std::size_t end = s.find_first_of("\n\r");
            s = end == std::string_view::npos ? std::string_view{} : s.substr(end + 1);
        } else if (s.substr(0, 2) == "/*") {
            std::size_t depth = 0, i = 0;
            do {
                if (s.substr(i, 2) == "/*") { ++depth; i += 2; }
                else if (s.substr(i, 2) == "*/") { --depth; i += 2; }
                else ++i;
            } while (depth > 0 && i < s.size());
            s = depth > 0 ? std::string_view{} : s.substr(i);
        } else {
            return s;
        }
    }
}

std::optional<std::string> refused_function(std::string_view sql) {
    for (std::size_t i = 0; i < sql.size();) {
        unsigned char c = static_cast<unsigned char>(sql[i]);
        // Only a U that starts a word counts: in menu&"x" the byte before the u belongs to the
        // same word.
        if ((c == 'u' || c == 'U') && i + 2 < sql.size() && sql[i + 1] == '&' &&
            (sql[i + 2] == '"' || sql[i + 2] == '\'') && (i == 0 || !word_byte(static_cast<unsigned char>(sql[i - 1]))))
            return std::string(
                "Names and texts written with Unicode escapes (U&\"...\", U&'...') are refused here: they could "
                "hide a function this server does not let a client call.");
        if (!word_byte(c)) { ++i; continue; }
        std::size_t j = i;
        std::string w;
        while (j < sql.size() && word_byte(static_cast<unsigned char>(sql[j]))) w += lower(sql[j++]);
        // Whole words are compared, so my_pg_notify passes, while pg_catalog.pg_notify splits at
        // the dot and its second word is refused. Case is folded even inside quotes.
        if (banned(w))
            return fmt::format(
                "The function {} is refused here: its effect would outlast the read-only transaction (server "
                "processes, locks, files, settings or other connections).",
                w);
        i = j;
    }
    return std::nullopt;
}

Checked check_query(std::string_view sql) {
    std::string_view s = cut(sql);
    // A query may stand in parentheses.
    std::string_view probe = s;
    while (!probe.empty() && probe.front() == '(') probe = skip_leading(probe.substr(1));
    // The probe only finds the keyword; the statement keeps its parentheses. "((select 1))" is
    // probed as "select 1))" and returned whole.
    std::string w = first_word(probe);
    // Equal sizes mean no parenthesis was taken off. SHOW and EXPLAIN cannot stand in parentheses,
    // so "(show all)" is refused.
    bool bare = probe.size() == s.size();
    Kind kind;
    if (w == "select" || w == "with" || w == "values" || w == "table") kind = Kind::Query;
    else if (bare && w == "show") kind = Kind::Show;
    else if (bare && w == "explain") kind = Kind::Explain;
    else
        return {std::nullopt,
                "Only one read-only query is run here: a statement that starts with SELECT, WITH, VALUES, TABLE, "
                "SHOW or EXPLAIN."};
    if (auto r = refused_function(s)) return {std::nullopt, *r};
    return {Statement{kind, std::string(s)}, {}};
}

Checked check_explained(std::string_view sql) {
    std::string_view s = cut(sql);
    // Comments or semicolons alone leave nothing after the cut and count as missing sql.
    if (s.empty()) return {std::nullopt, "explain_query needs sql."};
    if (auto r = refused_function(s)) return {std::nullopt, *r};
    return {Statement{Kind::Explain, "explain " + std::string(s)}, {}};
}

}  // namespace tazlo::mcp::read_only
