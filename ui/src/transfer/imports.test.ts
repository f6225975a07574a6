import { describe, expect, it } from "vitest";
import type { Connection } from "../connection/model";
import { CreateFailure, importOptions, percentOf, runningImports, startJob, stopImports, useImports, type ImportDeps } from "./imports";
import type { Prepared } from "./runner";

const conn: Connection = { id: "c1", name: "Shop", type: "Basic", username: "alice", database: "shop" };

function prepared(n: number): Prepared {
  const rows = Array.from({ length: n }, (_, i) => [String(i + 1)]);
  return { table: "t", path: "/tmp/t.csv", targets: [{ index: 0, name: "id" }], types: ["bigint"], rows, lines: rows.map((_, i) => i + 2), options: { header: true, nullText: "", dateFormat: "", batchSize: 10, commitInterval: 0, stopOnError: true } };
}

describe("import jobs", () => {
  it("count for the disconnect guard, and stopping waits for the rollback before it answers", async () => {
    const calls: string[] = [];
    let release: (() => void) | null = null;
    const deps: ImportDeps = {
      async call(command, args) {
        calls.push(command);
        if (command === "run_csv_import") {
          // the import runs until its cancel arrives, then answers what the core rolled back
          expect(args).toMatchObject({ importId: args.sessionId, import: { table: "t", path: "/tmp/t.csv", total: 50 } });
          await new Promise<void>((r) => (release = r));
          return { result: { imported: 0, total: 50, failed: [], rolledBack: 0, tableRows: 0, cancelled: true }, error: null };
        }
        if (command === "cancel_csv_import") release?.();
        return true;
      },
      channel: () => ({ close: () => undefined }),
      pref: () => undefined,
      openDialog: async () => null,
      guard: async () => true,
      setStatus: () => undefined,
      error: () => undefined,
      reloadTables: () => undefined,
      now: () => 1000,
    };
    const done = startJob(deps, conn, "t", prepared(50), false);
    await new Promise((r) => setTimeout(r, 0));
    expect(runningImports("c1")).toMatchObject([{ title: "t" }]);
    expect(runningImports("other")).toEqual([]);
    await stopImports("c1");
    expect(calls).toEqual(["run_csv_import", "cancel_csv_import"]);
    expect(runningImports("c1")).toEqual([]);
    expect(await done).toBe("Import cancelled. 0 rows were committed before; 0 rows were rolled back.");
    const job = useImports.getState().jobs.at(-1)!;
    expect([job.state, job.result?.cancelled]).toEqual(["done", true]);
  });

  it.each<[string, { createError?: string; progress: boolean }, string | null, number]>([
    ["made, then listed at its first progress", { progress: true }, "Imported 5 of 5 rows into t.", 1],
    ["made, listed at the end when no progress came", { progress: false }, "Imported 5 of 5 rows into t.", 1],
    ["refused: no job left, the table not listed", { createError: "relation \"t\" already exists", progress: false }, null, 0],
  ])("the core makes the table first: %s", async (_, core, text, listings) => {
    const sent: Record<string, unknown>[] = [];
    let listed = 0;
    let onRecord: ((r: unknown) => void) | null = null;
    const deps: ImportDeps = {
      async call(command, args) {
        sent.push({ command, create: (args.import as { create?: string } | undefined)?.create });
        if (core.progress) onRecord?.({ kind: "progress", processed: 5, total: 5, imported: 5, failed: 0 });
        const result = { imported: core.createError ? 0 : 5, total: 5, failed: [], rolledBack: 0, tableRows: core.createError ? null : 5 };
        return { result, error: null, ...(core.createError ? { createError: core.createError } : {}) };
      },
      channel: (fn) => {
        onRecord = fn as (r: unknown) => void;
        return { close: () => undefined };
      },
      pref: () => undefined,
      openDialog: async () => null,
      guard: async () => true,
      setStatus: () => undefined,
      error: () => undefined,
      reloadTables: () => void (listed += 1),
      now: () => 1000,
    };
    const jobs = useImports.getState().jobs.length;
    const done = startJob(deps, conn, "t", prepared(5), true, "CREATE TABLE t (id bigint)");
    if (text === null) {
      const e = await done.catch((x: unknown) => x);
      expect(e).toBeInstanceOf(CreateFailure);
      expect([(e as CreateFailure).message, (e as CreateFailure).table]).toEqual([core.createError, "t"]);
      expect(useImports.getState().jobs.length).toBe(jobs);
    } else expect(await done).toBe(text);
    expect(sent).toEqual([{ command: "run_csv_import", create: "CREATE TABLE t (id bigint)" }]);
    expect(listed).toBe(listings);
  });

  it("reads the settings with their limits and a tab written \\t", () => {
    const prefs: Record<string, unknown> = { "data.import.csv.delimiter": "\\t", "data.import.batchSize": 0, "data.import.stopOnError": false };
    expect(importOptions((k) => prefs[k])).toMatchObject({ delimiter: "\t", batchSize: 1, commitInterval: 0, stopOnError: false, header: true, dateFormat: "YYYY-MM-DD" });
    expect([percentOf({ done: 1, total: 3 }), percentOf({ done: 5, total: 0 })]).toEqual([33, 0]);
  });
});
