import { describe, expect, it } from "vitest";
import { COMMAND_LIST } from "../commands/commandList";
import { buildDefinitions } from "./catalogue/definitions";
import { PreferencesRegistry, preferencesRegistry as registry } from "./registry";
import { PREFERENCE_CATEGORIES } from "./tree";
import type { PreferenceDefinition } from "./types";

const defs = registry.definitions;
const byType = (t: string) => defs.filter((d) => d.type === t).length;
const def = (id: string) => {
  const d = registry.definition(id);
  if (!d) throw new Error(`no definition ${id}`);
  return d;
};

describe("registry contents", () => {
  it("holds 1001 definitions with the counts by type, planned and hidden", () => {
    expect(defs).toHaveLength(1001);
    expect({
      boolean: byType("boolean"), string: byType("string"), number: byType("number"), enum: byType("enum"), color: byType("color"),
      path: byType("path"), json: byType("json"), list: byType("list"), font: byType("font"),
    }).toEqual({ boolean: 450, string: 245, number: 95, enum: 88, color: 88, path: 20, json: 7, list: 5, font: 3 });
    expect(defs.filter((d) => d.planned).length).toBe(58);
    expect(defs.filter((d) => d.hidden).length).toBe(344);
  });

  it("has 20 categories and 80 pages, every definition on a known page, no id twice", () => {
    expect(PREFERENCE_CATEGORIES).toHaveLength(20);
    expect(PREFERENCE_CATEGORIES.flatMap((c) => c.pages)).toHaveLength(80);
    expect(new Set(defs.map((d) => d.id)).size).toBe(defs.length);
    for (const d of defs) expect(registry.page(d.page), d.id).toBeDefined();
    expect(registry.page(registry.firstPageId)?.label).toBe("Startup");
  });

  it("stops on a duplicate id or an unknown page", () => {
    const one = buildDefinitions().slice(0, 2);
    expect(() => new PreferencesRegistry(PREFERENCE_CATEGORIES, [one[0], { ...one[1], id: one[0].id }])).toThrow(
      `Duplicate preference id: ${one[0].id}`,
    );
    expect(() => new PreferencesRegistry(PREFERENCE_CATEGORIES, [{ ...one[0], page: "general.nowhere" }])).toThrow(
      `Preference ${one[0].id} refers to unknown page general.nowhere`,
    );
  });

  it("generates the shortcut family from the command list, in its order", () => {
    const shortcuts = defs.filter((d) => d.id.startsWith("keyboard.shortcut."));
    expect(shortcuts.map((d) => d.id)).toEqual(COMMAND_LIST.map((c) => `keyboard.shortcut.${c.id}`));
    const newSql = def("keyboard.shortcut.file.newSql");
    expect(newSql).toMatchObject({ type: "string", defaultValue: "Ctrl+N", hidden: true, allowEmpty: true, page: "keyboard.shortcuts", label: "New SQL Worksheet" });
    expect(newSql.section).toBeUndefined();
    expect(newSql.description).toBe("Shortcut for File > New SQL Worksheet.");
    expect(newSql.keywords).toEqual(["shortcut", "hotkey", "key", "file"]);
    expect(registry.shortcutPreferenceId("file.newSql")).toBe("keyboard.shortcut.file.newSql");
  });

  it.each([
    ["editor.syntax.keyword.bold", true],
    ["editor.syntax.sqlplus.bold", true],
    ["editor.syntax.comment.italic", true],
    ["editor.syntax.comment.bold", false],
    ["editor.syntax.keyword.foreground", ""],
    ["completion.source.keywords", false],
    ["completion.source.snippets", false],
    ["completion.source.tables", true],
    ["codeQuality.naming.cursor.prefix", "cur_"],
    ["codeQuality.naming.cursor.severity", "hint"],
    ["codeQuality.inspection.nullComparison", "error"],
    ["appearance.indicator.color.uat", "#d97706"],
    ["editor.font.lineHeight", 1.55],
    ["editor.font.weight", "400"],
    ["oracle.connection.defaultType", "Basic"],
    ["general.startup.showSplash", true],
    ["general.startup.reconnect", false],
    ["printing.header", "${file} - ${connection}"],
    ["sql.fetch.pageSize", 100],
    ["workspace.panels.layout", { left: ["objects", "templates", "files"], right: ["windows", "assistant", "reports"], hidden: [], active: { left: "objects", right: "windows" } }],
  ])("%s defaults to %j", (id, value) => {
    expect(registry.defaultOf(id)).toEqual(value);
  });

  it("starts the abbreviation list with the two shown entries, each complete and unique", () => {
    const entries = registry.defaultOf("completion.autoReplace.entries") as { abbreviation: string; replacement: string }[];
    expect(entries.slice(0, 2)).toEqual([
      { abbreviation: "sf", replacement: "SELECT * FROM" },
      { abbreviation: "ob", replacement: "ORDER BY" },
    ]);
    expect(new Set(entries.map((e) => e.abbreviation)).size).toBe(entries.length);
    expect(registry.validate(def("completion.autoReplace.entries"), entries, (id) => registry.defaultOf(id))).toBeUndefined();
    expect(registry.validate(def("completion.autoReplace.entries"), [{ abbreviation: "x" }], (id) => registry.defaultOf(id))).toBe(
      "Each entry needs an abbreviation and a replacement.",
    );
  });

  it("places the late additions at the end of their pages", () => {
    const last = (page: string) => registry.definitionsOfPage(page).at(-1)?.id;
    expect(last("worksheet.execution")).toBe("sqlwindow.execution.flashStatement");
    expect(last("completion.general")).toBe("completion.keywordFallback");
    expect(last("files.backup")).toBe("files.recovery.restoreMode");
    expect(last("security.production")).toBe("security.policy.enforce");
    expect(defs.at(-1)?.id).toBe("files.recovery.restoreMode");
  });

  it("gives layers, apply times and visibility from the catalogue", () => {
    expect(def("workspace.layout.leftPanelWidth").scopes).toEqual(["workspace"]);
    expect(def("objectBrowser.types.languages").scopes).toEqual(["workspace", "connection"]);
    expect(def("session.parameter.timeZone")).toMatchObject({ scopes: ["workspace", "connection"], apply: "newSessions", placeholder: "Server default" });
    expect(def("editor.tab.size").scopes).toBeUndefined();
    expect(def("oracle.session.model").apply).toBe("newWindows");
    expect(def("general.startup.workspace").apply).toBe("restart");
    const get = (values: Record<string, unknown>) => (id: string) => values[id] ?? registry.defaultOf(id);
    const delay = def("ai.inline.delay").visibleWhen!;
    expect(delay(get({}))).toBe(false);
    expect(delay(get({ "ai.inline.enabled": true }))).toBe(true);
    expect(delay(get({ "ai.inline.enabled": true, "ai.features.enabled": false }))).toBe(false);
    const modelPath = def("ai.optimizer.modelPath").visibleWhen!;
    expect(modelPath(get({ "ai.optimizer.enabled": false, "ai.assistant.enabled": true }))).toBe(true);
    expect(modelPath(get({ "ai.optimizer.enabled": false, "ai.assistant.enabled": false }))).toBe(false);
    expect(def("ai.features.enabled").visibleWhen).toBeUndefined();
  });
});

describe("defaults and helpers", () => {
  it("copies defaults so that callers cannot change the registry", () => {
    const map = registry.defaults();
    (map.get("files.extensions.sql") as string[]).push(".x");
    expect(registry.defaultOf("files.extensions.sql")).toEqual([".sql"]);
    expect(def("files.extensions.sql").defaultValue).toEqual([".sql"]);
  });

  it("overrides text defaults only for known ids with a text default and a non-blank text", () => {
    const r = new PreferencesRegistry(PREFERENCE_CATEGORIES, buildDefinitions());
    r.overrideStringDefaults({ "files.directory.sql": "/home/u/Documents/SQL", "files.directory.reports": "  ", "nope.id": "/x", "editor.tab.size": "/x" });
    expect(r.defaultOf("files.directory.sql")).toBe("/home/u/Documents/SQL");
    expect(r.definition("files.directory.sql")?.defaultValue).toBe("/home/u/Documents/SQL");
    expect(r.defaultOf("files.directory.reports")).toBe("");
    expect(r.defaultOf("editor.tab.size")).toBe(4);
  });

  it("names the path of a preference", () => {
    expect(registry.preferencePath("general.confirm.exit")).toBe("General › Confirmations › Confirm exit");
    expect(registry.preferencePath("sql.transaction.autoCommit")).toBe("SQL Worksheet › Transactions › Auto commit");
    expect(registry.preferencePath("no.such")).toBeUndefined();
  });

  it("shows every definition that is not planned; the user layer always allows", () => {
    expect(registry.shown(def("search.historySize"))).toBe(false);
    expect(registry.shown(def("editor.syntax.schema.bold"))).toBe(false);
    expect(registry.shown(def("editor.tab.size"))).toBe(true);
    expect(registry.scopeAllowed(def("editor.tab.size"), "user")).toBe(true);
    expect(registry.scopeAllowed(def("editor.tab.size"), "workspace")).toBe(false);
    expect(registry.scopeAllowed(def("workspace.panels.layout"), "connection")).toBe(false);
  });
});

describe("validation messages", () => {
  const custom = (extra: Partial<PreferenceDefinition>): PreferenceDefinition => ({
    type: "string", id: "t", label: "T", defaultValue: "", description: "", page: "general.startup", ...extra,
  });
  const cases: [string, PreferenceDefinition, unknown, string | undefined][] = [
    ["boolean", def("editor.autoIndent"), "yes", "Expected true or false."],
    ["number not finite", def("editor.tab.size"), Number.NaN, "Enter a number."],
    ["number as text", def("editor.tab.size"), "4", "Enter a number."],
    ["whole number", def("editor.font.size"), 12.5, "Enter a whole number."],
    ["fraction allowed", def("editor.font.lineHeight"), 1.55, undefined],
    ["at least with unit", custom({ type: "number", integer: true, min: 50, unit: "ms" }), 20, "Enter a value of at least 50 ms."],
    ["at least without unit", custom({ type: "number", integer: true, min: 50 }), 20, "Enter a value of at least 50."],
    ["at most", def("sql.fetch.pageSize"), 100001, "Enter a value of at most 100000."],
    ["page size low", def("sql.fetch.pageSize"), 0, "Enter a value of at least 1."],
    ["page size bounds", def("sql.fetch.pageSize"), 100000, undefined],
    ["string type", def("grid.null.display"), 5, "Enter text."],
    ["required", def("general.startup.workspace"), "  ", "A value is required."],
    ["pattern skips empty, required does not", custom({ pattern: /^a+$/ }), "", "A value is required."],
    ["empty allowed with pattern", custom({ pattern: /^a+$/, allowEmpty: true }), "", undefined],
    ["too long", def("grid.null.display"), "x".repeat(21), "Use at most 20 characters."],
    ["pattern message", def("general.startup.workspace"), "a/b", "Use letters, digits, spaces, dots, dashes and underscores."],
    ["pattern without message", custom({ pattern: /^a+$/ }), "b", "The value has an invalid format."],
    ["enum", def("grid.copy.format"), "pdf", "Choose one of the listed values."],
    ["color type", def("grid.null.color"), 3, "Enter a color."],
    ["color required", def("appearance.indicator.color.production"), "", "A color is required."],
    ["color empty allowed", def("grid.null.color"), "", undefined],
    ["color 3 digits", def("grid.null.color"), "#AbC", undefined],
    ["color 8 digits", def("grid.null.color"), "#1f6feb80", undefined],
    ["color 4 digits", def("grid.null.color"), "#abcd", "Use a hex color such as #1f6feb."],
    ["color name", def("grid.null.color"), "red", "Use a hex color such as #1f6feb."],
    ["path type", def("git.repository"), 1, "Enter a path."],
    ["path required", custom({ type: "path", pathKind: "directory" }), "", "A path is required."],
    ["path line break", def("git.repository"), "/a\nb", "The path must not contain line breaks."],
    ["relative folder", def("git.repository"), "repo", "Enter a full path, such as /home/you/oracle/network/admin."],
    ["relative file", def("ai.model.path"), "m.gguf", "Enter the file's full path, such as /home/you/models/model.gguf."],
    ["extension ignoring case", def("ai.model.path"), "/models/M.GGUF", undefined],
    ["wrong extension", def("ai.model.path"), "/models/m.bin", "Choose a .gguf file."],
    ["two extensions", custom({ type: "path", pathKind: "file", extensions: ["gguf", "bin"] }), "/m.txt", "Choose a .gguf or .bin file."],
    ["font blank", def("editor.font.family"), " ", "Enter a font name."],
    ["font chars", def("editor.font.family"), "Mono; x", "Font names may only contain letters, digits, spaces, commas, quotes and hyphens."],
    ["font list", def("editor.font.family"), "'Fira Code', monospace", undefined],
    ["list type", def("files.extensions.sql"), [".sql", 3], "Expected a list of text values."],
    ["list item", def("files.extensions.sql"), [".sql", "sql"], "\"sql\": Extensions look like .sql"],
    ["json null", def("workspace.panels.layout"), null, "Expected a structured value."],
    ["panel layout not object", def("workspace.panels.layout"), [], "The panel layout must be an object."],
    ["panel layout lists", def("workspace.panels.layout"), { left: [] }, "The panel layout needs left and right panel lists."],
    ["session parameter", def("session.parameter.searchPath"), "public; drop", "Quotes, semicolons and line breaks are not allowed."],
    ["session parameter empty", def("session.parameter.searchPath"), "", undefined],
    ["naming regex", def("codeQuality.naming.parameter.regex"), "p_(", "Enter a valid regular expression."],
    ["exclude pattern", def("sql.history.excludePatterns"), ["ok", "(bad"], "\"(bad\": not a valid regular expression."],
    ["shortcut without modifier", def("keyboard.shortcut.file.newSql"), "Shift+A", "Use Ctrl or Alt with this key, or a function key (F1-F24)."],
    ["shortcut without key", def("keyboard.shortcut.file.newSql"), "Ctrl+", "The shortcut has no key."],
    ["shortcut function key", def("keyboard.shortcut.file.newSql"), "Shift+F7", undefined],
    ["shortcut empty", def("keyboard.shortcut.file.newSql"), "", undefined],
  ];
  it.each(cases)("%s", (_name, d, value, message) => {
    expect(registry.validate(d, value, (id) => registry.defaultOf(id))).toBe(message);
  });

  it("reports a shortcut taken by another command of the same class only", () => {
    const get = (id: string) => registry.defaultOf(id);
    expect(registry.validate(def("keyboard.shortcut.file.save"), "ctrl + n", get)).toBe('Ctrl+N is also assigned to "New SQL Worksheet".');
    // a debugger command may share a key with an ordinary one
    expect(registry.validate(def("keyboard.shortcut.programUnit.stepInto"), "Ctrl+N", get)).toBeUndefined();
    expect(registry.validate(def("keyboard.shortcut.programUnit.stepInto"), "F6", get)).toBe('F6 is also assigned to "Debugger: Step Over".');
  });
});

describe("history exclusion patterns", () => {
  const patterns = (registry.defaultOf("sql.history.excludePatterns") as string[]).map((p) => new RegExp(p, "i"));
  const excluded = (sql: string) => patterns.some((p) => p.test(sql));
  it.each([
    ["ALTER ROLE app WITH PASSWORD 'secret'", true],
    ["create user bob encrypted password 'x'", true],
    ["CREATE ROLE r\n  LOGIN\n  PASSWORD 'p'", true],
    ["alter user current_user password 'n'", true],
    ["CREATE USER scott IDENTIFIED BY tiger", true],
    ["CREATE ROLE reader LOGIN", false],
    ["SELECT password_hash FROM users", false],
    ["SELECT 1", false],
  ])("%j excluded: %s", (sql, want) => {
    expect(excluded(sql)).toBe(want);
  });
});
