#include <gtest/gtest.h>

#include "db/sql/sql.h"

namespace tazlo::db::sql {
namespace {

using E = TransactionEffect;

TEST(SqlClassify, TransactionEffect) {
    struct Case {
        const char* text;
        E want;
    };
    const Case cases[] = {
        {"BEGIN ISOLATION LEVEL SERIALIZABLE", E::Begin},
        {"start transaction", E::Begin},
        {"begin; select 1", E::Begin},
        {"COMMIT", E::End},
        {"end", E::End},
        {"abort", E::End},
        {"COMMIT AND CHAIN", E::EndAndChain},
        {"rollback and chain", E::EndAndChain},
        {"COMMIT AND NO CHAIN", E::End},
        {"commit -- and chain", E::End},
        {"COMMIT PREPARED 'x'", E::OutsideTransaction},
        {"ROLLBACK PREPARED 'x'", E::OutsideTransaction},
        {"ROLLBACK TO SAVEPOINT a", E::Savepoint},
        {"rollback work to a", E::Savepoint},
        {"rollback transaction to savepoint a", E::Savepoint},
        {"rollback work", E::End},
        {"SAVEPOINT a", E::Savepoint},
        {"RELEASE a", E::Savepoint},
        {"PREPARE TRANSACTION 'x'", E::End},
        {"prepare q as select 1", E::Other},
        {"vacuum analyze t", E::OutsideTransaction},
        {"CREATE INDEX CONCURRENTLY i ON t(a)", E::OutsideTransaction},
        {"create unique index concurrently i on t(a)", E::OutsideTransaction},
        {"CREATE INDEX i ON t(a)", E::Other},
        {"create database d", E::OutsideTransaction},
        {"create tablespace s location '/x'", E::OutsideTransaction},
        {"drop index concurrently i", E::OutsideTransaction},
        {"drop database d", E::OutsideTransaction},
        {"drop table t", E::Other},
        {"alter system set work_mem = '1MB'", E::OutsideTransaction},
        {"alter database d set tablespace s", E::OutsideTransaction},
        {"alter database d rename to e", E::Other},
        {"alter table t add column tablespace int", E::Other},
        {"reindex database d", E::OutsideTransaction},
        {"reindex table concurrently t", E::OutsideTransaction},
        {"reindex table t", E::Other},
        {"EXPLAIN ANALYZE SELECT 1", E::Other},
        {"explain (analyse) select 1", E::Other},
        {"EXPLAIN SELECT 1", E::ReadOnly},
        {"show search_path", E::ReadOnly},
        {"SELECT nextval('s')", E::Other},
        {"select setval('s', 1)", E::Other},
        {"SELECT * FROM t FOR SHARE", E::Other},
        {"select * from t for key share", E::Other},
        {"select * from t for update", E::Other},
        {"select 1 into x", E::Other},
        {"/* lead */ SELECT 1;", E::ReadOnly},
        {"-- lead\nselect 'insert', \"delete\" from t", E::ReadOnly},
        {"with d as (delete from t returning *) select * from d", E::Other},
        {"with a as (select 1) select * from a", E::ReadOnly},
        {"table t", E::ReadOnly},
        {"values (1)", E::ReadOnly},
        {"(select 1)", E::ReadOnly},
        {"insert into t values (1)", E::Other},
        {"set search_path = x", E::Other},
        {"", E::Other},
        {"  -- only a comment", E::Other},
        {"/* unterminated begin", E::Other},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(to_string(transaction_effect(c.text)), to_string(c.want)) << c.text;
    }
    EXPECT_EQ(static_cast<int>(E::Begin), 0);
    EXPECT_EQ(static_cast<int>(E::Other), 6);
}

TEST(SqlClassify, ReadOnlyWords) {
    using Words = std::vector<std::string>;
    struct Case {
        Words words;
        bool want;
    };
    const Case cases[] = {
        {{}, true},
        {{"SELECT", "A", "FROM", "T"}, true},
        {{"SELECT", "SHARE"}, true},
        {{"FOR", "SHARE"}, false},
        {{"FOR", "KEY", "SHARE"}, false},
        {{"SELECT", "MERGE"}, false},
        {{"SELECT", "INTO"}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_read_only_query(c.words), c.want);
}

TEST(SqlClassify, Pageable) {
    struct Case {
        const char* text;
        bool want;
    };
    const Case cases[] = {
        {"select * from t", true},
        {"SELECT a INTO b FROM t", false},
        {"select 'into' from t", true},
        {"with d as (delete from t returning *) select * from d", false},
        {"with a as (select 1) select * from a", true},
        {"with m as (select 1) merge into t using m on true when matched then do nothing", false},
        {"TABLE t", true},
        {"VALUES (1)", true},
        {"(select 1)", true},
        {"/* c */ -- d\n select 1", true},
        {"SHOW all", false},
        {"explain select 1", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_pageable_query(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace tazlo::db::sql
