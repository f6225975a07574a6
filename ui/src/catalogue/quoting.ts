// The one place where the catalogue's statements quote names and texts.
// Builders never quote by themselves: they call these.
import { quoteIdentifier } from "../code/identifiers";

export class QuotingError extends Error {}

function noNul(text: string): string {
  if (text.includes("\u0000")) throw new QuotingError("A name or value cannot hold a NUL character.");
  return text;
}

/** Always double-quoted, inner double quotes doubled: for statements on existing objects. */
export function quoted(name: string): string {
  return `"${noNul(name).replace(/"/g, '""')}"`;
}

/** Bare when the server would read it back unchanged (and it is no reserved word), else quoted. */
export function plainOrQuoted(name: string): string {
  return quoteIdentifier(noNul(name));
}

/**
 * A string literal that reads the same whatever standard_conforming_strings
 * says: a text with a backslash takes the escape form with backslashes doubled.
 */
export function literal(text: string): string {
  const body = noNul(text).replace(/'/g, "''");
  return text.includes("\\") ? `E'${body.replace(/\\/g, "\\\\")}'` : `'${body}'`;
}

/** The schema as a literal, or the session's current schema. */
export function schemaExpression(schema?: string | null): string {
  return schema ? literal(schema) : "current_schema()";
}

/** Schema-qualified when a schema is known, both parts quoted. */
export function qualified(name: string, schema?: string | null): string {
  return schema ? `${quoted(schema)}.${quoted(name)}` : quoted(name);
}
