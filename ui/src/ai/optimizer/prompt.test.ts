import { describe, expect, it } from "vitest";
import {
  codeBlocks, correctionMessage, estimateTokens, factsText, fitPrompt, messagesCost, namesUsed, nullWarnings, readAnswer,
  releaseText, SYSTEM_PROMPT, warningText, type TableFacts,
} from "./prompt";

const v = (major: number, full = "", banner = "") => ({ major, minor: 4, full, banner });

const orders: TableFacts = {
  owner: "public",
  name: "orders",
  numRows: 1234567,
  blocks: 9000,
  lastAnalyzed: "2026-12-01 10:00:00",
  partitioned: false,
  columns: [
    { name: "id", dataType: "integer", nullable: false, numDistinct: 1234567 },
    { name: "amount", dataType: "numeric", nullable: true, numNulls: 12, histogram: "EQUI-DEPTH" },
    { name: "discount", dataType: "numeric", nullable: true, numNulls: 0 },
    { name: "note", dataType: "text", nullable: true, numNulls: null, histogram: "NONE" },
    { name: "customer_id", dataType: "integer", nullable: true },
  ],
  indexes: [
    { name: "orders_pkey", indexType: "btree", unique: true, status: "VALID", columns: ["id"] },
    { name: "orders_customer", indexType: "btree", unique: false, status: "INVALID", columns: ["customer_id"] },
  ],
};

describe("release text", () => {
  it.each([
    [null, ["Database: PostgreSQL (release unknown). Write SQL that PostgreSQL 12 accepts unless the statement itself uses newer syntax."]],
    [v(0), ["Database: PostgreSQL (release unknown)."]],
    [v(11), ["Database: PostgreSQL 11.4. Write SQL", "NOT available in this release (never use): generated columns"], ["Available in this release"]],
    [v(14, "14.10", "PostgreSQL 14.10 on x86_64\nsecond line"), ["Database: PostgreSQL 14.10, PostgreSQL 14.10 on x86_64. Write", "Available in this release: generated columns", "date_bin().", "NOT available in this release (never use): MERGE, UNIQUE NULLS NOT DISTINCT; any_value()"], ["second line"]],
    [v(17, "17.2"), ["Available in this release:", "faster B-tree scans of IN lists."], ["NOT available"]],
  ] as const)("%j", (version, has, lacks: readonly string[] = []) => {
    const t = releaseText(version as never);
    for (const h of has) expect(t).toContain(h);
    for (const l of lacks) expect(t).not.toContain(l);
  });
  it("splits the features of 14 at their release", () => {
    const [, have, lack] = releaseText(v(14)).split("\n");
    expect(have.split("; ")).toHaveLength(3);
    expect(lack.split("; ").length).toBeGreaterThanOrEqual(3);
  });
});

describe("system prompt and token estimate", () => {
  it("has 27 lines in the answer form", () => {
    const lines = SYSTEM_PROMPT.split("\n");
    expect(lines).toHaveLength(27);
    expect(lines[13]).toBe("## Findings");
    expect(lines[16]).toBe("```sql");
    expect(lines[26]).toBe("two to four sentences.");
  });
  it.each([
    ["", 0],
    ["ab", 1],
    ["abc", 1],
    ["abcd", 2],
    ["äöü", 2],
    ["aä", 1],
  ])("%j costs %i", (text, n) => expect(estimateTokens(text)).toBe(n));
  it("adds 8 per message", () => expect(messagesCost([{ role: "user", content: "ab" }, { role: "system", content: "" }])).toBe(17));
});

describe("names used and facts text", () => {
  it("takes words upper-cased and quoted names as written, never literals or comments", () => {
    const names = namesUsed(`select Amount, "Mixed Case", x$1 from t -- note\n where s = 'discount' /* customer_id */`);
    expect([...names]).toEqual(expect.arrayContaining(["SELECT", "AMOUNT", "Mixed Case", "X$1", "T", "WHERE", "S"]));
    for (const n of ["NOTE", "DISCOUNT", "CUSTOMER_ID"]) expect(names.has(n)).toBe(false);
  });
  it("describes the used and indexed columns with their notes", () => {
    expect(factsText(orders, namesUsed("select AMOUNT from orders where note = 'discount'"))).toBe(
      [
        "TABLE public.orders: 1,234,567 rows, 9,000 blocks, statistics of 2026-12-01 10:00:00",
        "  Columns:",
        "    id integer (NOT NULL, 1,234,567 distinct)",
        "    amount numeric (12 nulls, histogram EQUI-DEPTH)",
        "    note text",
        "    customer_id integer",
        "    … and 1 more columns the statement does not use",
        "  Indexes:",
        "    orders_pkey UNIQUE btree (id)",
        "    orders_customer btree (customer_id) — INVALID",
      ].join("\n"),
    );
  });
  it("marks missing statistics and tables without indexes", () => {
    const t = factsText({ ...orders, numRows: null, lastAnalyzed: "", partitioned: true, indexes: [] }, null);
    expect(t.split("\n")[0]).toBe("TABLE public.orders: ? rows, 9,000 blocks, NO STATISTICS, partitioned");
    expect(t).toContain("    discount numeric\n");
    expect(t.endsWith("  Indexes: none")).toBe(true);
  });
});

describe("prompt fitting", () => {
  const plan95 = Array.from({ length: 95 }, (_, i) => `${i}: Seq Scan on t${i} (cost=0.00..1.00 rows=1 width=4)`);
  const wide = { ...orders, columns: [...orders.columns, ...Array.from({ length: 20 }, (_, i) => ({ name: `extra_${i}`, dataType: "text", nullable: true }))] };
  const base = { sql: "select amount from orders", version: v(15, "15.5"), tables: [wide, { ...wide, name: "lines" }] };
  const user = (m: { content: string }[]) => m[1].content;
  it("takes everything when it fits", () => {
    const m = fitPrompt({ ...base, planLines: ["a"], budget: 100000 });
    expect(m[0].content).toBe(SYSTEM_PROMPT);
    expect(user(m)).toContain("    discount numeric");
    expect(user(m)).toContain("TABLE public.lines");
  });
  it("cuts columns, then tables, then plan lines", () => {
    const all = messagesCost(fitPrompt({ ...base, planLines: ["a"], budget: 1e6 }));
    const m = fitPrompt({ ...base, planLines: ["a"], budget: all - 1 });
    expect(user(m)).not.toContain("extra_1 text");
    expect(user(m)).toContain("TABLE public.lines");
    const none = messagesCost(fitPrompt({ ...base, tables: [], planLines: ["a"], budget: 1e6 }));
    expect(user(fitPrompt({ ...base, planLines: ["a"], budget: none }))).toContain("(no table facts)");
  });
  it("cuts a long plan by ten lines at a time, then to 10", () => {
    const sizes: number[] = [];
    const costs = [94, 84, 74, 64, 54, 44, 34, 24, 14].map((k) =>
      messagesCost(fitPrompt({ ...base, tables: [], planLines: plan95.slice(0, k).concat(`… ${95 - k} more lines`), budget: 1e6 })));
    for (const c of costs) {
      const u = user(fitPrompt({ ...base, planLines: plan95, budget: c }));
      const lines = u.split("Execution plan (EXPLAIN):\n```\n")[1].split("\n```")[0].split("\n");
      sizes.push(lines.length - 1);
      expect(lines[lines.length - 1]).toBe(`… ${95 - (lines.length - 1)} more lines`);
    }
    expect(sizes).toEqual([94, 84, 74, 64, 54, 44, 34, 24, 14]);
    const last = user(fitPrompt({ ...base, planLines: plan95, budget: 10 }));
    const lines = last.split("Execution plan (EXPLAIN):\n```\n")[1].split("\n```")[0].split("\n");
    expect(lines).toEqual(plan95.slice(0, 10));
  });
});

describe("answer reading", () => {
  const original = "select * from orders where amount > 10";
  it.each([
    {
      what: "all sections",
      text: "## Findings\n- Seq Scan on orders (Id 1)\n2) NOT IN on a nullable column\n* None.\n\n## Rewritten query\n```sql\nselect id from orders where amount > 10\n```\n## Indexes\n```sql\nCREATE INDEX a ON t (x); CREATE INDEX b ON t (y);\ncreate   unique index c on t (z);\nDROP TABLE t;\n```\n## Why\nBecause.",
      findings: ["Seq Scan on orders (Id 1)", "NOT IN on a nullable column"],
      rewrite: "select id from orders where amount > 10",
      indexes: ["CREATE INDEX a ON t (x); CREATE INDEX b ON t (y);", "create   unique index c on t (z);"],
      why: "Because.",
    },
    {
      what: "two index statements on two lines, a None rewrite",
      text: "### findings:\nnone\n#### Rewrite\nNone\n# Index suggestions\n```postgresql\nCREATE INDEX a ON t (x);\nCREATE INDEX b ON t (y);\n```",
      findings: [],
      rewrite: null,
      indexes: ["CREATE INDEX a ON t (x);", "CREATE INDEX b ON t (y);"],
      why: "",
    },
    {
      what: "an index entry hiding another statement",
      text: "## Indexes\n```sql\nCREATE INDEX a ON t (x); DROP TABLE t;\n```",
      findings: [],
      rewrite: null,
      indexes: [],
      why: "",
    },
    {
      what: "no headings: the first block and the rest",
      text: "Try this:\n```sql\nselect id from orders\n```\nIt reads less.",
      findings: [],
      rewrite: "select id from orders",
      indexes: [],
      why: "Try this:\n\nIt reads less.",
    },
    {
      what: "a rewrite that only repeats the statement",
      text: "## Rewritten query\n```\nSELECT *   FROM orders\nWHERE amount > 10;\n```\n## Why\nIt is fine.\n## Why\nReally fine.",
      findings: [],
      rewrite: null,
      indexes: [],
      why: "Really fine.",
    },
  ])("$what", ({ text, findings, rewrite, indexes, why }) => {
    expect(readAnswer(text, original)).toEqual({ findings, rewrite, indexes, why });
  });
  it("drops empty blocks and unclosed ones", () => expect(codeBlocks("```sql\n\n```\n```\nx\n```\n```sql\ny")).toEqual(["x"]));
});

describe("NULL-safety check", () => {
  const tables = [orders];
  it.each([
    ["where coalesce(discount, 0) > 0", "where discount > 0", [{ column: "DISCOUNT", table: "public.orders", nulls: 0, expression: "coalesce(discount, 0)" }]],
    ["where coalesce(discount, 0) > 0", "where discount > 0 or discount is null", []],
    ["where coalesce(o.discount , 0) > 0", "where COALESCE(o.discount,0) > 0", []],
    ["where nullif(amount, 0) is not null", "where amount <> 0", [{ column: "AMOUNT", table: "public.orders", nulls: 12, expression: "nullif(amount, 0)" }]],
    ["where coalesce(id, 0) > 0", "where id > 0", []],
    ["where coalesce(missing, 1) = 1", "where missing = 1", [{ column: "MISSING", table: null, nulls: null, expression: "coalesce(missing, 1)" }]],
    ["where o.note  IS   NULL and 'x is null' = ''", "where o.note = ''", [{ column: "NOTE", table: "public.orders", nulls: null, expression: "o.note IS NULL" }]],
    ["where coalesce(discount, 0) > 0", null, []],
    ["where coalesce(1, discount) > 0", "where 1 > 0", []],
  ])("%s → %s", (original, rewrite, expected) => {
    expect(nullWarnings(`select * from orders ${original}`, rewrite && `select * from orders ${rewrite}`, tables)).toEqual(expected);
  });
  it("tells the reason by the NULL count", () => {
    const w = { expression: "coalesce(discount, 0)", column: "DISCOUNT", table: "public.orders", nulls: 0 };
    expect(warningText(w)).toBe("The rewrite drops coalesce(discount, 0), but DISCOUNT (public.orders) can be NULL: it is nullable (the statistics count no NULL now, but it may hold some). Rows with NULL would be lost or added.");
    expect(warningText({ ...w, nulls: 1500 })).toContain("1,500 rows have NULL in it.");
    expect(warningText({ ...w, table: null, nulls: null })).toContain("but DISCOUNT can be NULL: it can be NULL.");
  });
  it("writes the correction with the error's first three lines and the warnings", () => {
    const w = { expression: "coalesce(discount, 0)", column: "DISCOUNT", table: null, nulls: null };
    const m = correctionMessage("ERROR: column \"x\" does not exist\n\nLINE 1: select x\n       ^\nHINT: more", [w]);
    expect(m).toBe(
      "PostgreSQL rejected the rewritten query:\nERROR: column \"x\" does not exist\nLINE 1: select x\n       ^\n\nThe rewritten query changes the result for NULL values:\n- " +
        warningText(w) +
        "\nKeep the NULL handling: keep the expression (and suggest an expression index on it if that helps), or write the condition so NULL rows give the same result (for example column = 0 OR column IS NULL), and say whether it is actually faster.\n\nCorrect it. Answer in the same form.",
    );
  });
});
