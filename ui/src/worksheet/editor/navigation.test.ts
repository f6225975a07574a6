import { describe, expect, it } from "vitest";
import { adjacentStatement, matchingBlockTarget, scriptObjects, structureOf } from "./navigation";
import { runExtraCommand, editorFontSize } from "../editorCommands";
import { TextPort } from "./port";
import { fakeDeps } from "../testing/fakeDeps";
import { printableSource } from "../printText";

// statement starts are marked with ¦ in the script below
const SCRIPT = [
  "-- header; not a statement end",
  "¦create table \"t;x\" (a int); /* ; */",
  "¦create or replace function s.f(n int) returns int language plpgsql as $body$",
  "begin",
  "  for i in 1..n loop",
  "    raise notice 'a;b %', i;",
  "  end loop;",
  "  return n;",
  "end $body$;",
  "¦select $$;$$, f(2);",
].join("\n");
const STARTS = [...SCRIPT.matchAll(/¦/g)].map((m, i) => m.index! - i);
const TEXT = SCRIPT.replace(/¦/g, "");

describe("statement navigation", () => {
  it.each([
    // caret, direction, expected statement index (or null)
    [0, 1, 0],
    [STARTS[0], 1, 1],
    [STARTS[0] + 3, 1, 1],
    [TEXT.indexOf("raise"), 1, 2],
    [STARTS[2], 1, null],
    [STARTS[2] + 2, -1, 2],
    [STARTS[2], -1, 1],
    [TEXT.indexOf("raise"), -1, 1],
    [STARTS[0], -1, null],
  ] as const)("from %i going %i lands on statement %s", (caret, dir, want) => {
    const to = adjacentStatement(structureOf(TEXT), caret, dir);
    expect(to ? STARTS.indexOf(to.start) : null).toBe(want);
  });

  it("reuses one structure per text and per editor version", () => {
    expect(structureOf(TEXT)).toBe(structureOf(TEXT));
    expect(structureOf(TEXT, 7)).toBe(structureOf(TEXT, 7));
  });

  it("matching block goes between openings and ends, innermost first", () => {
    const doc = structureOf(TEXT);
    const loop = TEXT.indexOf("loop");
    const endLoop = TEXT.indexOf("end loop");
    expect(matchingBlockTarget(doc, loop + 1)).toBe(endLoop);
    expect(matchingBlockTarget(doc, endLoop + 1)).toBe(loop);
    // inside the loop: to its end
    expect(matchingBlockTarget(doc, TEXT.indexOf("raise"))).toBe(endLoop);
    // on a parenthesis
    expect(matchingBlockTarget(doc, TEXT.indexOf("(a int)"))).toBe(TEXT.indexOf("(a int)") + 6);
    // on the body's dollar tag: to the closing tag
    const open = TEXT.indexOf("$body$");
    expect(matchingBlockTarget(doc, open + 1)).toBeGreaterThan(TEXT.indexOf("end $body$"));
    expect(matchingBlockTarget(doc, 2)).toBeNull();
  });

  it("lists the objects the script creates, quoted names and schemas kept", () => {
    expect(scriptObjects(structureOf(TEXT)).map((o) => [o.label, o.kind])).toEqual([
      ["t;x", "table"],
      ["s.f", "function"],
    ]);
  });

  it("stays in bounds on hostile text: NUL, deep nesting, unterminated quotes", () => {
    for (const t of ["\u0000select 1;\u0000", "(".repeat(5000) + ")".repeat(4999), "select $$ unterminated", "select 'x", "\ud800;select 1;"]) {
      const doc = structureOf(t);
      for (const caret of [0, t.length >> 1, t.length]) {
        adjacentStatement(doc, caret, 1);
        adjacentStatement(doc, caret, -1);
        const at = matchingBlockTarget(doc, caret);
        if (at !== null) expect(at).toBeGreaterThanOrEqual(0);
        expect(at === null || at <= t.length).toBe(true);
      }
    }
  });
});

describe("window extras", () => {
  const run = async (cmd: string, text = TEXT, caret = 0, over: Partial<Parameters<typeof runExtraCommand>[0]> = {}, prefs: Record<string, unknown> = {}) => {
    const deps = fakeDeps({ prefs, answers: { pick: (o: { items: { id: string }[] }) => o.items[o.items.length - 1]?.id ?? null } });
    deps.store.create("w1", text);
    const port = new TextPort(text, caret);
    const set: Record<string, unknown>[] = [];
    const ran: string[] = [];
    await runExtraCommand({ deps, id: "w1", port, setPrefs: (v) => set.push(v), duplicate: () => "w2", run: async (c) => (ran.push(c), true), print() {}, ...over }, cmd);
    return { deps, port, set, ran };
  };

  it.each([
    ["editor.zoomIn", 100, 110],
    ["editor.zoomIn", 295, 300],
    ["editor.zoomOut", 105, 100],
    ["editor.zoomOut", 50, null],
    ["editor.zoomReset", 240, 100],
  ] as const)("%s from %i gives %s", async (cmd, from, to) => {
    const { set } = await run(cmd, TEXT, 0, {}, { "editor.font.zoom": from });
    expect(set).toEqual(to === null ? [] : [{ "editor.font.zoom": to }]);
  });

  it("the font size is the size times the zoom", () => {
    expect(editorFontSize((k) => ({ "editor.font.size": 12, "editor.font.zoom": 150 })[k])).toBe(18);
    expect(editorFontSize((k) => ({ "editor.font.size": "x", "editor.font.zoom": 9999 })[k])).toBe(36);
  });

  it("clear is one undo step, refused for a read-only file", async () => {
    const a = await run("editor.clear");
    expect([a.port.text, a.port.undoSteps]).toEqual(["", 1]);
    const deps = fakeDeps();
    deps.store.create("w1", TEXT, { readOnlyFile: true });
    const port = new TextPort(TEXT);
    await runExtraCommand({ deps, id: "w1", port, setPrefs() {}, duplicate: () => null, run: async () => true, print() {} }, "editor.clear");
    expect(port.text).toBe(TEXT);
    expect(deps.rec.status).toEqual(["This file is read-only. Use Save As, or turn off File › Read-only File."]);
  });

  it("compile runs a routine's CREATE statement and refuses anything else", async () => {
    expect((await run("editor.compile", TEXT, TEXT.indexOf("raise"))).ran).toEqual(["editor.runStatement"]);
    const other = await run("editor.compile", TEXT, TEXT.indexOf("select $$"));
    expect(other.ran).toEqual([]);
    expect(other.deps.rec.status[0]).toMatch(/CREATE FUNCTION/);
  });

  it("toggles the notes panel, the read-only file mode and clears the variables", async () => {
    const deps = fakeDeps();
    deps.store.create("w1", TEXT, { defines: { A: "1", B: "2" } });
    const ctx = { deps, id: "w1", port: new TextPort(TEXT), setPrefs() {}, duplicate: () => null, run: async () => true, print() {} };
    for (const c of ["editor.notes", "file.toggleReadOnlyFile", "editor.clearVariables"]) await runExtraCommand(ctx, c);
    const r = deps.store.get("w1")!;
    expect([r.notesOpen, r.readOnlyFile, r.defines]).toEqual([true, true, {}]);
    expect(deps.rec.status).toContain("2 substitution variables cleared");
  });

  it("directives and statements are picked from lists and the caret goes there", async () => {
    const text = "select 1;\n--@echo on\nselect 2;";
    const d = await run("editor.listDirectives", text);
    expect(d.port.getCaret()).toBe(text.indexOf("--@echo"));
    const s = await run("editor.goToStatement", text);
    expect(s.port.getCaret()).toBe(text.lastIndexOf("select"));
  });
});

describe("printed source", () => {
  it("escapes markup, forbids scripts and numbers the lines", () => {
    const html = printableSource("<b>t</b>", "select '<script>alert(1)</script>' &\u0000\nx");
    expect(html).not.toMatch(/<script>/);
    expect(html).toContain("&lt;script&gt;alert(1)&lt;/script&gt;");
    expect(html).toContain("default-src 'none'");
    expect(html).toContain("&lt;b&gt;t&lt;/b&gt;");
    expect(html).toContain("\ufffd");
    expect(html).toMatch(/<span class="n">2<\/span> {2}x/);
  });
});
