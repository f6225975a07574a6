import { describe, expect, it } from "vitest";
import { buildDocumentStructure } from "../code/analysis";
import type { Connection } from "../connection/model";
import { buildDictionary, emptyMetadata, type CompletionMetadata, type DictionaryState } from "./dictionary";
import { buildIndex, expandSnippet, provideCompletions, rankSuggestions, type CompletionRequest } from "./engine";
import { caretPosition, tableReferences } from "./context";
import { parseSharedFiles } from "./sharedSnippets";
import { formatOverload, routineDocumentation } from "./signatures";
import { callAtCaret, foldingRanges, hoverText, outline, signatureHelp } from "./navigation";
import { escapeMarkdown } from "./markdown";

const conn: Connection = { id: "c1", name: "Local", type: "Basic", username: "scott" };

function dict(extra: Partial<CompletionMetadata> = {}, rest: Partial<CompletionMetadata> = {}): DictionaryState {
  const core: CompletionMetadata = {
    ...emptyMetadata(),
    objects: [["emp", "TABLE"], ["employees", "TABLE"], ["emp_v", "VIEW"], ["dept", "TABLE"], ["procedure_instances", "TABLE"], ["t", "TABLE"], ["hr", "SCHEMA"]],
    columns: [
      ["emp", "empno", "integer", "N"], ["emp", "ename", "text", "Y"], ["emp", "deptno", "integer", "Y"],
      ["dept", "deptno", "integer", "N"], ["dept", "dname", "text", "N"],
      ["t", "emp_id", "integer", "Y"],
    ],
    schema: "app",
    ...extra,
  };
  return buildDictionary(
    { core, rest: { ...emptyMetadata(), foreignKeys: [["app", "emp_dept_fk", "emp", "deptno", "app", "dept", "deptno"]], primaryKeys: [["app", "dept", "deptno"]], ...rest } },
    null,
    { status: "ready" },
  );
}

function request(textWithCaret: string, prefs: Record<string, unknown> = {}, d = dict(), manual = false): CompletionRequest {
  const caret = textWithCaret.indexOf("|");
  const text = textWithCaret.replace("|", "");
  return { text, caret, manual, dictionary: d, connection: conn, get: (k) => prefs[k], structure: buildDocumentStructure(text), now: new Date(2026, 0, 5) };
}

const labels = (r: CompletionRequest) => provideCompletions(r).suggestions.map((s) => s.label);

describe("ranking", () => {
  it("scores the exact table 1, a statement column 99, then 101 and 102", () => {
    const r = request("select emp| from t");
    const index = buildIndex(r.dictionary, r.get);
    const cols = provideCompletions(r).suggestions;
    expect(cols.slice(0, 4).map((s) => s.label)).toEqual(["emp", "emp_id", "employees", "emp_v"]);
    const ranked = rankSuggestions(index, "emp", "general", [{ label: "emp_id", upper: "EMP_ID", insertText: "emp_id", source: "statementColumns", rank: -1, position: 0 }] as never, r.get);
    expect(ranked.slice(0, 4).map((x) => x.score)).toEqual([1, 99, 101, 102]);
  });

  it("offers no SELECT keyword by default, the sel snippet only on a manual request", () => {
    expect(labels(request("sel|"))).not.toContain("SELECT");
    expect(labels(request("sel|"))).not.toContain("sel");
    expect(labels(request("sel|", {}, dict(), true))).toContain("sel");
    const on = labels(request("sel|", { "completion.source.keywords": true }, dict({ objects: [["selections", "TABLE"]] })));
    expect(on.indexOf("selections")).toBeLessThan(on.indexOf("SELECT"));
  });

  it("after FROM offers tables only, nothing while typing an alias", () => {
    expect(labels(request("select * from em|"))).toEqual(["emp", "employees", "emp_v"]);
    expect(labels(request("select * from emp |"))).toEqual(["e"]);
    expect(labels(request("select * from emp x|"))).toEqual([]);
  });
});

describe("qualifiers", () => {
  it("lists an alias's columns in table order with key marks", () => {
    const s = provideCompletions(request("select * from emp e where e.|")).suggestions;
    expect(s.map((x) => x.label)).toEqual(["⇅ Sort by name", "empno", "ename", "deptno"]);
    expect(s.filter((x) => x.preselect).map((x) => x.label)).toEqual(["empno"]);
    expect(s.find((x) => x.label === "deptno")!.detail).toBe("integer · FK → dept(deptno)");
  });

  it("offers all columns, the chooser and the sort switch in a select list", () => {
    const s = provideCompletions(request("select e.| from emp e")).suggestions;
    expect(s.slice(0, 3).map((x) => x.label)).toEqual(["* All columns", "Choose columns…", "⇅ Sort by name"]);
    expect(s[0]).toMatchObject({ detail: "3 columns", insertText: "empno,\n       e.ename,\n       e.deptno" });
    expect(s.slice(3).map((x) => x.label)).toEqual(["empno", "ename", "deptno"]);
    expect(s.some((x) => x.preselect)).toBe(false);
  });

  it("filters by the partial", () => {
    expect(labels(request("select * from emp e where e.en|"))).toEqual(["ename"]);
  });
});

describe("aliases and joins", () => {
  it.each([
    ["select * from procedure_instances |", "pi"],
    ["select * from pi, procedure_instances |", "pi2"],
    ["update dept |", "d"],
  ])("%s suggests %s", (text, alias) => {
    expect(labels(request(text))).toEqual([alias]);
  });

  it("offers the foreign key's condition after ON", () => {
    const s = provideCompletions(request("select * from emp e join dept d on |")).suggestions;
    expect(s[0]).toMatchObject({ label: "d.deptno = e.deptno", insertText: "d.deptno = e.deptno", preselect: true, detail: "relationship emp_dept_fk (emp → dept)" });
    const noBlank = provideCompletions(request("select * from emp e join dept d on|")).suggestions;
    expect(noBlank[0].insertText).toBe(" d.deptno = e.deptno");
    const qualified = provideCompletions(request("select * from emp e join dept d on e.|")).suggestions;
    expect(qualified[0]).toMatchObject({ label: "e.deptno = d.deptno", insertText: "deptno = d.deptno" });
  });

  it("finds the condition with parentheses before the JOIN (they once made the window hang)", () => {
    for (const text of [
      "select sum(e.sal), count((1)) from emp e join dept d on |",
      "select * from (select * from emp) x, emp e join dept d on |",
    ]) expect(provideCompletions(request(text)).suggestions[0]?.label, text).toBe("d.deptno = e.deptno");
  });
});

describe("bind variables, directives, comments, snippets", () => {
  it("offers a bind variable used twice once, in upper case", () => {
    const s = provideCompletions(request("select * from emp where empno = :id and deptno = :id or x = :|")).suggestions;
    expect(s.map((x) => [x.label, x.detail])).toEqual([["ID", "bind variable"]]);
  });

  it("offers directive names after --@ and the values of one", () => {
    expect(labels(request("--@fe|"))).toContain("fetch");
    expect(labels(request("--@fe|"))).not.toContain("maxrows");
    expect(labels(request("--@fetch |"))).toEqual(["all", "100", "500", "1000"]);
    expect(labels(request("-- a comment emp|"))).toEqual([]);
  });

  it("expands snippet variables into numbered placeholders", () => {
    expect(expandSnippet("SELECT ${cursor}\nFROM ${table}\nWHERE ${column} = ${table};", { user: "scott", schema: "app", now: new Date(2026, 0, 5) })).toBe(
      "SELECT $0\nFROM ${1:table_name}\nWHERE ${2:column_name} = ${1:table_name};",
    );
    expect(expandSnippet("-- ${user} ${date} 5$ {x}", { user: "a$b", schema: "s", now: new Date(2026, 0, 5) })).toBe("-- a\\$b 2026-01-05 5\\$ {x\\}");
  });

  it("reads shared snippet files and warns about a bad one", () => {
    const r = parseSharedFiles([
      { name: "/s/a.json", text: JSON.stringify({ snippets: [{ prefix: "top", body: "SELECT * FROM ${table} LIMIT 10" }, { prefix: "9bad", body: "x" }] }) },
      { name: "/s/big-rows.sql", text: "-- Biggest tables\nselect 1;  \n" },
      { name: "/s/broken.json", text: "{" },
      { name: "/s/TOP.sql", text: "select 2" },
    ]);
    expect(r.snippets).toEqual([
      { prefix: "top", name: "top", body: "SELECT * FROM ${table} LIMIT 10" },
      { prefix: "big_rows", name: "Biggest tables", body: "-- Biggest tables\nselect 1;" },
    ]);
    expect(r.warnings).toEqual(["Shared snippet file /s/broken.json was skipped"]);
  });
});

describe("context", () => {
  it.each([
    ["select * from |", "table"],
    ["select extract(year from |", "general"],
    ["select * from a, |", "table"],
    ["select a, |", "general"],
    ["select * from emp e |", "none"],
    ["select * from app.emp as e |", "none"],
    ["select * from emp where |", "general"],
  ])("%s is %s", (t, pos) => {
    const caret = t.indexOf("|");
    expect(caretPosition(t.replace("|", ""), caret)).toBe(pos);
  });

  it("maps tables and aliases", () => {
    const refs = tableReferences("select * from app.emp e, bonus join dept as d on 1=1, notread where x in (select 1 from t2)");
    expect(Object.fromEntries(refs)).toEqual({
      emp: { owner: "app", table: "emp" },
      e: { owner: "app", table: "emp" },
      dept: { table: "dept" },
      d: { table: "dept" },
      bonus: { table: "bonus" },
      t2: { table: "t2" },
    });
  });
});

describe("signatures and hover", () => {
  it("lists both ROUND overloads with the two-parameter one active in round(x, ", () => {
    const text = "select round(x, ";
    const h = signatureHelp(text, text.length, dict(), null, () => undefined)!;
    expect(h.signatures.map((s) => s.label)).toEqual(["FUNCTION ROUND(x numeric) RETURNS numeric", "FUNCTION ROUND(v numeric, s integer) RETURNS numeric"]);
    expect([h.activeSignature, h.activeParameter]).toEqual([1, 1]);
  });

  it.each([
    ["select f('a(b', ", { name: "f", argumentIndex: 1 }],
    ["select f(1); select (", null],
    ["select f(g(1, 2), ", { name: "f", argumentIndex: 1 }],
    ["select app.calc(", { packageName: "app", name: "calc", argumentIndex: 0 }],
    ["select * from t where (", null],
  ])("the call in %s", (text, call) => {
    expect(callAtCaret(text, text.length)).toEqual(call);
  });

  it("writes an overload and the documentation of a built-in", () => {
    expect(formatOverload({ kind: "PROCEDURE", name: "p", parameters: [{ name: "A", mode: "IN", type: "integer", defaulted: true }] })).toBe("PROCEDURE p(a IN integer DEFAULT …)");
    expect(routineDocumentation(dict(), { name: "abs" })).toBe("```sql\nFUNCTION ABS(x numeric) RETURNS numeric\n```\n\nAbsolute value");
  });

  it("hovers a column through its alias and an unknown directive", () => {
    const text = "select e.ename from emp e";
    expect(hoverText(text, text.indexOf("ename") + 1, dict(), null)).toBe("**emp\\.ename** · column\n\n`text` · nullable");
    expect(hoverText("--@nope x\nselect 1", 3, dict(), null)).toBe("**--@nope** is not a Tazlo IDE directive; it is treated as a comment.");
  });

  it("escapes names and comments from the database in Markdown", () => {
    const d = dict({ objects: [["[x](command:evil)", "TABLE"]], columns: [["[x](command:evil)", "<img src=x>", "text", "Y"]] });
    const text = 'select "<img src=x>" from "[x](command:evil)"';
    const h = hoverText(text, text.indexOf("img"), d, null)!;
    expect(h).not.toMatch(/<img|\]\(/);
    expect(escapeMarkdown("a*b_[c](d)<e>")).toBe("a\\*b\\_\\[c\\]\\(d\\)&lt;e&gt;");
  });

  it("escapes column comments shown as completion documentation", () => {
    const d = dict({}, { comments: [["emp", "ename", "[x](command:evil) <b>bold</b>"]] });
    const s = provideCompletions(request("select * from emp e where e.en|", { "completion.showDocumentation": true }, d)).suggestions;
    expect(s[0].documentation).toBe("\\[x\\]\\(command:evil\\) &lt;b&gt;bold&lt;/b&gt;");
  });

  it("outlines a statement named by --@name and folds comment runs", () => {
    const text = "-- header\n-- more\n--@name Load customers\nselect *\nfrom emp;\n";
    const s = buildDocumentStructure(text);
    expect(outline(s).map((x) => [x.name, x.detail])).toEqual([["Load customers", "select"]]);
    expect(foldingRanges(s).some((f) => f.comment && f.start === 1 && f.end === 3)).toBe(true);
  });
});

describe("ticked columns", () => {
  it("insert in tick order in place of the partial, an accepted one added after a click", async () => {
    const { ColumnTicks } = await import("./ticks");
    const answer = provideCompletions(request("select e.| from emp e"));
    expect(answer.columnPick).toMatchObject({ qualifier: "e", indent: 7, from: 9 });
    expect(answer.suggestions.find((s) => s.label === "ename")!.command).toEqual({ id: "tazlo.pickedColumns", arguments: ["ename"] });
    const ticks = new ColumnTicks();
    ticks.offered(answer.columnPick);
    expect(ticks.toggle("deptno")).toBe(true);
    expect(ticks.toggle("empno")).toBe(true);
    expect(ticks.toggle("* All columns")).toBe(false);
    expect(ticks.text()).toEqual({ from: 9, text: "deptno,\n       e.empno" });
    ticks.pointerPressed(1000);
    expect(ticks.text("ename", 1500)!.text).toBe("deptno,\n       e.empno,\n       e.ename");
    expect(ticks.text("ename", 2500)!.text).toBe("deptno,\n       e.empno");
    ticks.toggle("empno");
    expect(ticks.text()!.text).toBe("deptno");
    // a list of another qualifier starts without ticks
    ticks.offered(provideCompletions(request("select e.ename, d.| from emp e, dept d")).columnPick);
    expect(ticks.has()).toBe(false);
    // no ticking outside a select list
    expect(provideCompletions(request("select * from emp e where e.|")).columnPick).toBeUndefined();
  });
});

describe("semantic colours and references", () => {
  it("colours dictionary objects, qualified columns and declared variables", async () => {
    const { semanticTokens, referencesOf } = await import("./navigation");
    const text = "select e.ename, app.emp from emp e";
    const toks = semanticTokens(buildDocumentStructure(text), dict()).map(([o, l, t]) => [text.slice(o, o + l), t]);
    expect(toks).toEqual([["ename", 2], ["emp", 0], ["emp", 0]]);
    const block = "do $$\ndeclare\n  total integer := 0;\nbegin\n  total := total + 1;\nend\n$$;\nselect total from t;";
    const s = buildDocumentStructure(block);
    const refs = referencesOf(block, block.indexOf("total + 1"), s);
    expect(refs.map((r) => block.slice(r.start, r.end))).toEqual(["total", "total", "total"]);
  });
});
