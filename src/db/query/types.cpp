/*
 * Translates type oids into type names, first from a fixed table and then, for the rest, with one
 * query of the server's catalog. Each oid has its answer at the same position, and a name that
 * cannot be found stays "text", so callers get no error from here.
 */
#include <map>
#include <mutex>
#include <set>

#include "db/query/query.h"

namespace tazlo::db::query {

namespace {

// Built-in types keep their oids across servers and versions.
const std::map<unsigned, const char*>& builtin() {
    // Built once, at the first call. A leading underscore is the catalog's way of naming an array
    // type, so _int4 is an array of int4.
    static const std::map<unsigned, const char*> types = {
        {16, "bool"},         {17, "bytea"},        {18, "char"},      {19, "name"},       {20, "int8"},
        {21, "int2"},         {23, "int4"},         {24, "regproc"},   {25, "text"},       {26, "oid"},
        {114, "json"},        {142, "xml"},         {650, "cidr"},     {700, "float4"},    {701, "float8"},
        {705, "unknown"},     {790, "money"},       {829, "macaddr"},  {869, "inet"},      {1000, "_bool"},
        {1001, "_bytea"},     {1005, "_int2"},      {1007, "_int4"},   {1009, "_text"},    {1015, "_varchar"},
        {1016, "_int8"},      {1021, "_float4"},    {1022, "_float8"}, {1042, "bpchar"},   {1043, "varchar"},
        {1082, "date"},       {1083, "time"},       {1114, "timestamp"}, {1115, "_timestamp"}, {1182, "_date"},
        {1184, "timestamptz"}, {1185, "_timestamptz"}, {1186, "interval"}, {1231, "_numeric"}, {1266, "timetz"},
        {1560, "bit"},        {1562, "varbit"},     {1700, "numeric"}, {2205, "regclass"}, {2206, "regtype"},
        {2249, "record"},     {2278, "void"},       {2950, "uuid"},    {2951, "_uuid"},    {3614, "tsvector"},
        {3802, "jsonb"},      {3807, "_jsonb"},     {199, "_json"},    {1270, "_timetz"},  {1183, "_time"},
        {1187, "_interval"},  {3904, "int4range"},  {3926, "int8range"}, {3912, "daterange"}, {3910, "tstzrange"},
    };
    return types;
}

}  // namespace

std::vector<std::string> type_names_of(db::conn::DbConn& conn, const std::vector<unsigned>& oids) {
    std::vector<std::string> out(oids.size(), "text");
    // A set, so an oid used by several columns is asked for once.
    std::set<unsigned> unknown;
    for (std::size_t i = 0; i < oids.size(); ++i) {
        auto it = builtin().find(oids[i]);
        if (it != builtin().end()) out[i] = it->second;
        else unknown.insert(oids[i]);
    }
    // With built-in types alone no query is sent.
    if (unknown.empty()) return out;
    // Builds an array literal for the one parameter: 16400 and 16385 become "{16385,16400}", in
    // the order of the set.
    std::string list = "{";
    for (unsigned o : unknown) {
        if (list.size() > 1) list += ',';
        list += std::to_string(o);
    }
    list += "}";
    // Extended protocol, one statement; in a failed transaction it fails
    // and the types stay "text".
    auto names = conn.query("select oid::int8, typname from pg_catalog.pg_type where oid = any($1::oid[])", {list});
    if (!names) return out;
    std::map<unsigned, std::string> by_oid;
    for (const auto& row : names->rows) {
        if (row.size() != 2 || !row[0] || !row[1]) continue;
        // A value that is not a number makes stoul throw; that row is passed over and the others
        // still count.
        try {
            by_oid[static_cast<unsigned>(std::stoul(*row[0]))] = *row[1];
        } catch (...) {
        }
    }
    // Goes over the positions again, so repeated oids all receive the name. Built-in ones were not
    // asked for and keep theirs.
    for (std::size_t i = 0; i < oids.size(); ++i)
        if (auto it = by_oid.find(oids[i]); it != by_oid.end()) out[i] = it->second;
    return out;
}

}  // namespace tazlo::db::query
