import { describe, expect, it } from "vitest";
import { psqlOnlyLine, runScriptItems, scriptEnd, scriptItems, type StatementOutcome } from "./scriptRun";

function items(text: string) {
  const r = scriptItems(text);
  if ("refusal" in r) throw new Error(r.refusal);
  return r.items;
}

function recorder(fail: (sql: string, n: number) => StatementOutcome | null = () => null, cancelAfter = Infinity) {
  const ran: string[] = [];
  const progress: number[] = [];
  const log: string[] = [];
  let closed: boolean | null = null;
  const deps = {
    execute: async (sql: string) => {
      ran.push(sql);
      return fail(sql, ran.length) ?? { error: null };
    },
    close: async (commit: boolean) => void (closed = commit),
    cancelled: () => ran.length >= cancelAfter,
    progress: (p: { done: number }) => void progress.push(p.done),
    log: (l: string) => void log.push(l),
  };
  return { deps, ran, progress, log, closed: () => closed };
}

describe("refusing what only psql runs", () => {
  it.each([
    ["insert into t values (1);\n\\connect other\ninsert into t values (2);", 2, "\\connect other"],
    ["\\i other.sql\n", 1, "\\i other.sql"],
    ["select 1;\n  \\copy t from 'f'\n", 2, "\\copy t from 'f'"],
  ])("%j refuses line %d", (text, line, shown) => {
    expect(psqlOnlyLine(text)).toEqual({ line, text: shown });
    const r = scriptItems(text);
    expect("refusal" in r && r.refusal).toContain(`Line ${line} holds the psql command ${shown}: nothing was run.`);
    expect("refusal" in r && r.refusal).toContain("Tools › Restore…");
  });

  it.each([
    ["\\restrict abc\nselect 1;\n\\unrestrict abc\n"],
    ["insert into t values ('a\n\\connect x');\n"],
    ["create function f() returns text language sql as $$\n\\connect x\n$$;\n"],
    ["-- \\connect in a comment\nselect 1;\n"],
    ["/* a\n\\i b */ select 1;"],
  ])("passes %j", (text) => {
    expect(psqlOnlyLine(text)).toBeNull();
  });

  it("refuses COPY FROM stdin with its line, counted after quoted line breaks", () => {
    const r = scriptItems("insert into t values ('a\r\nb');\r\n\r\nCOPY public.t (a) FROM stdin;\r\n1\r\n\\.\r\n");
    expect("refusal" in r).toBe(true);
    expect((r as { refusal: string }).refusal).toMatch(/^Line 4 holds COPY … FROM stdin, whose rows only psql can send: nothing was run\./);
    const copy = scriptItems("select 1;\ncopy t from stdin;\n");
    expect((copy as { refusal: string }).refusal).toContain("Line 2 holds COPY … FROM stdin");
  });

  it("splits Windows line ends like plain ones", () => {
    const lf = items("insert into t values (1);\ninsert into t values (2);\n").map((i) => [i.kind, i.line]);
    expect(items("insert into t values (1);\r\ninsert into t values (2);\r\n").map((i) => [i.kind, i.line])).toEqual(lf);
  });
});

describe("running a script", () => {
  const inserts = (n: number) => Array.from({ length: n }, (_, i) => `insert into t values (${i});`).join("\n");

  it("reports progress at 50, 100 and the last of 120 statements and commits", async () => {
    const r = recorder();
    const out = await runScriptItems(items(inserts(120)), { stopOnError: true, commitAtEnd: true }, r.deps);
    expect(r.progress).toEqual([50, 100, 120, 120]);
    expect(r.closed()).toBe(true);
    expect(scriptEnd(out, { stopOnError: true, commitAtEnd: true })).toEqual({ state: "Completed", line: "120 statements in the script; committed." });
  });

  const failing = (sql: string) => (sql.includes("(6)") ? { error: { message: "duplicate key" } } : null);

  it.each([
    [true, true, "Stopped at an error", "rolled back to its last COMMIT", false, 7],
    [false, true, "Completed with 1 error", "committed", true, 10],
    [false, false, "Completed with 1 error", "not committed: rolled back to its last COMMIT", false, 10],
  ])("stopOnError %s, commitAtEnd %s ends %j", async (stopOnError, commitAtEnd, state, how, committed, ran) => {
    const r = recorder(failing);
    const options = { stopOnError, commitAtEnd };
    const out = await runScriptItems(items(inserts(10)), options, r.deps);
    expect(r.log).toContain("Line 7: duplicate key");
    expect(r.ran.length).toBe(ran);
    expect(r.closed()).toBe(committed);
    expect(scriptEnd(out, options)).toEqual({ state, line: `10 statements in the script; ${how}.` });
  });

  it("closes without commit when the session is lost or a call throws", async () => {
    const lost = recorder((_s, n) => (n === 3 ? { error: { message: "server closed the connection" }, connectionLost: true } : null));
    const a = await runScriptItems(items(inserts(10)), { stopOnError: false, commitAtEnd: true }, lost.deps);
    expect([lost.ran.length, lost.closed(), a.failure]).toEqual([3, false, "server closed the connection"]);
    expect(scriptEnd(a, { stopOnError: false, commitAtEnd: true }).state).toBe("Failed");
    const thrown = recorder((_s, n) => {
      if (n === 2) throw new Error("no such session");
      return null;
    });
    const b = await runScriptItems(items(inserts(5)), { stopOnError: false, commitAtEnd: true }, thrown.deps);
    expect([thrown.closed(), b.failure]).toEqual([false, "no such session"]);
  });

  it("stops before the next item when cancelled, without commit", async () => {
    const r = recorder(() => null, 4);
    const out = await runScriptItems(items(inserts(10)), { stopOnError: true, commitAtEnd: true }, r.deps);
    expect([r.ran.length, r.closed(), out.cancelled]).toEqual([4, false, true]);
    expect(scriptEnd(out, { stopOnError: true, commitAtEnd: true }).state).toBe("Stopped");
  });

  it("logs PROMPT, passes SET and REMARK silently and counts the others", async () => {
    const r = recorder();
    const text = "set echo on\nremark hello\nprompt Loading the rows\nspool out.txt\ndefine x = 1\ninsert into t values (1);\n";
    await runScriptItems(items(text), { stopOnError: true, commitAtEnd: true }, r.deps);
    expect(r.log).toEqual(["Loading the rows", "2 SQL*Plus commands passed over (not needed in Tazlo IDE)."]);
  });
});
