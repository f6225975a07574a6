// The kind of a statement as the history lists it.

export type StatementType = "SELECT" | "INSERT" | "UPDATE" | "DELETE" | "MERGE" | "DDL" | "Code" | "Other";

export const STATEMENT_TYPES: readonly StatementType[] = ["SELECT", "INSERT", "UPDATE", "DELETE", "MERGE", "DDL", "Code", "Other"];

const DDL = new Set([
  "CREATE", "ALTER", "DROP", "TRUNCATE", "RENAME", "COMMENT", "GRANT", "REVOKE", "ANALYZE",
  "AUDIT", "NOAUDIT", "PURGE", "FLASHBACK", "ASSOCIATE", "DISASSOCIATE",
]);

/** Strips leading blanks, comments and opening parentheses. */
function lead(text: string): string {
  let s = text;
  for (;;) {
    const before = s;
    s = s.replace(/^\s+/, "");
    if (s.startsWith("--")) {
      const nl = s.indexOf("\n");
      s = nl < 0 ? "" : s.slice(nl + 1);
    } else if (s.startsWith("/*")) {
      const end = s.indexOf("*/", 2);
      s = end < 0 ? "" : s.slice(end + 2);
    } else if (s.startsWith("(")) s = s.slice(1);
    if (s === before) return s;
  }
}

export function statementType(text: string): StatementType {
  const s = lead(text).toUpperCase();
  const word = /^[A-Z]+/.exec(s)?.[0] ?? "";
  if (word === "SELECT" || word === "WITH") return "SELECT";
  if (word === "INSERT" || word === "UPDATE" || word === "DELETE" || word === "MERGE") return word;
  if (word === "DO" || word === "CALL" || word === "EXEC") return "Code";
  if (word === "CREATE" && /^CREATE\s+(OR\s+REPLACE\s+)?(CONSTRAINT\s+)?(PROCEDURE|FUNCTION|TRIGGER)\b/.test(s)) return "Code";
  if (DDL.has(word)) return "DDL";
  return "Other";
}

/** The type shown for a stored entry: old "PL/SQL" reads as Code, a missing one comes from the text. */
export function shownType(stored: string | undefined, sql: string): StatementType {
  if (stored === "PL/SQL") return "Code";
  if (stored && (STATEMENT_TYPES as readonly string[]).includes(stored)) return stored as StatementType;
  return statementType(sql);
}
