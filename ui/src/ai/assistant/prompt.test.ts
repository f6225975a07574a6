import { describe, expect, it } from "vitest";
import { changesData, cutColumns, fitAssistantPrompt, pick, score, sqlBlocks, tableText, todayUtc, trimHistory, wordsOf, type TableEntry } from "./prompt";

const t = (name: string, columns: string[], extra: Partial<TableEntry> = {}): TableEntry => ({
  name, type: "TABLE", columns: columns.map((c) => ({ name: c, type: "integer" })), comment: "", columnComments: {}, references: [], referencedBy: [], ...extra,
});
const employees = t("employees", ["id", "name", "department_id", "location_id"], {
  references: [{ columns: ["department_id"], parent: "departments", parentColumns: ["id"] }, { columns: ["location_id"], parent: "locations", parentColumns: ["id"] }],
});
const departments = t("departments", ["id", "name"], { referencedBy: ["employees"] });
const locations = t("locations", ["id", "city"], { referencedBy: ["employees"] });
const invoices = t("invoices", ["id", "total"], { comment: "Bills sent to buyers" });
const all = [departments, employees, invoices, locations];

describe("choosing tables", () => {
  it.each([
    ["How many employees per department?", ["employee", "department"]],
    ["Show the boxes, churches and cities", ["box", "church", "city"]],
    ["glass class", ["glass", "class"]],
    ["مبيعات اليوم", ["مبيعات", "اليوم"]],
  ])("%j gives the words %j", (text, words) => expect(wordsOf(text)).toEqual(words));
  it("scores names, columns and comments", () => {
    expect(score(employees, ["employee"])).toBe(6);
    expect(score(employees, ["department"])).toBe(2);
    expect(score(departments, ["depart"])).toBe(3);
    expect(score(invoices, ["buyer"])).toBe(1);
  });
  it("takes the best tables and the ones they join to", () => {
    expect(pick(all, "How many employees per department?", 15).map((x) => x.name)).toEqual(["employees", "departments", "locations"]);
    expect(pick(all, "and last year?", 15)).toEqual([]);
    expect(pick(all, "employees", 1).map((x) => x.name)).toEqual(["employees"]);
  });
  it("cuts 300 columns to 60: keys and ids, then the question's, in their order", () => {
    const wide = t("wide", [...Array.from({ length: 298 }, (_, i) => `c${i}`), "amount_total", "buyer_id"]);
    const cut = cutColumns(wide, 60, ["amount"]);
    expect(cut.columns.map((c) => c.name)).toEqual([...Array.from({ length: 58 }, (_, i) => `c${i}`), "amount_total", "buyer_id"]);
    expect(cut.hiddenColumns).toBe(240);
    expect(tableText(cut)).toContain("  -- … and 240 more columns, not listed\n);");
  });
});

describe("the prompt", () => {
  it("writes tables as CREATE statements with keys and comments", () => {
    expect(tableText({ ...employees, comment: "People  who\nwork", columnComments: { name: "Full name" } })).toBe(
      "-- People who work\nCREATE TABLE employees (\n  id integer,\n  name integer, -- Full name\n  department_id integer,\n  location_id integer,\n  FOREIGN KEY (department_id) REFERENCES departments (id),\n  FOREIGN KEY (location_id) REFERENCES locations (id)\n);",
    );
    expect(tableText({ ...t("Big View", ["x"]), type: "VIEW" })).toBe('CREATE VIEW -- columns of the view:\n-- "Big View" (\n  x integer\n);');
  });
  it("fits the other names into half the budget and says when no table matched", () => {
    const { prompt } = fitAssistantPrompt("public", "2026-12-31", [], ["alpha", "beta", "gamma"], "q", 14);
    expect(prompt).toContain("(no table matches the question)\n\nOther tables and views of the schema (names only; ask the user to name them in the question to see their columns):\nalpha");
    expect(prompt).not.toContain("beta");
    expect(prompt).toContain("Today is 2026-12-31. The connected schema is public.");
  });
  it("drops the oldest question and answer together", () => {
    const long = "x".repeat(3000);
    const h = [{ role: "user" as const, text: long }, { role: "assistant" as const, text: long }, { role: "user" as const, text: "b" }, { role: "assistant" as const, text: "c" }];
    expect(trimHistory(h, "q", 4096, 800).history.map((m) => m.text)).toEqual(["b", "c"]);
    expect(trimHistory(h, "q", 16384, 800).history).toHaveLength(4);
  });
  it("takes the UTC date", () => expect(todayUtc(new Date("2026-12-31T23:30:00-05:00"))).toBe("2027-01-01"));
});

describe("reading an answer", () => {
  it.each([
    ["select 1", false],
    ["-- the rows\n/* note */ WITH a as (select 1) select * from a", false],
    ["-- first a comment\nUPDATE t set x = 1", true],
    ["(select 1)", true],
    ["delete from t", true],
  ])("%j changes data: %s", (sql, changes) => expect(changesData(sql)).toBe(changes));
  it("finds every fenced block, whatever its info string", () => expect(sqlBlocks("a\n```sql\nselect 1\n```\nb\n```pgsql x\n\n```\n```\nselect 2\n```")).toEqual(["select 1", "select 2"]));
});
