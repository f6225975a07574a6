// Fixed candidate lists: keywords, system views, built-in snippets and SQL*Plus commands.

export const KEYWORD_CANDIDATES: readonly string[] = [
  "SELECT", "FROM", "WHERE", "JOIN", "INNER JOIN", "LEFT JOIN", "RIGHT JOIN", "FULL JOIN", "CROSS JOIN", "LATERAL", "ON", "USING",
  "GROUP BY", "ORDER BY", "HAVING", "LIMIT", "OFFSET", "FETCH FIRST", "INSERT", "UPDATE", "DELETE", "MERGE", "INTO", "VALUES", "SET",
  "RETURNING", "ON CONFLICT", "DO NOTHING", "DO UPDATE SET", "CREATE", "ALTER", "DROP", "TRUNCATE", "IF EXISTS", "IF NOT EXISTS",
  "AND", "OR", "NOT", "NULL", "IS NULL", "IS NOT NULL", "IS DISTINCT FROM", "IS NOT DISTINCT FROM", "LIKE", "ILIKE", "SIMILAR TO",
  "IN", "BETWEEN", "EXISTS", "ANY", "ALL", "UNION", "UNION ALL", "INTERSECT", "EXCEPT", "DISTINCT", "DISTINCT ON", "CASE", "WHEN",
  "THEN", "ELSE", "END", "WITH", "WITH RECURSIVE", "AS", "FILTER", "OVER", "PARTITION BY", "WITHIN GROUP", "NULLS FIRST",
  "NULLS LAST", "FOR UPDATE", "SKIP LOCKED", "EXPLAIN", "EXPLAIN ANALYZE", "VACUUM", "ANALYZE", "BEGIN", "COMMIT", "ROLLBACK",
  "CALL", "DO",
];

export const SYSTEM_VIEWS: readonly [string, string][] = [
  ["pg_stat_activity", "Sessions and what each one is running"],
  ["pg_locks", "Locks held and awaited"],
  ["pg_stat_user_tables", "Scans, rows changed, vacuum and analyze times per table"],
  ["pg_stat_user_indexes", "Scans per index"],
  ["pg_statio_user_tables", "Blocks read from disk and found in the cache per table"],
  ["pg_stat_statements", "Statistics of every statement run (extension pg_stat_statements)"],
  ["pg_stat_database", "Transactions, blocks and conflicts per database"],
  ["pg_stat_replication", "Replication connections"],
  ["pg_stat_progress_vacuum", "Progress of running VACUUMs"],
  ["pg_tables", "Tables"],
  ["pg_views", "Views with their definitions"],
  ["pg_matviews", "Materialized views"],
  ["pg_indexes", "Indexes with their definitions"],
  ["pg_sequences", "Sequences"],
  ["pg_roles", "Roles"],
  ["pg_settings", "Settings of the server and this session"],
  ["pg_extension", "Installed extensions"],
  ["pg_available_extensions", "Extensions that can be installed"],
  ["pg_class", "Tables, indexes, sequences, views…"],
  ["pg_attribute", "Table columns"],
  ["pg_namespace", "Schemas"],
  ["pg_proc", "Functions and procedures"],
  ["pg_type", "Data types"],
  ["pg_constraint", "Constraints"],
  ["pg_index", "Index details"],
  ["pg_trigger", "Triggers"],
  ["pg_depend", "Dependencies between objects"],
  ["pg_description", "Comments"],
  ["pg_database", "Databases"],
  ["pg_tablespace", "Tablespaces"],
  ["information_schema.tables", "Tables (SQL standard)"],
  ["information_schema.columns", "Columns (SQL standard)"],
  ["information_schema.routines", "Functions and procedures (SQL standard)"],
  ["information_schema.views", "Views (SQL standard)"],
];

export interface Snippet {
  prefix: string;
  name: string;
  body: string;
}

export const BUILTIN_SNIPPETS: readonly Snippet[] = [
  { prefix: "sel", name: "SELECT statement", body: "SELECT ${cursor}\nFROM ${table}\nWHERE ;" },
  { prefix: "ins", name: "INSERT statement", body: "INSERT INTO ${table} (${columns})\nVALUES (${values});" },
  { prefix: "upd", name: "UPDATE statement", body: "UPDATE ${table}\nSET ${column} = ${value}\nWHERE ${condition};" },
  { prefix: "beg", name: "Anonymous block (DO)", body: "DO $$\nBEGIN\n  ${cursor}\nEND\n$$;" },
  { prefix: "dec", name: "Anonymous block with DECLARE", body: "DO $$\nDECLARE\n  ${name} ${type};\nBEGIN\n  ${cursor}\nEND\n$$;" },
  { prefix: "exc", name: "Exception handler", body: "EXCEPTION\n  WHEN OTHERS THEN\n    RAISE NOTICE '%', SQLERRM;${cursor}" },
  {
    prefix: "fn",
    name: "PL/pgSQL function",
    body: "CREATE OR REPLACE FUNCTION ${name}(${parameters})\nRETURNS ${type}\nLANGUAGE plpgsql\nAS $$\nBEGIN\n  ${cursor}\nEND;\n$$;",
  },
  { prefix: "insr", name: "INSERT ... RETURNING (the rows inserted)", body: "INSERT INTO ${table} (${columns})\nVALUES (${values})\nRETURNING *;" },
  {
    prefix: "ups",
    name: "Upsert: INSERT ... ON CONFLICT DO UPDATE",
    body: "INSERT INTO ${table} (${key}, ${column})\nVALUES (${values})\nON CONFLICT (${key}) DO UPDATE\nSET ${column} = EXCLUDED.${column};",
  },
  { prefix: "delr", name: "DELETE ... RETURNING (the rows deleted)", body: "DELETE FROM ${table}\nWHERE ${condition}\nRETURNING *;" },
  {
    prefix: "wcte",
    name: "Writable CTE: move rows in one statement",
    body: "WITH moved AS (\n  DELETE FROM ${table}\n  WHERE ${condition}\n  RETURNING *\n)\nINSERT INTO ${target}\nSELECT * FROM moved;",
  },
  { prefix: "don", name: "SELECT DISTINCT ON (the first row of each group)", body: "SELECT DISTINCT ON (${key}) *\nFROM ${table}\nORDER BY ${key}, ${order};" },
  { prefix: "like", name: "CREATE TABLE ... (LIKE ... INCLUDING ALL)", body: "CREATE TABLE ${name} (LIKE ${table} INCLUDING ALL);" },
  { prefix: "inh", name: "CREATE TABLE ... INHERITS", body: "CREATE TABLE ${name} (\n  ${cursor}\n) INHERITS (${table});" },
  { prefix: "pidx", name: "Partial index (WHERE)", body: "CREATE INDEX ${name} ON ${table} (${column})\nWHERE ${condition};" },
  {
    prefix: "excl",
    name: "EXCLUDE constraint (no overlapping ranges)",
    body: "ALTER TABLE ${table}\n  ADD CONSTRAINT ${name}\n  EXCLUDE USING gist (${key} WITH =, ${range} WITH &&);",
  },
  { prefix: "ddlt", name: "Try DDL, then undo it (transactional DDL)", body: "BEGIN;\n${cursor}\nROLLBACK;" },
  { prefix: "lis", name: "LISTEN to a channel", body: "LISTEN ${channel};" },
  { prefix: "ntf", name: "NOTIFY a channel", body: "NOTIFY ${channel}, '${payload}';" },
  { prefix: "hdr", name: "File header comment", body: "-- Author : ${user}\n-- Created: ${date}\n-- Purpose: ${cursor}" },
];

/** label, inserted text, description */
export const SQLPLUS_COMMANDS: readonly [string, string, string][] = [
  ["SET SERVEROUTPUT ON", "SET SERVEROUTPUT ON", "show notices (RAISE NOTICE)"],
  ["SET DEFINE OFF", "SET DEFINE OFF", "no substitution variables"],
  ["SET ECHO ON", "SET ECHO ON", "echo statements"],
  ["SET TIMING ON", "SET TIMING ON", "show elapsed time"],
  ["SET FEEDBACK OFF", "SET FEEDBACK OFF", "no row counts"],
  ["PROMPT", "PROMPT ", "write a line"],
  ["SPOOL", "SPOOL ", "write output to a file"],
  ["SPOOL OFF", "SPOOL OFF", "stop spooling"],
  ["DEFINE", "DEFINE ", "substitution variable"],
  ["UNDEFINE", "UNDEFINE ", "remove a substitution variable"],
  ["ACCEPT", "ACCEPT ", "ask for a value"],
  ["VARIABLE", "VARIABLE ", "bind variable"],
  ["PRINT", "PRINT ", "print bind variables"],
  ["EXEC", "EXEC ", "call a procedure (CALL)"],
  ["DESCRIBE", "DESCRIBE ", "columns / parameters of an object"],
  ["COLUMN", "COLUMN ", "column heading"],
  ["SHOW ERRORS", "SHOW ERRORS", "compiler errors"],
  ["WHENEVER SQLERROR EXIT", "WHENEVER SQLERROR EXIT", "stop on errors"],
  ["START", "START ", "run a script"],
  ["EXIT", "EXIT", "end the script"],
];

export const SOURCE_IDS = [
  "keywords", "builtins", "tables", "views", "materializedViews", "columns", "synonyms", "sequences", "packages", "procedures", "functions",
  "snippets", "schemas", "types", "triggers", "locals", "parameters", "records", "cursors", "bindVariables", "sqlplus",
] as const;
export type SourceId = (typeof SOURCE_IDS)[number];

export const SOURCES_OFF_BY_DEFAULT: ReadonlySet<string> = new Set(["keywords", "snippets"]);

export const KIND_SOURCE: Record<string, SourceId> = {
  TABLE: "tables",
  "FOREIGN TABLE": "tables",
  VIEW: "views",
  "MATERIALIZED VIEW": "materializedViews",
  SYNONYM: "synonyms",
  SEQUENCE: "sequences",
  PACKAGE: "packages",
  PROCEDURE: "procedures",
  FUNCTION: "functions",
  TYPE: "types",
  TRIGGER: "triggers",
};

export const RANK_SCHEMA_FIRST: readonly string[] = [
  "columns", "tables", "views", "materializedViews", "synonyms", "sequences", "packages", "procedures", "functions", "types", "triggers", "snippets", "builtins", "keywords",
];
export const RANK_BUILTINS_FIRST: readonly string[] = [
  "keywords", "builtins", "snippets", "tables", "views", "materializedViews", "synonyms", "sequences", "packages", "procedures", "functions", "types", "triggers", "columns",
];
