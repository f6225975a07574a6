// Schema Compare's reads and writes through the core's commands.
// The one interface to the core is `Core`, so tests hand in the real core
// through tazlo-call and the window hands in the command client.
import { ddlQuery } from "../../catalogue/ddl";
import { SCHEMA_LIST_SQL } from "../schemaList";
import { splitStatements } from "../../code/splitter";
import { normaliseDdl, tableDdlLines, type CompareItem } from "./compare";
import { dataColumns, digestScript, exceptQuery, rowCountQuery, type DataMode, type DataResult } from "./data";
import { queriesFor, QUERY_TEXTS, type QueryName } from "./queries";
import { EMPTY_RESULT, splitName, type RawResult, type SchemaModel, type Snapshot } from "./types";

export type Profile = Record<string, unknown> & { id?: string };

export interface Core {
  call<T = unknown>(command: string, args: Record<string, unknown>): Promise<T>;
}

interface Answer {
  results: { columns?: string[]; rows?: (string | null)[][]; nulls?: number[][]; hasNextPage?: boolean }[];
}

const MAX_ROWS = 100000;
const firstLine = (e: unknown) => errorText(e).split("\n")[0];
export const errorText = (e: unknown) => (typeof e === "string" ? e : e instanceof Error ? e.message : String(e));

/**
 * One query's whole answer. An answer cut at the page size is read on page
 * by page: a comparison of a truncated model would report wrong differences.
 */
export async function readAll(core: Core, connection: Profile, sql: string, binds: Record<string, string>): Promise<RawResult> {
  const answer = await core.call<Answer>("execute_query", { connection, sql, binds, maxRows: MAX_ROWS });
  const first = answer.results.find((r) => r.columns && r.columns.length) ?? answer.results[0];
  const out: RawResult = { columns: first?.columns ?? [], rows: [...(first?.rows ?? [])], nulls: [...(first?.nulls ?? [])] };
  let more = !!first?.hasNextPage;
  for (let page = 1; more; page++) {
    const next = await core.call<Answer["results"][number]>("execute_query_page", { connection, sql, binds, page, pageSize: MAX_ROWS });
    out.rows.push(...(next.rows ?? []));
    out.nulls!.push(...(next.nulls ?? []));
    more = !!next.hasNextPage;
  }
  return out;
}

const QUERY_TITLES: Record<QueryName, string> = {
  objects: "objects", columns: "columns", constraints: "keys", indexes: "indexes", sequences: "sequences",
  definitions: "definitions", grants: "object privileges", schemaPrivileges: "schema privileges", parts: "comments and checks", schemaOwner: "schema owner",
};

/** All queries of one snapshot, sent at once. */
export async function readSnapshot(core: Core, connection: Profile, schema: string, types: Iterable<string>): Promise<Snapshot> {
  const names = queriesFor(types);
  const binds = { OWNER: schema };
  const answers = await Promise.all(
    names.map((n) =>
      readAll(core, connection, QUERY_TEXTS[n], binds).catch((e) => {
        throw `Reading the ${QUERY_TITLES[n]} of ${schema} failed: ${errorText(e)}`;
      }),
    ),
  );
  const got = new Map(names.map((n, i) => [n, answers[i]]));
  const r = (n: QueryName) => got.get(n) ?? EMPTY_RESULT;
  const owner = r("schemaOwner").rows[0]?.[0] ?? "";
  return {
    owner: schema, objects: r("objects"), columns: r("columns"), constraints: r("constraints"), indexes: r("indexes"),
    sequences: r("sequences"), definitions: r("definitions"), grants: got.get("grants"), schemaPrivileges: got.get("schemaPrivileges"),
    parts: r("parts"), schemaOwner: owner,
  };
}

export interface SchemaList {
  schemas: string[];
  current: string;
  database: string;
}


/** The schemas a user can compare, the current one and the database name. */
export async function readSchemaList(core: Core, connection: Profile): Promise<SchemaList> {
  const r = await readAll(core, connection, SCHEMA_LIST_SQL, {});
  return { schemas: r.rows.map((x) => x[0] ?? ""), current: r.rows[0]?.[1] ?? "", database: r.rows[0]?.[2] ?? "" };
}

/** Reads one object's DDL, normalised for the pair of schemas it compares. */
export class DdlReader {
  constructor(private core: Core, private connection: Profile, private schemas: [string, string]) {}

  async read(item: Pick<CompareItem, "type" | "name">, schema: string, keepForeignKeys = true): Promise<string> {
    if (item.type === "PRIVILEGES") return "";
    const { name, detail } = splitName(item.type, item.name);
    const routine = item.type === "FUNCTION" || item.type === "PROCEDURE" || item.type === "TRIGGER";
    // grants are compared and scripted on their own
    const sql = ddlQuery({ type: item.type, name: routine ? name : item.name, schema, extra: routine ? detail : null, privileges: false });
    const answer = await this.core.call<Answer>("execute_query", { connection: this.connection, sql, binds: {}, maxRows: 1 });
    const first = answer.results[answer.results.length - 1];
    const nullFirst = first?.nulls?.[0]?.includes(0);
    let text = nullFirst ? "" : first?.rows?.[0]?.[0] ?? "";
    if (!text) throw `${item.type} ${item.name} of ${schema} was not found (it may have been dropped).`;
    if (item.type === "TABLE") text = tableDdlLines(text.replace(/\r\n/g, "\n"), keepForeignKeys);
    return normaliseDdl(text, this.schemas);
  }
}

export interface ApplyResult {
  statements: string[];
  errors: (string | null)[];
}

interface Outcome {
  error?: { message: string } | null;
}

export const runSessionId = (connectionId: string, now = Date.now()) => `${connectionId}:schema-compare-run-${now.toString(36)}`;

/** Runs statements on the target schema in a session of their own, then commits. */
export async function applyStatements(core: Core, connection: Profile, schema: string, statements: string[], opening: string[] = []): Promise<ApplyResult> {
  const sessionId = runSessionId(String(connection.id ?? "connection"));
  const run = async (sql: string) => {
    const o = await core.call<Outcome>("execute_worksheet_statement", { connection, sessionId, sql, binds: {}, options: { pageSize: 1 } });
    if (o?.error) throw o.error.message;
  };
  const errors: (string | null)[] = [];
  try {
    try {
      await run(`select set_config('search_path', '${quoteIdentText(schema).replace(/'/g, "''")}' || ', ' || current_setting('search_path'), false)`);
      for (const s of opening) await run(s);
    } catch (e) {
      return { statements, errors: statements.map(() => errorText(e)) };
    }
    for (const s of statements) {
      try {
        await run(s);
        errors.push(null);
      } catch (e) {
        errors.push(errorText(e));
      }
    }
    return { statements, errors };
  } finally {
    await core.call("close_worksheet_session", { sessionId, commit: true }).catch(() => {}); // every statement's outcome is already in errors; closing only ends the session
  }
}

const quoteIdentText = (name: string) => (/^[a-z_][a-z0-9_$]*$/.test(name) ? name : `"${name.replace(/"/g, '""')}"`);

/**
 * Replaces one object in one transaction: a failing statement rolls back
 * the whole replacement, so a trigger whose new CREATE fails keeps its old one.
 */
export async function replaceInTransaction(core: Core, connection: Profile, schema: string, statements: string[]): Promise<ApplyResult> {
  const sessionId = runSessionId(String(connection.id ?? "connection"));
  const run = async (sql: string) => {
    const o = await core.call<Outcome>("execute_worksheet_statement", { connection, sessionId, sql, binds: {}, options: { pageSize: 1 } });
    if (o?.error) throw o.error.message;
  };
  const errors: (string | null)[] = statements.map(() => null);
  let failed = false;
  try {
    await run("begin");
    await run(`select set_config('search_path', '${quoteIdentText(schema).replace(/'/g, "''")}' || ', ' || current_setting('search_path'), true)`);
    for (let i = 0; i < statements.length; i++) {
      try {
        await run(statements[i]);
      } catch (e) {
        errors[i] = errorText(e);
        failed = true;
        break;
      }
    }
  } catch (e) {
    failed = true;
    errors.fill(errorText(e));
  } finally {
    await core.call("close_worksheet_session", { sessionId, commit: !failed }).catch(() => {}); // every statement's outcome is already in errors; closing only ends the session
  }
  return { statements, errors };
}

/** The source DDL as statements to run: each without its final semicolon. */
export function ddlStatements(ddl: string): string[] {
  return splitStatements(ddl)
    .map((s) => s.text.replace(/;\s*$/, "").trim())
    .filter((s) => s !== "");
}

export interface Side {
  connection: Profile;
  schema: string;
  model: SchemaModel;
}

const num = (v: string | null | undefined) => Number(v ?? "0");

async function scalarRow(core: Core, connection: Profile, sql: string): Promise<(string | null)[]> {
  const answer = await core.call<Answer>("execute_query", { connection, sql, binds: {}, maxRows: 1 });
  const withRows = [...answer.results].reverse().find((r) => r.columns && r.columns.length);
  return withRows?.rows?.[0] ?? [];
}

/** The data of one table item. Never fails: a failure lands in `error`. */
export async function compareTableData(core: Core, item: CompareItem, source: Side, target: Side, mode: DataMode, sameConnection: boolean): Promise<DataResult> {
  const d: DataResult = {};
  const s = source.model.tables.get(item.name);
  const t = target.model.tables.get(item.name);
  if (s) d.sourceColumns = s.columns.size;
  if (t) d.targetColumns = t.columns.size;
  try {
    const { compared, skipped } = dataColumns(source.model, target.model, item.name);
    const count = (side: Side) => scalarRow(core, side.connection, rowCountQuery(side.schema, item.name)).then((r) => num(r[0]));
    if (mode === "contents" && s && t && compared.length) {
      d.comparedColumns = compared.length;
      d.skippedColumns = skipped;
      if (sameConnection) {
        const [a, b, x] = await Promise.all([
          count(source), count(target), scalarRow(core, source.connection, exceptQuery(source.schema, target.schema, item.name, compared)),
        ]);
        Object.assign(d, { sourceRows: a, targetRows: b, onlyInSource: num(x[0]), onlyInTarget: num(x[1]) });
      } else {
        const [a, b] = await Promise.all([
          scalarRow(core, source.connection, digestScript(source.schema, item.name, compared)),
          scalarRow(core, target.connection, digestScript(target.schema, item.name, compared)),
        ]);
        Object.assign(d, { sourceRows: num(a[0]), targetRows: num(b[0]), contentsSame: a[0] === b[0] && a[1] === b[1] });
      }
    } else {
      if (mode === "contents" && s && t) d.skippedColumns = skipped;
      const [a, b] = await Promise.all([s ? count(source) : undefined, t ? count(target) : undefined]);
      if (a !== undefined) d.sourceRows = a;
      if (b !== undefined) d.targetRows = b;
    }
  } catch (e) {
    d.error = firstLine(e);
  }
  return d;
}
