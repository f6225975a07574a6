// What a statement does, as far as protection cares, from the core's facts
// about it (words outside comments, literals, quoted identifiers and
// dollar-quoted bodies, with their depth in parentheses).

export interface StatementWord {
  text: string;
  depth: number;
}

/** One statement as the core's `classify_statements` describes it. */
export interface StatementFacts {
  sql: string;
  /** The core's transaction effect: "ReadOnly", "Begin", "End", "Other", … */
  effect: string;
  words: StatementWord[];
}

/**
 * read: only reads; data: changes data or locks rows; structure: DDL and
 * privileges; transaction: transaction control; server: acts on other
 * sessions or the server; session: settings of the own session.
 */
export type StatementKind = "read" | "data" | "structure" | "transaction" | "server" | "session";

export interface StatementAnalysis {
  sql: string;
  kind: StatementKind;
  /** Runs unchanged inside a read-only transaction and acts on nothing else. */
  readOnly: boolean;
  /** "DROP TABLE", … for a DROP statement. */
  drop: string | null;
  truncate: boolean;
  /** "UPDATE" or "DELETE" without a WHERE clause. */
  everyRow: "UPDATE" | "DELETE" | null;
}

// Functions that act on other sessions or on the server, whatever the
// transaction's mode.
const SERVER_FUNCTIONS = new Set([
  "PG_CANCEL_BACKEND",
  "PG_TERMINATE_BACKEND",
  "PG_RELOAD_CONF",
  "PG_ROTATE_LOGFILE",
  "PG_SWITCH_WAL",
  "PG_PROMOTE",
  "PG_CREATE_RESTORE_POINT",
]);

const WRITING = new Set(["INSERT", "UPDATE", "DELETE", "MERGE"]);

const STRUCTURE = new Set([
  "CREATE",
  "ALTER",
  "DROP",
  "COMMENT",
  "GRANT",
  "REVOKE",
  "SECURITY",
  "REFRESH",
  "IMPORT",
  "REASSIGN",
]);

const TRANSACTION = new Set(["BEGIN", "START", "COMMIT", "END", "ROLLBACK", "ABORT", "SAVEPOINT", "RELEASE"]);

const SERVER = new Set(["VACUUM", "ANALYZE", "ANALYSE", "REINDEX", "CLUSTER", "CHECKPOINT", "LOAD"]);

const SESSION = new Set(["SET", "RESET", "DISCARD", "LISTEN", "UNLISTEN", "NOTIFY", "DEALLOCATE", "PREPARE", "DECLARE", "FETCH", "MOVE", "CLOSE"]);

// Verbs that can follow EXPLAIN's options.
const EXPLAINABLE = new Set(["SELECT", "WITH", "TABLE", "VALUES", "INSERT", "UPDATE", "DELETE", "MERGE", "EXECUTE", "DECLARE", "CREATE"]);

const TWO_WORD_OBJECTS = new Set(["MATERIALIZED", "FOREIGN", "EVENT", "TEXT", "ACCESS", "USER", "OPERATOR"]);

function kindOfWords(words: StatementWord[]): StatementKind {
  const first = words[0]?.text ?? "";
  const all = words.map((w) => w.text);
  const has = (w: string) => all.includes(w);
  if (all.some((w) => SERVER_FUNCTIONS.has(w))) return "server";
  if (TRANSACTION.has(first)) return "transaction";
  if (first === "PREPARE" && words[1]?.text === "TRANSACTION") return "transaction";
  if (first === "SELECT" || first === "WITH" || first === "TABLE" || first === "VALUES") {
    if (all.some((w) => WRITING.has(w))) return "data"; // a writing CTE, FOR UPDATE
    if (words.some((w) => w.text === "INTO" && w.depth === 0)) return "structure"; // SELECT … INTO a new table
    if (has("NEXTVAL") || has("SETVAL") || (has("FOR") && has("SHARE"))) return "data";
    return "read";
  }
  if (first === "SHOW") return "read";
  if (first === "EXPLAIN") {
    const analyse = words.some((w, i) => i > 0 && (w.text === "ANALYZE" || w.text === "ANALYSE") && w.depth <= 1);
    if (!analyse) return "read";
    const at = words.findIndex((w, i) => i > 0 && w.depth === 0 && EXPLAINABLE.has(w.text));
    return at < 0 ? "data" : kindOfWords(words.slice(at));
  }
  if (WRITING.has(first) || first === "CALL" || first === "DO" || first === "LOCK" || first === "EXECUTE") return "data";
  if (first === "TRUNCATE") return "data";
  if (first === "COPY") {
    const from = words.some((w) => w.text === "FROM" && w.depth === 0);
    if (from) return "data";
    // COPY … TO a server file or program writes on the server
    return has("STDOUT") ? "read" : "server";
  }
  if (STRUCTURE.has(first)) return "structure";
  if (SERVER.has(first)) return "server";
  if (SESSION.has(first)) return "session";
  // What is not known may change something.
  return "data";
}

function withoutWhere(words: StatementWord[]): "UPDATE" | "DELETE" | null {
  const first = words[0]?.text;
  if (first !== "UPDATE" && first !== "DELETE") return null;
  return words.some((w) => w.text === "WHERE" && w.depth === 0) ? null : first;
}

function dropped(words: StatementWord[]): string | null {
  if (words[0]?.text !== "DROP" || words.length < 2) return null;
  const object = TWO_WORD_OBJECTS.has(words[1].text) && words[2] ? `${words[1].text} ${words[2].text}` : words[1].text;
  return `DROP ${object}`;
}

export function analyseStatement(facts: StatementFacts): StatementAnalysis {
  const words = facts.words.filter((w) => w.text !== ";");
  const kind = kindOfWords(words);
  return {
    sql: facts.sql,
    kind,
    // both must agree: the core runs only what it sees as reading inside the frame
    readOnly: kind === "read" && facts.effect === "ReadOnly",
    drop: dropped(words),
    truncate: words[0]?.text === "TRUNCATE",
    everyRow: withoutWhere(words),
  };
}
