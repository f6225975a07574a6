import { describe, expect, it } from "vitest";
import { Binds } from "./matching";
import { hitsOf, planParts } from "./objectSearch";
import { schemaCondition } from "./sql";
import { blankObjectCriteria, type ObjectCriteria } from "./store";

const crit = (over: Partial<ObjectCriteria>): ObjectCriteria => ({ ...blankObjectCriteria(), ...over });

function plan(criteria: ObjectCriteria, answers: Record<string, string[][]> = {}, limit = 1000) {
  const sent: { sql: string; binds: Record<string, string>; rows: number }[] = [];
  const out = { collected: new Map(), excludedKeys: new Set<string>(), truncated: false, linesCollected: 0, cancelled: () => false };
  const parts = planParts({ criteria, scope: { schema: "app", excluded: [] }, limit }, async (sql, binds, rows) => {
    sent.push({ sql, binds, rows });
    const key = Object.keys(answers).find((k) => sql.includes(k));
    return key ? answers[key] : [];
  }, out);
  return { parts, sent, out };
}

describe("the parts of an object search", () => {
  it.each<[string, Partial<ObjectCriteria>, string[]]>([
    ["a name-or-content text", { text: "orders" }, ["object names", "function, procedure and trigger source", "view queries", "materialized view queries", "table columns"]],
    ["a content-only text runs no name query", { text: "orders", searchIn: "content" }, ["function, procedure and trigger source", "view queries", "materialized view queries", "table columns"]],
    ["a name-only text", { text: "orders", searchIn: "name" }, ["object names"]],
    ["exclusions and a type choice", { text: "x", types: ["FUNCTION"], exclude: [{ text: "old", match: "contains", matchCase: false }] }, ["excluded texts in stored source", "object names", "function, procedure and trigger source"]],
  ])("%s", (_, over, labels) => {
    expect(plan(crit(over)).parts.map((p) => p.label)).toEqual(labels);
  });

  it("writes every user text as a bind", async () => {
    const { parts, sent } = plan(crit({ text: "x' or 'a'='a", searchIn: "both", ignoreSpaces: false }));
    for (const p of parts) await p.run();
    for (const s of sent) expect(s.sql).not.toContain("x' or");
    expect(sent.some((s) => Object.values(s.binds).includes("x' or 'a'='a"))).toBe(true);
  });

  it("keeps the line budget and flags the cut", async () => {
    const lines = Array.from({ length: 6 }, (_, i) => ["app", "f(integer)", "FUNCTION", String(i + 1), `x := total_${i};`]);
    const { parts, out, sent } = plan(crit({ text: "total", searchIn: "content", types: ["FUNCTION"] }), { "p.proname || '('": lines }, 5);
    await parts[0].run();
    expect(sent[0].rows).toBe(6);
    expect(sent[0].sql).toMatch(/limit 6$/);
    expect(out.truncated).toBe(true);
    expect(out.linesCollected).toBe(5);
    const { hits } = hitsOf(out.collected.values(), [{ text: "total", position: "any", exact: false, matchCase: false, searchIn: "content", ignoreSpaces: true }], [], new Set());
    expect(hits).toHaveLength(1);
    expect(hits[0]).toMatchObject({ name: "f(integer)", matchType: "Content" });
    expect(hits[0].lines.map((l) => l.line)).toEqual([1, 2, 3, 4, 5]);
  });

  it("finds a function by its exact name although its label has arguments", async () => {
    const { parts, out } = plan(crit({ text: "calc_total", match: "exact", searchIn: "name" }), { "from (\nselect n.nspname as owner, c.relname": [["app", "calc_total(integer)", "FUNCTION"], ["app", "calc_total2()", "FUNCTION"]] });
    await parts[0].run();
    const terms = [{ text: "calc_total", position: "any" as const, exact: true, matchCase: false, searchIn: "name" as const, ignoreSpaces: true }];
    expect(hitsOf(out.collected.values(), terms, [], new Set()).hits.map((h) => h.name)).toEqual(["calc_total(integer)"]);
  });
});

describe("schema condition", () => {
  it.each<[string, { schema: string | null; excluded: string[] }, number]>([
    ["one schema", { schema: "app", excluded: [] }, 0],
    ["nothing excluded", { schema: null, excluded: [] }, 0],
    ["2000 excluded names", { schema: null, excluded: Array.from({ length: 2000 }, (_, i) => `pg_temp_${i}`) }, 3],
    ["900 names", { schema: null, excluded: Array.from({ length: 900 }, (_, i) => `s${i}`) }, 1],
  ])("%s", (_, scope, groups) => {
    const b = new Binds();
    const sql = schemaCondition("owner", scope, b);
    expect((sql.match(/not in \(/g) ?? []).length).toBe(groups);
    if (scope.schema) expect(sql).toBe("owner = :T1");
    if (!scope.schema && !scope.excluded.length) expect(sql).toBe("1 = 1");
    expect(Object.keys(b.values)).toHaveLength(scope.schema ? 1 : scope.excluded.length);
    if (groups === 3) expect(sql.split(" and ").map((g) => g.split(",").length)).toEqual([900, 900, 200]);
  });
});
