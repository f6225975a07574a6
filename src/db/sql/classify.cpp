/*
 * Sorts SQL statements by their effect on a transaction and by whether they can be paged, from
 * their words alone; nothing is parsed. transaction_effect decides on up to four leading words,
 * and the branches that need more fetch the words of the whole text, where quoted text and
 * comments do not count. Those go on to ending_effect, holds or is_read_only_query. Keywords are
 * compared in upper case, so word lists must come from the scanners, which upper-case ASCII
 * letters.
 */
#include <algorithm>

#include "db/sql/sql.h"

namespace tazlo::db::sql {

namespace {

using Words = std::vector<std::string>;

bool holds(const Words& words, std::string_view w) {
    return std::find(words.begin(), words.end(), w) != words.end();
}

// CHAIN counts only right after AND, and AND NO CHAIN settles the answer at once. COMMIT AND CHAIN
// gives EndAndChain; COMMIT AND NO CHAIN and a bare COMMIT give End. Writing the bound as i + 1 <
// size keeps an empty list from wrapping below zero.
TransactionEffect ending_effect(const Words& all) {
    bool chain = false;
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
        if (all[i] != "AND") continue;
        if (all[i + 1] == "CHAIN") chain = true;
        if (i + 2 < all.size() && all[i + 1] == "NO" && all[i + 2] == "CHAIN") return TransactionEffect::End;
    }
    return chain ? TransactionEffect::EndAndChain : TransactionEffect::End;
}

}  // namespace

const char* to_string(TransactionEffect effect) {
    switch (effect) {
    case TransactionEffect::Begin: return "Begin";
    case TransactionEffect::End: return "End";
    case TransactionEffect::EndAndChain: return "EndAndChain";
    case TransactionEffect::Savepoint: return "Savepoint";
    case TransactionEffect::OutsideTransaction: return "OutsideTransaction";
    case TransactionEffect::ReadOnly: return "ReadOnly";
    case TransactionEffect::Other: return "Other";
    }
    return "Other";
}

bool is_transaction_control(TransactionEffect effect) {
    return effect == TransactionEffect::Begin || effect == TransactionEffect::End ||
           effect == TransactionEffect::EndAndChain || effect == TransactionEffect::Savepoint;
}

bool is_read_only_query(const Words& words) {
    // UPDATE also catches FOR UPDATE and FOR NO KEY UPDATE, so only the SHARE locks need the
    // look-back below. A match anywhere counts: an unquoted column called update makes the query
    // count as writing.
    static constexpr std::string_view kWriting[] = {"INTO", "MERGE", "INSERT", "UPDATE", "DELETE", "SETVAL",
                                                    "NEXTVAL"};
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        for (auto bad : kWriting)
            if (w == bad) return false;
        if (w == "SHARE" && i > 0 && (words[i - 1] == "FOR" || words[i - 1] == "KEY")) return false;
    }
    return true;
}

TransactionEffect transaction_effect(std::string_view statement) {
    using E = TransactionEffect;
    // Four words are needed for CREATE UNIQUE INDEX CONCURRENTLY, whose deciding word is the
    // fourth. The views taken below point into this list, so it must outlive them.
    const Words lead = leading_words(strip_leading_comments(statement), 4);
    if (lead.empty()) return E::Other;
    // The words of the whole text are only needed by some rows; they are
    // read once, when first asked for.
    std::optional<Words> all_words;
    auto all = [&]() -> const Words& {
        if (!all_words) all_words = words_outside_literals(statement);
        return *all_words;
    };
    // A missing word reads as an empty view, which equals no keyword, so short statements need no
    // size checks below.
    auto word = [&](std::size_t k) -> std::string_view { return k < lead.size() ? lead[k] : std::string_view(); };
    const std::string_view first = lead[0], second = word(1), third = word(2), fourth = word(3);

    if (first == "BEGIN" || first == "START") return E::Begin;
    if (first == "COMMIT" || first == "END") {
        if (second == "PREPARED") return E::OutsideTransaction;
        return ending_effect(all());
    }
    if (first == "ABORT") return ending_effect(all());
    if (first == "ROLLBACK") {
        if (second == "PREPARED") return E::OutsideTransaction;
        // ROLLBACK TO leaves the transaction open, so it must be told apart before ending_effect
        // would report an end.
        if (second == "TO" || ((second == "WORK" || second == "TRANSACTION") && third == "TO")) return E::Savepoint;
        return ending_effect(all());
    }
    if (first == "SAVEPOINT" || first == "RELEASE") return E::Savepoint;
    // PREPARE TRANSACTION takes the current transaction away from the session; a plain PREPARE
    // only names a statement.
    if (first == "PREPARE") return second == "TRANSACTION" ? E::End : E::Other;
    if (first == "VACUUM") return E::OutsideTransaction;
    if (first == "CREATE") {
        if (second == "DATABASE" || second == "TABLESPACE" || (second == "INDEX" && third == "CONCURRENTLY") ||
            (second == "UNIQUE" && fourth == "CONCURRENTLY"))
            return E::OutsideTransaction;
        return E::Other;
    }
    if (first == "DROP") {
        if (second == "DATABASE" || second == "TABLESPACE" || (second == "INDEX" && third == "CONCURRENTLY"))
            return E::OutsideTransaction;
        return E::Other;
    }
    if (first == "ALTER") {
        if (second == "SYSTEM" || (second == "DATABASE" && holds(all(), "TABLESPACE"))) return E::OutsideTransaction;
        return E::Other;
    }
    if (first == "REINDEX") {
        if (second == "SYSTEM" || second == "DATABASE" || holds(all(), "CONCURRENTLY")) return E::OutsideTransaction;
        return E::Other;
    }
    // EXPLAIN with ANALYZE really runs the statement, which may write; without it the statement is
    // only planned.
    if (first == "EXPLAIN") return holds(all(), "ANALYZE") || holds(all(), "ANALYSE") ? E::Other : E::ReadOnly;
    if (first == "SHOW") return E::ReadOnly;
    if (first == "SELECT" || first == "WITH" || first == "TABLE" || first == "VALUES")
        return is_read_only_query(all()) ? E::ReadOnly : E::Other;
    return E::Other;
}

bool is_pageable_query(std::string_view statement) {
    const Words lead = leading_words(strip_leading_comments(statement), 1);
    if (lead.empty()) return false;
    const std::string& first = lead[0];
    // SELECT INTO creates a table, so it cannot stand as a subquery inside a paging query.
    if (first == "SELECT") return !holds(words_outside_literals(statement), "INTO");
    if (first == "WITH") {
        // PostgreSQL accepts data-modifying WITH parts only at the top level of a statement, so
        // wrapping one would fail.
        for (const auto& w : words_outside_literals(statement))
            if (w == "MERGE" || w == "INSERT" || w == "UPDATE" || w == "DELETE") return false;
        return true;
    }
    return first == "TABLE" || first == "VALUES";
}

}  // namespace tazlo::db::sql
