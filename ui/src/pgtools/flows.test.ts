import { describe, expect, it } from "vitest";
import type { Connection } from "../connection/model";
import { ensureLoaded, listItems, setRestoreFile, startBackup, startRestore, stateOf, stopJob, update, type PgDeps } from "./flows";
import { SCHEMA_LIMIT } from "./logic";
import { until } from "../testing/waits";
import type { ArchiveItem } from "./options";

const conn: Connection = { id: "c1", name: "Shop", type: "Basic", username: "alice", database: "shop" };
let n = 0;

const ITEMS: ArchiveItem[] = ["SCHEMA - sales", "TABLE sales orders", "TABLE DATA sales orders"].map((t, i) => {
  const [kind, schema, name] = t.startsWith("TABLE DATA") ? ["TABLE DATA", "sales", "orders"] : t.split(" ");
  return { line: `${i + 1}; 0 0 ${t} alice`, id: String(i + 1), kind, schema: schema === "-" ? "" : schema, name, owner: "alice" };
});

function fake(options: { schemaRows?: number; outcome?: Record<string, unknown>; confirm?: boolean } = {}) {
  const calls: [string, Record<string, unknown>][] = [];
  const notices: string[] = [];
  let push: ((r: unknown) => void) | null = null;
  let release: (() => void) | null = null;
  const deps: PgDeps = {
    async call(command, args) {
      calls.push([command, args]);
      switch (command) {
        case "pg_tools_find":
          return ["pg_dump", "pg_dumpall", "pg_restore", "psql"].map((name) => ({ name, path: `/usr/bin/${name}`, version: "15.4", major: 15 }));
        case "execute_query": {
          const sql = String(args.sql);
          if (sql.includes("server_version_num")) return { results: [{ rows: [["15", "shop"]] }] };
          if (sql.includes("current_schema()")) {
            const rows = Array.from({ length: options.schemaRows ?? 2 }, (_, i) => [`s${i}`, "public"]);
            return { results: [{ rows, hasNextPage: (options.schemaRows ?? 2) >= SCHEMA_LIMIT }] };
          }
          return { results: [{ rows: [["public", "orders"]] }] };
        }
        case "pg_restore_list":
          // in two parts, column by column, as the core sends a long list
          for (const part of [ITEMS.slice(0, 2), ITEMS.slice(2)]) {
            push?.({ line: part.map((i) => i.line), id: part.map((i) => i.id), kind: part.map((i) => i.kind), schema: part.map((i) => i.schema), name: part.map((i) => i.name), owner: part.map((i) => i.owner) });
          }
          return { count: ITEMS.length };
        case "pg_tool_run":
          push?.({ kind: "started", tool: "pg_dump", version: "15.4", command: "pg_dump --format=c" });
          push?.({ kind: "line", text: "pg_dump: dumping contents" });
          await new Promise<void>((r) => {
            release = r;
            if (!options.outcome?.wait) r();
          });
          return { success: true, cancelled: false, exitCode: 0, seconds: 1.25, bytes: 1536, errors: [], ...options.outcome };
        case "pg_tool_cancel":
          release?.();
          return null;
      }
      throw `unexpected ${command}`;
    },
    channel: (on) => ((push = on), { close: () => (push = null) }),
    confirm: async (o) => (notices.push(`confirm: ${o.message}`), options.confirm ?? true),
    info: (t) => notices.push(`info: ${t}`),
    error: (e) => notices.push(`error: ${String(e)}`),
    now: () => new Date(2027, 0, 3, 9, 5),
    pref: () => "",
    environment: () => null,
    openDialog: async () => null,
    saveDialog: async () => null,
    writeText: async () => {},
  };
  return { deps, calls, notices };
}

describe("the Backup/Restore window's flows", () => {
  it("loads once, with a high row limit, and says when the schema list is cut", async () => {
    const id = `pgtool-${++n}`;
    const f = fake({ schemaRows: SCHEMA_LIMIT });
    await ensureLoaded(f.deps, id, conn);
    await ensureLoaded(f.deps, id, conn);
    const reads = f.calls.filter(([c]) => c === "execute_query");
    expect(f.calls.filter(([c]) => c === "pg_tools_find")).toHaveLength(1);
    expect(reads.find(([, a]) => String(a.sql).includes("current_schema()"))?.[1].maxRows).toBe(SCHEMA_LIMIT);
    const s = stateOf(id);
    expect([s.schemasCut, s.tableSchema, s.server, s.tablesOf.public]).toEqual([true, "public", { major: 15, database: "shop" }, ["orders"]]);
  });

  it("runs a backup: log, Completed and its notice", async () => {
    const id = `pgtool-${++n}`;
    const f = fake();
    stateOf(id);
    update(id, (s) => ({ backup: { ...s.backup, file: "/t/shop.backup" }, server: { major: 15, database: "shop" } }));
    await startBackup(f.deps, id, conn);
    const job = await until(() => (stateOf(id).run?.running === false ? stateOf(id).run : null), 5000, "the backup to end");
    expect(job.state).toBe("Completed");
    expect(job.jobId).toBe(`${id}-${new Date(2027, 0, 3, 9, 5).getTime()}`);
    expect(job.log).toEqual([
      "Back up the database shop to /t/shop.backup",
      "pg_dump 15.4: pg_dump --format=c",
      "",
      "pg_dump: dumping contents",
      "",
      "1.5 kB written to /t/shop.backup. (1.3 s)",
    ]);
    expect(f.notices).toContain("info: 1.5 kB written to /t/shop.backup. (1.3 s)");
    const request = f.calls.find(([c]) => c === "pg_tool_run")![1].request as Record<string, unknown>;
    expect(Object.keys(request)).toEqual(["jobId", "backup", "toolsFolder"]);
    expect(request.toolsFolder).toBeNull();
  });

  it("Stop asks, then cancels the job, which ends Stopped", async () => {
    const id = `pgtool-${++n}`;
    const f = fake({ outcome: { wait: true, success: false, cancelled: true, exitCode: null } });
    stateOf(id);
    update(id, (s) => ({ backup: { ...s.backup, file: "/t/x.backup" } }));
    const running = startBackup(f.deps, id, conn);
    await until(() => stateOf(id).run?.state === "Running", 5000, "the backup to run");
    await stopJob(f.deps, id);
    await running;
    expect(f.notices[0]).toBe("confirm: Stop the backup? The backup is left unfinished: do not restore it.");
    expect(f.calls.at(-1)).toEqual(["pg_tool_cancel", { jobId: stateOf(id).run!.jobId }]);
    expect(stateOf(id).run?.state).toBe("Stopped");
  });

  it("lists the items, chooses all, and a new file drops the list; the restore asks first", async () => {
    const id = `pgtool-${++n}`;
    const f = fake({ confirm: false });
    stateOf(id, { operation: "restore" });
    setRestoreFile(id, "/b/shop.backup");
    await listItems(f.deps, id, conn);
    expect(stateOf(id).items).toEqual(ITEMS);
    expect(stateOf(id).restore.items).toEqual(ITEMS.map((i) => i.line));
    await startRestore(f.deps, id, conn);
    expect(f.notices[0]).toMatch(/^confirm: Restore the whole backup|^confirm: Restore 3 chosen items/);
    expect(f.calls.some(([c]) => c === "pg_tool_run")).toBe(false);
    setRestoreFile(id, "/b/other.backup");
    expect([stateOf(id).items, stateOf(id).restore.items]).toEqual([null, []]);
  });
});
