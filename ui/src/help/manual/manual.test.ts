import { readFileSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { CommandRegistry } from "../../commands/registry";
import { FEATURE_CARDS, TOUR_STEPS } from "../../welcome/content";
import { MANUAL_HTML, MANUAL_SECTIONS, matchingSections, newsEntries, newsLinkTopic, noMatchText, parseSections } from "./manual";
import { SHORTCUT_CATEGORIES, shortcutGroups } from "./shortcutReference";
import { ANCHORS, HELP_TOPICS, WindowHelpTopics, asHelpTopic } from "./topics";

// The contents as the manual must present them, in order.
const CONTENTS: [string, string][] = [
  ["getting-started", "Getting started"],
  ["postgresql-strengths", "What PostgreSQL can do and Oracle cannot"],
  ["connection-manager", "Connection Manager"],
  ["ribbon", "Ribbon commands"],
  ["sql-worksheet", "SQL Worksheet"],
  ["code-completion", "Code completion"],
  ["ai-suggestions", "AI suggestions"],
  ["ai-optimizer", "AI query optimizer"],
  ["ai-models", "Getting the AI models"],
  ["ai-assistant", "AI Assistant"],
  ["directives", "Directives"],
  ["result-grid", "Result grid"],
  ["object-browser", "Object Browser"],
  ["table-data-editor", "Table Data Editor"],
  ["program-units", "Functions, procedures and debugging"],
  ["test-window", "Test Window"],
  ["reports", "Reports"],
  ["dashboards", "Static Reporting Dashboards"],
  ["advanced-search", "Advanced Search"],
  ["session-manager", "Session Manager"],
  ["query-builder", "Query Builder"],
  ["er-diagram", "ER Diagram"],
  ["schema-compare", "Schema Compare"],
  ["unit-tests", "Unit tests (pgTAP)"],
  ["import-wizard", "Importing data"],
  ["export-import-tables", "Export and import tables"],
  ["backup-restore", "Backup and restore"],
  ["tasks", "Tasks"],
  ["mcp-server", "MCP server"],
  ["printing", "Printing"],
  ["code-analysis", "Code analysis"],
  ["version-control", "Version control (Git)"],
  ["files-templates", "Files and templates"],
  ["preferences", "Preferences"],
  ["shortcuts", "Keyboard shortcuts"],
  ["problems", "Problems and the error log"],
  ["notifications", "Notifications (LISTEN / NOTIFY)"],
  ["privileges", "Privileges"],
  ["whats-new", "What's new"],
];

const ANCHOR_PLACES: [string, string][] = [
  ["welcome", "getting-started"],
  ["lookup-forms", "sql-worksheet"],
  ["sql-notes", "sql-worksheet"],
  ["sql-history", "sql-worksheet"],
  ["grid-sort-filter", "result-grid"],
  ["grid-export", "result-grid"],
  ["data-profiling", "result-grid"],
  ["debugging", "test-window"],
  ["metric-library", "dashboards"],
  ["object-properties", "object-browser"],
  ["describe-window", "object-browser"],
  ["create-object", "object-browser"],
  ["look", "preferences"],
  ["advanced-search-files", "advanced-search"],
];

const doc = new DOMParser().parseFromString(MANUAL_HTML, "text/html");
const sectionOf = (id: string) => doc.getElementById(id)?.closest("section")?.id;

describe("the manual document", () => {
  it("opens with the comment that names its dialog and rules", () => {
    const head = MANUAL_HTML.trimStart();
    expect(head.startsWith("<!--")).toBe(true);
    const comment = head.slice(0, head.indexOf("-->"));
    for (const word of ["src/help/UserManualDialog", "section", "h2", "What's new", "shortcuts"]) expect(comment).toContain(word);
  });

  it("has the sections in order, each with its h2 title", () => {
    expect(MANUAL_SECTIONS.map((s) => [s.id, s.title])).toEqual(CONTENTS);
    for (const s of doc.querySelectorAll("section")) expect(s.querySelectorAll(":scope > h2")).toHaveLength(1);
    // every section holds some prose beyond its heading
    for (const s of MANUAL_SECTIONS.filter((s) => s.id !== "shortcuts")) expect(s.text.length, s.id).toBeGreaterThan(s.title.length + 80);
  });

  it("puts each anchor inside its section, as the topic list says", () => {
    expect(Object.entries(ANCHORS).sort()).toEqual([...ANCHOR_PLACES].sort());
    for (const [anchor, section] of ANCHOR_PLACES) expect(sectionOf(anchor), anchor).toBe(section);
  });

  it("resolves every inside link and every topic", () => {
    const links = Array.from(doc.querySelectorAll("a[href^='#']")).map((a) => a.getAttribute("href")!.slice(1));
    expect(links.length).toBeGreaterThan(20);
    for (const id of [...links, ...HELP_TOPICS]) expect(doc.getElementById(id), id).not.toBeNull();
  });

  it("holds no script, no event attribute and no address but #… and https:", () => {
    expect(doc.querySelectorAll("script, iframe, object, embed, form")).toHaveLength(0);
    for (const el of doc.querySelectorAll("*"))
      for (const a of Array.from(el.attributes)) {
        expect(a.name.startsWith("on"), `${el.tagName} ${a.name}`).toBe(false);
        if (["href", "src", "action"].includes(a.name)) expect(a.value, a.value).toMatch(/^(#|https:\/\/)/);
      }
    const outside = Array.from(doc.querySelectorAll("a[href^='https:']")).map((a) => a.getAttribute("href"));
    expect(outside).toHaveLength(3);
  });

  it("gives every copy button a pre beside it", () => {
    const buttons = Array.from(doc.querySelectorAll("button[data-copy]"));
    expect(buttons.length).toBeGreaterThan(0);
    for (const b of buttons) expect(b.parentElement?.querySelector("pre")?.textContent?.trim()).toBeTruthy();
  });

  it("keeps What's new as dated entries with lists, newest first", () => {
    const section = doc.getElementById("whats-new")!;
    const kids = Array.from(section.children).slice(1);
    expect(kids.length % 2).toBe(0);
    const dates: string[] = [];
    for (let i = 0; i < kids.length; i += 2) {
      expect(kids[i].tagName).toBe("H3");
      expect(kids[i].attributes).toHaveLength(0);
      expect(kids[i + 1].tagName).toBe("UL");
      expect(kids[i].textContent).toMatch(/^\d{4}-\d{2}-\d{2}( .+)?$/);
      dates.push(kids[i].textContent!.slice(0, 10));
    }
    expect(dates).toEqual([...dates].sort().reverse());
  });
});

// The topics written in the interface's sources: attribute values, props and calls.
function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((n) => {
    const p = join(dir, n);
    if (statSync(p).isDirectory()) return sourceFiles(p);
    return /\.(ts|tsx)$/.test(n) && !/\.test\./.test(n) ? [p] : [];
  });
}

describe("topics used by the interface", () => {
  it("are all in the topic list", () => {
    const root = join(__dirname, "..", "..");
    const patterns = [/data-help="([^"]*)"/g, /helpTopic="([^"]*)"/g, /openHelpTopic\("([^"]*)"\)/g, /_HELP\s*=\s*"([^"]*)"/g, /HELP_TOPIC\s*=\s*"([^"]*)"/g];
    const used = new Set<string>();
    for (const f of sourceFiles(root)) {
      const text = readFileSync(f, "utf8");
      for (const re of patterns) for (const m of text.matchAll(re)) used.add(m[1]);
    }
    for (const c of [...FEATURE_CARDS, ...TOUR_STEPS]) used.add(c.topic);
    for (const t of Object.values(WindowHelpTopics)) used.add(t);
    expect(used.size).toBeGreaterThan(20);
    for (const t of used) expect(asHelpTopic(t), t).toBe(t);
  });

  it("give every one of the 19 window kinds a topic", () => {
    expect(Object.keys(WindowHelpTopics)).toHaveLength(19);
  });

  it.each([
    ["sql-worksheet", "sql-worksheet"],
    [" look ", "look"],
    ["charts", null],
    ["", null],
    [42, null],
    [null, null],
  ])("reads %j as the topic %j", (text, topic) => {
    expect(asHelpTopic(text)).toBe(topic);
  });
});

describe("search", () => {
  const labels = CommandRegistry.map((c) => c.label);
  it.each([
    ["", CONTENTS.map(([id]) => id)],
    ["   ", CONTENTS.map(([id]) => id)],
    // trimmed and lower-cased
    [" Vacuum ", ["object-browser", "session-manager", "backup-restore"]],
    // only a command label has it: the shortcut section alone
    ["bookmark", ["ribbon", "sql-worksheet", "shortcuts"]],
    ["navigate forward", ["shortcuts"]],
    ["no such words anywhere", []],
  ])("%j shows %j", (query, ids) => {
    expect(matchingSections(MANUAL_SECTIONS, query, labels).map((s) => s.id)).toEqual(ids);
  });

  it("words the empty result with the search text", () => {
    expect(noMatchText("frobnicate ")).toBe('Nothing in the manual matches "frobnicate ".');
  });

  it("takes a section without h2 under its id", () => {
    expect(parseSections('<section id="x"><p>Some Text</p></section><div id="y"></div>')).toEqual([{ id: "x", title: "x", html: "<p>Some Text</p>", text: "some text" }]);
  });
});

describe("the shortcut reference", () => {
  const cmd = (id: string, label: string, category: string) => ({ id, label, category, defaultShortcut: "" }) as (typeof CommandRegistry)[number];
  const commands = [
    cmd("a", "Run", "SQL"),
    cmd("b", "Run", "SQL"),
    cmd("c", "Save", "File"),
    cmd("d", "Cleared", "File"),
    cmd("e", "Zoom", "Window"),
  ];
  const keys: Record<string, string> = { a: "F8", b: "Ctrl+Enter", c: "Ctrl+S", d: "", e: "Ctrl+=" };
  it.each([
    ["", [["File", ["Save Ctrl+S"]], ["SQL", ["Run F8"]], ["Window", ["Zoom Ctrl+="]]]],
    // the shortcut text is searched too; a later row of the same label stays out
    ["ctrl+enter", [["SQL", ["Run Ctrl+Enter"]]]],
    ["ZOOM", [["Window", ["Zoom Ctrl+="]]]],
    ["cleared", []],
  ])("with the filter %j", (filter, expected) => {
    const groups = shortcutGroups(commands, (id) => keys[id], filter);
    expect(groups.map((g) => [g.category, g.rows.map((r) => `${r.label} ${r.shortcut}`)])).toEqual(expected);
  });

  it("knows every category of the registry", () => {
    expect(SHORTCUT_CATEGORIES).toHaveLength(12);
    for (const c of CommandRegistry) expect(SHORTCUT_CATEGORIES).toContain(c.category);
  });
});

describe("news for the Welcome window", () => {
  const html = (body: string) => `<section id="other"><h3>2020-01-01</h3><ul><li>not news</li></ul></section><section id="whats-new"><h2>What's new</h2>${body}</section>`;
  it.each([
    ["the newest of several", html("<h3>2026-02-01</h3>\n <ul><li> A </li><li>B</li></ul><h3>2026-01-01</h3><ul><li>C</li></ul>"), 1, [["2026-02-01", ["A", "B"]]]],
    ["up to the count", html("<h3>2026-02-01</h3><ul><li>A</li></ul><h3>2026-01-01 First</h3><ul><li>C</li></ul>"), 4, [["2026-02-01", ["A"]], ["2026-01-01 First", ["C"]]]],
    ["a heading not followed by a list", html("<h3>2026-03-01</h3><p>text</p><ul><li>X</li></ul><h3>2026-02-01</h3><ul><li>A</li></ul>"), 4, [["2026-02-01", ["A"]]]],
    ["no entries", html("<p>Nothing yet.</p>"), 1, []],
    ["no section", "<section id='x'></section>", 1, []],
  ])("%s", (_name, text, count, expected) => {
    expect(newsEntries(text, count).map((n) => [n.date, n.items])).toEqual(expected);
  });

  it("reads the real document's newest entry", () => {
    const [first] = newsEntries(MANUAL_HTML, 1);
    expect(first.date).toBe(doc.querySelector("#whats-new > h3")!.textContent);
    expect(newsEntries(MANUAL_HTML, 4)).toHaveLength(4);
  });

  it.each([
    ["#tasks", "tasks"],
    ["", "whats-new"],
    [null, "whats-new"],
    ["#", "whats-new"],
  ])("a link to %j opens %j", (href, topic) => {
    expect(newsLinkTopic(href)).toBe(topic);
  });
});
