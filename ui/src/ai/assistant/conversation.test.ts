import { beforeEach, describe, expect, it } from "vitest";
import { ask, correctAfterFailure, exampleQuestions, useConversation, type AskDeps } from "./conversation";
import type { TableEntry } from "./prompt";

const t = (name: string, columns: string[]): TableEntry => ({ name, type: "TABLE", columns: columns.map((c) => ({ name: c, type: "text" })), comment: "", columnComments: {}, references: [], referencedBy: [] });
const tables = [t("departments", ["id", "name"]), t("employees", ["id", "department_id"]), t("invoices", ["id"])];

function deps(answers: string[]) {
  const sent: { role: string; content: string }[][] = [];
  const d: AskDeps = {
    ready: async () => true,
    tables: () => tables,
    schema: () => "public",
    pref: () => undefined,
    now: () => new Date("2026-12-31T23:59:00Z"),
    chat: async (a, on) => {
      sent.push(a.messages);
      const text = answers.shift() ?? "ok";
      on({ kind: "loading" });
      on({ kind: "text", text });
      return { text, cancelled: false, elapsedMs: 10 };
    },
  };
  return { d, sent };
}

beforeEach(() => useConversation.setState({ messages: [], busy: "idle" }));

describe("asking", () => {
  it("describes the question's tables; a follow-up that names none reuses them", async () => {
    const { d, sent } = deps(["```sql\nselect 1\n```", "again"]);
    await ask(d, "How many employees per department?");
    await ask(d, "and last year?");
    const msgs = useConversation.getState().messages;
    expect(msgs.map((m) => [m.role, m.tables ?? null])).toEqual([
      ["user", null], ["assistant", ["employees", "departments"]], ["user", null], ["assistant", ["employees", "departments"]],
    ]);
    expect(sent[1].map((m) => m.role)).toEqual(["system", "user", "assistant", "user"]);
    expect(sent[1][0].content).toContain("Other tables and views of the schema (names only; ask the user to name them in the question to see their columns):\ninvoices");
    expect(useConversation.getState().busy).toBe("idle");
  });

  it("asks for one correction per question only", async () => {
    const { d, sent } = deps(["```sql\nselect nope\n```", "```sql\nselect nope2\n```"]);
    await ask(d, "employees");
    const first = useConversation.getState().messages[1];
    await correctAfterFailure(d, first.id, "select nope", 'ERROR: column "nope" does not exist\n\nLINE 1: select nope\n       ^\nmore');
    expect(sent).toHaveLength(2);
    expect(sent[1].at(-1)!.content).toBe('The query failed in the database with:\nERROR: column "nope" does not exist\nLINE 1: select nope\n       ^\n\nThe query was:\nselect nope\n\nCorrect the query.');
    const corrected = useConversation.getState().messages[3];
    await correctAfterFailure(d, corrected.id, "select nope2", "ERROR: again");
    expect(sent).toHaveLength(2);
    expect(useConversation.getState().messages[2].correction).toBe(true);
  });

  it("keeps a failed chat's error and ignores blank questions", async () => {
    const { d } = deps([]);
    d.chat = async () => {
      throw new Error("The AI optimizer's model did not finish loading within 5 minutes.");
    };
    await ask(d, "   ");
    expect(useConversation.getState().messages).toEqual([]);
    await ask(d, "employees");
    expect(useConversation.getState().messages[1]).toMatchObject({ streaming: false, error: "The AI optimizer's model did not finish loading within 5 minutes." });
  });
});

describe("the asked question", () => {
  it("stays with the asker until the conversation takes it", async () => {
    const { d } = deps(["ok"]);
    let taken = 0;
    await ask({ ...d, ready: async () => false }, "employees per department", false, () => taken++);
    expect([taken, useConversation.getState().messages.length]).toEqual([0, 0]);
    await ask(d, "employees per department", false, () => taken++);
    expect(taken).toBe(1);
    expect(useConversation.getState().messages[0].text).toBe("employees per department");
  });
});

describe("example questions", () => {
  const orders: TableEntry = { ...t("orders", ["id", "customer_id"]), columns: [{ name: "id", type: "integer" }, { name: "placed_at", type: "timestamp with time zone" }],
    references: [{ columns: ["customer_id"], parent: "customers", parentColumns: ["id"] }] };
  const customers: TableEntry = { ...t("customers", ["id", "name"]), referencedBy: ["orders"] };
  const view: TableEntry = { ...t("v_sales", ["day"]), type: "VIEW", columns: [{ name: "day", type: "date" }] };
  it.each([
    ["none without tables", [], []],
    ["from the tables, the most referenced first", [orders, customers, view],
      ["How many rows has customers?", "The latest 10 orders with their customers", "orders per month this year, by placed_at"]],
    ["a lone table without keys or dates", [t("notes", ["id"])], ["How many rows has notes?"]],
    ["views are not offered", [view], []],
  ] as [string, TableEntry[], string[]][])("%s", (_n, list, want) => {
    expect(exampleQuestions(list)).toEqual(want);
  });
});
