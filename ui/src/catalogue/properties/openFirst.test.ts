import { beforeEach, describe, expect, it } from "vitest";
import type { Connection } from "../../connection/model";
import { openFirstOf } from "./open";
import { useObjectWindows, type WindowServices } from "./store";

// A catalogue that knows the table orders in public and the function total in app.
const known: Record<string, [string, string, string | null]> = {
  orders: ["TABLE", "public", null],
  total: ["FUNCTION", "app", "n integer"],
};

function services(): WindowServices {
  return {
    call: async <T,>(_command: string, args: Record<string, unknown>) => {
      const sql = String(args.sql);
      if (sql === "select current_schema()") return { results: [{ rows: [["public"]] }] } as T;
      const name = Object.keys(known).find((n) => sql.includes(`= '${n}'`));
      const inSchema = /n\.nspname = '([^']+)'/.exec(sql)?.[1];
      const hit = name && (!inSchema || inSchema === known[name][1]) ? [known[name]] : [];
      return { results: [{ rows: hit }] } as T;
    },
    guard: async () => true,
    confirm: async () => true,
    copyText: async () => true,
    info: () => {},
  };
}

const conn = { id: "first-of", name: "T", type: "Basic" } as Connection;

describe("opening the first of several candidates", () => {
  beforeEach(() => useObjectWindows.setState({ connection: null, stack: [], describes: [], services: services() }));

  const cases: { label: string; candidates: { name: string; schema?: string | null }[]; status: string[]; opened: object | null }[] = [
    // the alias first (not an object), then its table
    { label: "o.id", candidates: [{ schema: "o", name: "id" }, { name: "orders" }, { name: "o" }], status: ["Opening properties of o.id…", "Properties of o.id"], opened: { group: "tables", name: "orders", schema: null } },
    // a schema of its own stays in the reference
    { label: "app.total", candidates: [{ schema: "app", name: "total" }], status: ["Opening properties of app.total…", "Properties of app.total"], opened: { group: "functions", name: "total", schema: "app", signature: "n integer" } },
    { label: "nothing", candidates: [{ name: "nothing" }], status: ["Opening properties of nothing…", "nothing: not found"], opened: null },
  ];
  it.each(cases)("$label", async ({ label, candidates, status, opened }) => {
    const seen: string[] = [];
    const ok = await openFirstOf(conn, label, candidates, (t) => seen.push(t));
    expect(seen).toEqual(status);
    expect(ok).toBe(!!opened);
    const top = useObjectWindows.getState().stack.at(-1) ?? null;
    if (opened) expect(top).toMatchObject(opened);
    else expect(top).toBeNull();
  });

  it("asks for a connection first", async () => {
    const told: string[] = [];
    expect(await openFirstOf(null, "orders", [{ name: "orders" }], () => {}, (t) => told.push(t))).toBe(false);
    expect(told).toEqual(["Connect to a database to view object properties."]);
  });
});
