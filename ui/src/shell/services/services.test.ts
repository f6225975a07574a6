import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clampOffset, startsDrag } from "../boot/movableDialogs";
import { confirm, setDialogHostMounted, useDialogs } from "./dialogs";
import { dismissNotice, ERROR_NOTICE_MS, holdNotices, NOTICE_MS, notify, shortError, showError, useMessages } from "./messages";
import { memoryPreferences, setPreferenceAccess } from "./prefs";
import {
  activeConnection,
  activeWindow,
  addWindow,
  openSqlWindow,
  openToolWindow,
  removeWindow,
  useWorkspace,
  windowStatusTokens,
} from "./windowManager";

describe("movable dialogs", () => {
  const view = { width: 1000, height: 800 };
  const rect = { left: 300, top: 200, width: 400 };
  it.each([
    { next: { x: 50, y: 30 }, want: { x: 50, y: 30 } },
    { next: { x: -5000, y: 0 }, want: { x: 80 - 400 - 300, y: 0 } }, // 80 px stay visible on the left
    { next: { x: 5000, y: 0 }, want: { x: 1000 - 80 - 300, y: 0 } }, // and on the right
    { next: { x: 0, y: -900 }, want: { x: 0, y: -200 } }, // the top stays inside
    { next: { x: 0, y: 900 }, want: { x: 0, y: 800 - 40 - 200 } }, // 40 px above the bottom
  ])("clamps $next to $want", ({ next, want }) => {
    expect(clampOffset(rect, { x: 0, y: 0 }, next, view)).toEqual(want);
  });

  it("continues from the last translation", () => {
    // moved 100 right before: the rectangle already carries it
    expect(clampOffset({ left: 400, top: 200, width: 400 }, { x: 100, y: 0 }, { x: 5000, y: 0 }, view)).toEqual({ x: 620, y: 0 });
  });

  it("starts on the title area or the dialog itself, never on a control", () => {
    document.body.innerHTML = `<div role="dialog" id="d"><div class="tazlo-dialog-header" id="h">T</div>
      <div class="tazlo-dialog-body" id="b"><p id="p">text</p><input id="i"><button id="btn"><span id="s">x</span></button></div></div>`;
    const d = document.getElementById("d")!;
    const at = (id: string) => startsDrag(document.getElementById(id)!, d);
    expect([at("d"), at("h"), at("b"), at("p"), at("i"), at("btn"), at("s")]).toEqual([true, true, true, false, false, false, false]);
  });
});

describe("dialogs", () => {
  beforeEach(() => {
    setPreferenceAccess(memoryPreferences());
    setDialogHostMounted(false);
    useDialogs.setState({ open: [] });
  });

  it("a confirmation without a dialog host answers false", async () => {
    expect(await confirm({ message: "m", confirmText: "OK" })).toBe(false);
  });

  it("is skipped (confirmed) once its don't-show-again preference is off", async () => {
    const p = memoryPreferences();
    p.set({ "general.confirm.exit": false });
    setPreferenceAccess(p);
    expect(await confirm({ message: "m", confirmText: "Exit", dontShowAgainKey: "general.confirm.exit" })).toBe(true);
    expect(useDialogs.getState().open).toHaveLength(0);
  });

  it("queues a question while a host is mounted and answers through it", async () => {
    setDialogHostMounted(true);
    const answer = confirm({ message: "Sure?", confirmText: "Yes" });
    const [open] = useDialogs.getState().open;
    expect(open.type).toBe("confirm");
    (open as any).resolve(true);
    expect(await answer).toBe(true);
    expect(useDialogs.getState().open).toHaveLength(0);
  });
});

describe("notices", () => {
  afterEach(() => {
    for (const n of useMessages.getState().notices) dismissNotice(n.id);
    vi.useRealTimers();
  });
  const shown = () => useMessages.getState().notices.map((n) => n.text);

  it("fade, an error later than the rest, and none while the pointer is over them", () => {
    vi.useFakeTimers();
    notify.info("saved");
    showError("boom");
    vi.advanceTimersByTime(NOTICE_MS);
    expect(shown()).toEqual(["boom"]);
    vi.advanceTimersByTime(ERROR_NOTICE_MS - NOTICE_MS - 1000);
    holdNotices(true);
    notify.success("held");
    vi.advanceTimersByTime(10 * ERROR_NOTICE_MS);
    expect(shown()).toEqual(["boom", "held"]);
    holdNotices(false);
    vi.advanceTimersByTime(1000);
    expect(shown()).toEqual(["held"]);
    vi.advanceTimersByTime(NOTICE_MS);
    expect(shown()).toEqual([]);
  });

  it("keep the five newest; the last one closed lets go of the hold", () => {
    vi.useFakeTimers();
    for (let i = 1; i <= 7; i++) showError(`e${i}`);
    expect(shown()).toEqual(["e3", "e4", "e5", "e6", "e7"]);
    holdNotices(true);
    for (const n of useMessages.getState().notices) dismissNotice(n.id);
    notify.info("after");
    vi.advanceTimersByTime(NOTICE_MS);
    expect(shown()).toEqual([]);
  });
});

describe("error display", () => {
  it.each([
    { text: "ERROR: relation x does not exist\n\nPrepared SQL:\nselect * from x", short: "ERROR: relation x does not exist" },
    { text: "ERROR: boom\n\nBinds:\n:a = 1", short: "ERROR: boom" },
    { text: "Could not connect.\nHelp: https://example.org/help\nmore", short: "Could not connect.\nmore", help: "https://example.org/help" },
    { text: "plain", short: "plain" },
  ])("$short", ({ text, short, help }) => {
    expect(shortError(text)).toEqual({ short, helpUrl: help });
  });
});

describe("workspace windows", () => {
  beforeEach(() => useWorkspace.setState({ windows: [], activeId: null, nextSqlWorksheetIndex: 1, connection: null, otherConnections: [] }));

  it("opens numbered SQL windows, keeps one tool window per id, and activates a neighbour on close", () => {
    const a = openSqlWindow({});
    const b = openSqlWindow({ title: "Report query" });
    expect(useWorkspace.getState().windows.map((w) => w.title)).toEqual(["SQL Window 1", "Report query"]);
    expect(openToolWindow("sessions", "session-manager", "Session Manager")).toBe("session-manager");
    expect(openToolWindow("sessions", "session-manager", "Session Manager")).toBe("session-manager");
    expect(useWorkspace.getState().windows).toHaveLength(3);
    useWorkspace.setState({ activeId: b });
    removeWindow(b);
    expect(activeWindow()?.id).toBe("session-manager");
    removeWindow("session-manager");
    expect(activeWindow()?.id).toBe(a);
  });

  it("the active window's own connection wins over the application's", () => {
    const app = { id: "app", name: "App", type: "Basic" };
    const own = { id: "own", name: "Own", type: "Basic" };
    useWorkspace.setState({ connection: app, otherConnections: [own] });
    addWindow({ id: "w", kind: "sql", title: "W", connectionId: "own", followsActive: false });
    expect(activeConnection()?.id).toBe("own");
    addWindow({ id: "v", kind: "sql", title: "V", followsActive: true });
    expect(activeConnection()?.id).toBe("app");
  });

  it.each([
    { w: { running: true, transactionOpen: true }, want: ["running", "uncommitted"] },
    { w: { dataEditorEdits: true, modified: true, readOnly: true }, want: ["editing", "modified", "readonly"] },
    { w: { lost: true, error: true }, want: ["lost", "error"] },
    { w: {}, want: [] },
  ])("status tokens $want", ({ w, want }) => {
    expect(windowStatusTokens({ id: "x", kind: "sql", title: "x", ...w })).toEqual(want);
  });
});
