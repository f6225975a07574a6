// The statement of the maintenance dialog: VACUUM, ANALYZE, REINDEX or
// TRUNCATE of one table, materialized view, index or database.
import { qualified, quoted } from "./quoting";

export type MaintenanceKind = "table" | "materializedView" | "index" | "database";
export type MaintenanceOperation = "vacuum" | "analyze" | "reindex" | "truncate";

export interface MaintenanceTarget {
  kind: MaintenanceKind;
  name: string;
  /** None for a database. */
  schema?: string | null;
}

export interface MaintenanceOptions {
  operation: MaintenanceOperation;
  full: boolean;
  freeze: boolean;
  analyze: boolean;
  verbose: boolean;
  skipLocked: boolean;
  concurrently: boolean;
  cascade: boolean;
  restartIdentity: boolean;
}

export const DEFAULT_MAINTENANCE: MaintenanceOptions = {
  operation: "vacuum", full: false, freeze: false, analyze: true, verbose: false, skipLocked: false,
  concurrently: false, cascade: false, restartIdentity: false,
};

export const OPERATIONS: Record<MaintenanceOperation, { caption: string; text: string }> = {
  vacuum: { caption: "VACUUM", text: "Frees the space of deleted and updated rows for reuse. FULL rewrites the table to give the space back to the system, but locks it all the while." },
  analyze: { caption: "ANALYZE", text: "Gathers the statistics the planner chooses its plans from: after large changes, or a load of data." },
  reindex: { caption: "REINDEX", text: "Builds the indexes again: for a bloated or corrupted index. CONCURRENTLY lets the table be written meanwhile." },
  truncate: { caption: "TRUNCATE", text: "Deletes all the rows at once, and cannot be undone once committed." },
};

export function operationsOf(kind: MaintenanceKind): MaintenanceOperation[] {
  if (kind === "index") return ["reindex"];
  if (kind === "table") return ["vacuum", "analyze", "reindex", "truncate"];
  return ["vacuum", "analyze", "reindex"];
}

export type OptionKey = Exclude<keyof MaintenanceOptions, "operation">;

/** The options shown for an operation, with their captions. */
export function optionsOf(operation: MaintenanceOperation): [OptionKey, string][] {
  const out: [OptionKey, string][] = [];
  if (operation === "vacuum") {
    out.push(
      ["analyze", "ANALYZE too (update the planner's statistics)"],
      ["full", "FULL (rewrite the table; locks it until done)"],
      ["freeze", "FREEZE (mark old rows frozen, against transaction ID wraparound)"],
    );
  }
  if (operation === "reindex") out.push(["concurrently", "CONCURRENTLY (the table stays writable; slower)"]);
  if (operation === "truncate") {
    out.push(
      ["restartIdentity", "RESTART IDENTITY (sequences of its columns start again)"],
      ["cascade", "CASCADE (also truncate the tables whose foreign keys point to it)"],
    );
  }
  if (operation === "vacuum" || operation === "analyze") out.push(["skipLocked", "SKIP_LOCKED (skip what another session has locked)"]);
  if (operation !== "truncate") out.push(["verbose", "VERBOSE (report what it does in the output)"]);
  return out;
}

export function targetText(t: MaintenanceTarget): string {
  return t.kind === "database" ? quoted(t.name) : qualified(t.name, t.schema);
}

/** The caption of a target: "schema.name", or the database name. */
export function targetLabel(t: MaintenanceTarget): string {
  return t.kind === "database" || !t.schema ? t.name : `${t.schema}.${t.name}`;
}

export function maintenanceStatement(t: MaintenanceTarget, o: MaintenanceOptions): string {
  const target = targetText(t);
  const db = t.kind === "database";
  switch (o.operation) {
    case "vacuum": {
      const chosen = [o.full && "FULL", o.freeze && "FREEZE", o.analyze && "ANALYZE", o.verbose && "VERBOSE", o.skipLocked && "SKIP_LOCKED"].filter(Boolean);
      return `VACUUM${chosen.length ? ` (${chosen.join(", ")})` : ""}${db ? "" : ` ${target}`};`;
    }
    case "analyze": {
      const chosen = [o.verbose && "VERBOSE", o.skipLocked && "SKIP_LOCKED"].filter(Boolean);
      return `ANALYZE${chosen.length ? ` (${chosen.join(", ")})` : ""}${db ? "" : ` ${target}`};`;
    }
    case "reindex": {
      const what = db ? "DATABASE" : t.kind === "index" ? "INDEX" : "TABLE";
      return `REINDEX${o.verbose ? " (VERBOSE)" : ""} ${what}${o.concurrently ? " CONCURRENTLY" : ""} ${target};`;
    }
    case "truncate":
      return `TRUNCATE TABLE ${target}${o.restartIdentity ? " RESTART IDENTITY" : ""}${o.cascade ? " CASCADE" : ""};`;
  }
}

/** Truncate and VACUUM FULL are the two that take something away or lock it all. */
export function isDangerous(o: MaintenanceOptions): boolean {
  return o.operation === "truncate" || (o.operation === "vacuum" && o.full);
}
