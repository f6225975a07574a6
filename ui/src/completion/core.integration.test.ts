// The dictionary store against the real core (tazlo-call) and the fixture
// cluster: a load writes its disk copy, and the next store is ready from
// that copy while the core's answer is still held back.
import { execFile, execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Connection } from "../connection/model";
import { DictionaryStore, type StoreDeps } from "./store";
import { slow } from "../testing/waits";

const candidates = [process.env.TAZLO_BUILD, resolve(__dirname, "../../../build"), resolve(__dirname, "../../../build-dev")];
const tool = candidates.map((d) => (d ? join(d, "tazlo-call") : "")).find((p) => p && existsSync(p));
const pg = process.env.TAZLO_TEST_PG_PORT && process.env.TAZLO_TEST_PG_PASSWORD;
const table = `dict_core_${process.pid}`;

function psql(sql: string): void {
  execFileSync(`${process.env.TAZLO_TEST_PG_BIN ?? "/usr/lib/postgresql/15/bin"}/psql`, ["-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", process.env.TAZLO_TEST_PG_SOCKET!, "-p", process.env.TAZLO_TEST_PG_PORT!, "-U", "postgres", "-d", "postgres", "-c", sql], {
    env: { ...process.env, PGPASSWORD: process.env.TAZLO_TEST_PG_PASSWORD },
  });
}

function realCall(home: string) {
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data") };
  return <T,>(command: string, args: Record<string, unknown>) =>
    new Promise<T>((done, fail) => {
      execFile(tool!, [command, JSON.stringify(args)], { env, maxBuffer: 64 << 20 }, (error, stdout) => {
        if (error) fail(stdout.trim() || String(error));
        else done(JSON.parse(stdout) as T);
      });
    });
}

const profile = (): Connection => ({
  id: "dict-core",
  name: "Fixture",
  type: "Basic",
  hostname: process.env.TAZLO_TEST_PG_HOST ?? "127.0.0.1",
  port: process.env.TAZLO_TEST_PG_PORT!,
  database: "postgres",
  username: "postgres",
  password: process.env.TAZLO_TEST_PG_PASSWORD!,
});

async function until(check: () => boolean, ms = 20000): Promise<void> {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error("timed out");
    await new Promise((r) => setTimeout(r, 50));
  }
}

describe.skipIf(!tool || !pg)("the dictionary with the real core", () => {
  const home = mkdtempSync(join(tmpdir(), "tazlo-dict-"));
  beforeAll(() => psql(`drop table if exists ${table}; create table ${table} (id int primary key, label text)`));
  afterAll(() => {
    psql(`drop table if exists ${table}`);
    rmSync(home, { recursive: true, force: true });
  });

  const deps = (call: StoreDeps["call"]): StoreDeps => ({ call, pref: () => undefined, subscribePrefs: () => () => {}, now: () => Date.now(), log: () => {} });

  it("writes its copy, and a second store is ready from it before the core answers", async () => {
    const call = realCall(home);
    const first = new DictionaryStore(deps(call));
    await first.loadDictionary(profile());
    const s = first.getDictionary("dict-core");
    expect(s.status).toBe("ready");
    expect(s.columnInfo.get(`${table}.label`)).toEqual({ type: "text", nullable: true });
    expect(s.primaryKeys.has(`public.${table}.id`)).toBe(true);
    const folder = join(home, "data", "com.halvane.tazlocommunity", "tazlo", "cache", "completion");
    await until(() => existsSync(folder) && readdirSync(folder).some((f) => f.endsWith(".json")));

    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    const holding: StoreDeps["call"] = async (command, args) => {
      if (command === "load_completion_metadata") await held;
      return call(command, args);
    };
    const second = new DictionaryStore(deps(holding));
    const done = second.loadDictionary(profile());
    await until(() => second.getDictionary("dict-core").status === "ready");
    expect(second.getDictionary("dict-core")).toMatchObject({ fromCopy: true, refreshing: true });
    expect(second.getDictionary("dict-core").columnInfo.has(`${table}.id`)).toBe(true);
    release();
    await done;
    expect(second.getDictionary("dict-core")).toMatchObject({ fromCopy: false, refreshing: false });
  }, slow(60000));
});
