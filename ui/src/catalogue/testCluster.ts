// Test support: the fixture cluster through psql, and the real core through
// tazlo-call with a profile of that cluster. Both need scripts/with-fixtures.
import { execFile, execFileSync, spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { existsSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";

const candidates = [process.env.TAZLO_BUILD, resolve(__dirname, "../../../build"), resolve(__dirname, "../../../build-dev")];
export const tool = candidates.map((d) => (d ? join(d, "tazlo-call") : "")).find((p) => p && existsSync(p));
export const clusterReady = !!(tool && process.env.TAZLO_TEST_PG_SOCKET);

const pgBin = (name: string) => (process.env.TAZLO_TEST_PG_BIN ? join(process.env.TAZLO_TEST_PG_BIN, name) : name);
const pgEnv = () => ({ ...process.env, PGPASSWORD: process.env.TAZLO_TEST_PG_PASSWORD, PGOPTIONS: "-c escape_string_warning=off" });
const where = (db: string) => ["-h", process.env.TAZLO_TEST_PG_SOCKET!, "-p", process.env.TAZLO_TEST_PG_PORT!, "-U", "postgres", "-d", db];

/** Runs SQL as the superuser; answers the rows, columns split by "|". */
export function psql(sql: string, db = "postgres"): string[] {
  const out = execFileSync(pgBin("psql"), ["-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", ...where(db)], { input: sql, env: pgEnv(), encoding: "utf8" });
  return out.split("\n").filter((l) => l !== "");
}

/** Runs a script file's text the way a user would with psql; answers stderr on failure. */
export function psqlScript(sql: string, db = "postgres"): void {
  execFileSync(pgBin("psql"), ["-X", "-q", "-v", "ON_ERROR_STOP=1", ...where(db)], { input: sql, env: pgEnv(), encoding: "utf8", stdio: ["pipe", "pipe", "pipe"] });
}

export function pgDump(db: string, extra: string[] = []): string {
  return execFileSync(pgBin("pg_dump"), ["-s", "-O", "-x", ...extra, ...where(db)], { env: pgEnv(), encoding: "utf8" });
}

/** The cluster's roles as pg_dumpall writes them, only the statements that
 * name one of `own` (other test files create and drop roles at the same
 * moment: a test compares only the roles it made). */
export function pgDumpRoles(own: string[]): string {
  const dump = dumpBody(execFileSync(pgBin("pg_dumpall"), ["--roles-only", ...where("postgres").slice(0, -2), "-l", "postgres"], { env: pgEnv(), encoding: "utf8" }));
  const escape = (t: string) => t.replace(/[.*+?^$(){}|[\]\\]/g, "\\$&");
  const names = own.map((r) => escape(/^[a-z_][a-z0-9_$]*$/.test(r) ? r : `"${r.replace(/"/g, '""')}"`));
  const mention = new RegExp(`(^|[\\s,(])(${names.join("|")})([\\s,;)]|$)`);
  const mentions = (line: string) => mention.test(line);
  return dump
    .split("\n")
    .filter(mentions)
    .join("\n");
}

/** A dump without its header and comment lines, for comparing two databases. */
export function dumpBody(text: string): string {
  return text
    .split("\n")
    .filter((l) => !l.startsWith("--") && !l.startsWith("SET ") && !l.startsWith("SELECT pg_catalog.set_config") && !l.startsWith("\\"))
    .join("\n")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
}

export function profile(database = "postgres", extra: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    id: `test-${database}`, name: `Fixture ${database}`, type: "Basic", hostname: process.env.TAZLO_TEST_PG_HOST,
    port: process.env.TAZLO_TEST_PG_PORT, database, username: "postgres", password: process.env.TAZLO_TEST_PG_PASSWORD,
    savePassword: false, ...extra,
  };
}

const home = clusterReady ? mkdtempSync(join(tmpdir(), "tazlo-catalogue-")) : "";

/** One command of the real core. */
export function core<T = unknown>(command: string, args: Record<string, unknown>): Promise<T> {
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data") };
  return new Promise<T>((done, fail) => {
    execFile(tool!, [command, JSON.stringify(args)], { env, maxBuffer: 64 << 20 }, (error, stdout) => {
      if (error) fail(new Error(stdout.trim() || String(error)));
      else done(JSON.parse(stdout) as T);
    });
  });
}

export interface QueryAnswer {
  results: { columns?: string[]; rows: (string | null)[][]; affectedRows?: number | null }[];
}

/** The first value of the first row of execute_query's last result. */
export async function scalarOf(connection: Record<string, unknown>, sql: string): Promise<string | null> {
  const answer = await core<QueryAnswer>("execute_query", { connection, sql, binds: {}, maxRows: 10 });
  const last = answer.results[answer.results.length - 1];
  return last?.rows?.[0]?.[0] ?? null;
}

/** The real core in line mode: one process, so worksheet sessions live across calls. */
export function lineCore() {
  const home = mkdtempSync(join(tmpdir(), "tazlo-lines-"));
  const child: ChildProcessWithoutNullStreams = spawn(tool!, ["--lines"], { env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data") } });
  const waiting: ((line: string) => void)[] = [];
  createInterface({ input: child.stdout }).on("line", (line) => {
    if (line.startsWith('{"event"')) return;
    waiting.shift()?.(line);
  });
  return {
    call<T = unknown>(command: string, args: Record<string, unknown>): Promise<T> {
      return new Promise<T>((done, fail) => {
        waiting.push((line) => {
          const a = JSON.parse(line) as { ok: boolean; answer?: T; error?: string };
          if (a.ok) done(a.answer as T);
          else fail(new Error(a.error));
        });
        child.stdin.write(JSON.stringify({ command, args }) + "\n");
      });
    },
    stop: () => child.stdin.end(),
  };
}


/** pg_dump of a schema with its privileges, without owners. */
export function pgDumpWithPrivileges(db: string, extra: string[] = []): string {
  return execFileSync(pgBin("pg_dump"), ["-s", "-O", ...extra, ...where(db)], { env: pgEnv(), encoding: "utf8" });
}
