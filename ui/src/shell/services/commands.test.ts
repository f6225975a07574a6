import { describe, expect, it } from "vitest";
import type { WindowRecord } from "./windowManager";
import { lastCommandId, registerCommandOwner, registerWindowCommands, routeCommand, type RouteContext } from "./commands";

function ctx(active: WindowRecord | null, connected = true) {
  const log: string[] = [];
  const prefs: Record<string, unknown> = {};
  const c: RouteContext = {
    label: (id) => (id === "tools.backup" ? "Backup…" : id),
    setStatus: (t) => log.push(`status: ${t}`),
    notify: (t) => log.push(`notice: ${t}`),
    warn: (t) => log.push(`warning: ${t}`),
    showError: (e) => log.push(`error: ${e}`),
    pref: (k) => prefs[k],
    setPref: (v) => Object.assign(prefs, v),
    activeWindow: () => active,
    activeConnection: () => (connected ? { id: "c", name: "C", type: "Basic" } : null),
    openSqlWindow: () => ({ id: "sql-1", kind: "sql", title: "SQL Window 1" }),
    openConnectionManager: (p) => log.push(`manager ${p}`),
    logOff: async () => log.push("logOff"),
    exit: async () => log.push("exit"),
    killSession: async () => void log.push("kill"),
  };
  return { c, log, prefs };
}

const sqlWindow: WindowRecord = { id: "w1", kind: "sql", title: "SQL 1" };

describe("command routing", () => {
  it.each([
    { id: "connection.manager", win: null, connected: true, want: ["manager switch", "status: Connection Manager opened"] },
    { id: "file.newSqlOnConnection", win: null, connected: true, want: ["manager window"] },
    { id: "connection.logOff", win: null, connected: true, want: ["logOff"] },
    { id: "app.exit", win: null, connected: true, want: ["exit"] },
    { id: "file.newSql", win: null, connected: true, want: ["status: SQL Window 1 opened"] },
    { id: "session.run", win: null, connected: true, want: ["notice: Open a SQL Window before running SQL.", "status: No SQL Window"] },
    { id: "edit.copy", win: null, connected: true, want: ["status: Open a SQL Window first"] },
    { id: "file.addToTemplates", win: null, connected: true, want: ["status: Open a SQL Window to add its text to the templates"] },
    { id: "connection.windowConnection", win: null, connected: true, want: ["status: Open a SQL Window to choose its connection"] },
    { id: "programUnit.compile", win: sqlWindow, connected: true, want: ["status: programUnit.compile: open a procedure, function or package first"] },
    { id: "editor.formatDocument", win: null, connected: true, want: ["status: editor.formatDocument: open a SQL worksheet first"] },
    { id: "tools.backup", win: null, connected: false, want: ["warning: Please connect to a database first."] },
    { id: "session.kill", win: null, connected: false, want: ["warning: Please connect to a database first."] },
    { id: "session.kill", win: null, connected: true, want: ["kill"] },
    { id: "tools.backup", win: null, connected: true, want: ["status: Backup… is not available yet."] },
    { id: "help.about", win: null, connected: true, want: ["status: help.about is not available yet."] },
    {
      id: "file.print",
      win: null,
      connected: true,
      want: ["notice: Open a SQL Window or a program unit to print. Result grids print from their menu (Export › Print…), reports from their toolbar."],
    },
    { id: "something.unknown", win: null, connected: true, want: ["status: Command: something.unknown"] },
  ])("$id (window: $win.kind, connected: $connected)", async ({ id, win, connected, want }) => {
    const h = ctx(win, connected);
    await routeCommand(h.c, id);
    expect(h.log).toEqual(want);
    expect(lastCommandId()).toBe(id);
  });

  it("toggles whitespace markers and sets the look", async () => {
    const h = ctx(null);
    await routeCommand(h.c, "edit.showSpecialCharacters");
    await routeCommand(h.c, "edit.showSpecialCharacters");
    await routeCommand(h.c, "view.lookClassic");
    expect(h.log).toEqual(["status: Whitespace markers shown", "status: Whitespace markers hidden"]);
    expect(h.prefs).toEqual({ "editor.showWhitespace": false, "appearance.ui.look": "classic" });
  });

  it("hands commands to the active window and to registered owners; shows their failures", async () => {
    const h = ctx(sqlWindow);
    const seen: string[] = [];
    const offWin = registerWindowCommands("w1", (id) => (seen.push(`window ${id}`), true));
    const offOwner = registerCommandOwner("help.about", () => Promise.reject("About failed"));
    await routeCommand(h.c, "edit.copy");
    await routeCommand(h.c, "session.run");
    await routeCommand(h.c, "help.about");
    offWin();
    offOwner();
    expect(seen).toEqual(["window edit.copy", "window session.run"]);
    expect(h.log).toEqual(["error: About failed"]);
  });

  it("an AI command whose feature is off only sets the status", async () => {
    const h = ctx(sqlWindow);
    h.c.aiFeatureOff = (id) => (id === "editor.optimizeAi" ? "Query optimizer" : null);
    await routeCommand(h.c, "editor.optimizeAi");
    expect(h.log).toEqual(["status: Query optimizer is turned off (Preferences › Code Completion › AI Tools › Features)."]);
  });

  it("while debugging, the debugger's commands from another window reach the window that debugs", async () => {
    const seen: string[] = [];
    const unit: WindowRecord = { id: "pu1", kind: "programUnit", title: "app.f" };
    const offUnit = registerWindowCommands("pu1", (id) => (seen.push(`pu1 ${id}`), true));
    const offSql = registerWindowCommands("w1", (id) => (seen.push(`w1 ${id}`), true));
    const cases: [WindowRecord | null, string | null, string, string[]][] = [
      [sqlWindow, "pu1", "programUnit.stepInto", ["pu1 programUnit.stepInto"]],
      [null, "pu1", "programUnit.stop", ["pu1 programUnit.stop"]],
      // the active unit window keeps taking them itself
      [unit, "pu1", "programUnit.stepOver", ["pu1 programUnit.stepOver"]],
      // without a debug session, or for a command outside the debugger's set, the active window decides
      [sqlWindow, null, "programUnit.stepInto", ["status: programUnit.stepInto: open a procedure, function or package first"]],
      [sqlWindow, "pu1", "programUnit.compile", ["status: programUnit.compile: open a procedure, function or package first"]],
      // the ordinary command of a shared key goes to the SQL window as before
      [sqlWindow, "pu1", "session.run", ["w1 session.run"]],
      // a debugging window without a view of its own: the debugger's owner answers
      [sqlWindow, "pu2", "programUnit.stepOut", ["owner programUnit.stepOut"]],
    ];
    const offOwner = registerCommandOwner("programUnit.stepOut", (id) => void seen.push(`owner ${id}`));
    for (const [active, debugging, id, want] of cases) {
      const h = ctx(active);
      h.c.debuggingWindow = () => debugging;
      seen.length = 0;
      await routeCommand(h.c, id);
      expect([...seen, ...h.log], `${id} from ${active?.kind ?? "no window"}`).toEqual(want);
    }
    offUnit();
    offSql();
    offOwner();
  });
});
