import { beforeEach, describe, expect, it } from "vitest";
import { memoryPreferences, prefs, SHELL_DEFAULTS, setPreferenceAccess } from "../services/prefs";
import { useMessages } from "../services/messages";
import { finishResize, hidePanel, initDock, movePanel, resetLayout, saveLayout, setPanelWidth, showPanel, togglePin, useDock } from "./dockStore";

const status = () => useMessages.getState().status;

function freshPrefs(values: Record<string, unknown> = {}) {
  const p = memoryPreferences({ ...SHELL_DEFAULTS });
  const writes: [Record<string, unknown>, string | undefined][] = [];
  const set = p.set.bind(p);
  p.set = (v, scope, c) => {
    writes.push([v, scope]);
    return set(v, scope, c);
  };
  if (Object.keys(values).length) set(values, "user");
  setPreferenceAccess(p);
  return writes;
}

describe("dock store", () => {
  beforeEach(() => {
    useMessages.setState({ status: "Ready" });
  });

  it.each<[Record<string, unknown>, number, number, boolean]>([
    [{ "workspace.layout.leftPanelWidth": 100, "workspace.layout.rightPanelWidth": 900 }, 220, 640, true],
    [{ "workspace.layout.leftPanelWidth": 100, "workspace.layout.restoreOnStartup": false, "workspace.panels.left.visible": false }, 280, 280, true],
    [{ "workspace.panels.left.visible": false }, 280, 280, false],
  ])("starts from %j", (values, left, right, leftVisible) => {
    freshPrefs(values);
    initDock();
    const s = useDock.getState();
    expect([s.left.width, s.right.width, s.left.visible]).toEqual([left, right, leftVisible]);
  });

  it("stores only the changed keys in the workspace scope, with status texts", () => {
    const writes = freshPrefs();
    initDock();
    hidePanel("templates");
    expect(status()).toBe("Templates panel hidden. Show it again from the View menu or by right-clicking a panel tab.");
    expect(writes.at(-1)![1]).toBe("workspace");
    expect(Object.keys(writes.at(-1)![0])).toEqual(["workspace.panels.layout"]);
    showPanel("templates");
    expect(status()).toBe("Templates panel shown");
    expect(useDock.getState().layout.left).toEqual(["objects", "files", "templates"]);
    togglePin("right");
    expect(status()).toBe("Panel unpinned: it slides out from the edge when you click its tab");
    expect(Object.keys(writes.at(-1)![0])).toEqual(["workspace.panels.right.pinned"]);
    showPanel("reports");
    expect(useDock.getState().flyout).toEqual({ side: "right", id: "reports" });
  });

  it("remembers nothing while rememberState is off", () => {
    const writes = freshPrefs({ "workspace.panels.rememberState": false });
    const before = writes.length;
    initDock();
    movePanel("files", "right", 0);
    expect(writes.length).toBe(before);
    expect(useDock.getState().layout.right[0]).toBe("files");
  });

  it("saves widths on resize only with auto-save, and always with Save Layout", () => {
    const writes = freshPrefs({ "workspace.layout.autoSave": false });
    initDock();
    const n = writes.length;
    setPanelWidth("left", 50);
    finishResize("left", 280);
    expect(useDock.getState().left.width).toBe(220);
    expect(writes.length).toBe(n);
    saveLayout();
    expect(writes.at(-1)).toEqual([{ "workspace.layout.leftPanelWidth": 220, "workspace.layout.rightPanelWidth": 280, "workspace.panels.left.visible": true, "workspace.panels.right.visible": true }, "workspace"]);
    expect(status()).toBe("Layout saved. Name it in Preferences › Workspace › Layout.");
  });

  it("reset puts the defaults back in both scopes", async () => {
    const writes = freshPrefs({ "workspace.layout.leftPanelWidth": 500 });
    initDock();
    hidePanel("objects");
    await resetLayout();
    expect(writes.slice(-2).map(([, scope]) => scope)).toEqual(["workspace", "user"]);
    expect(prefs().get("workspace.layout.leftPanelWidth")).toBe(280);
    expect(useDock.getState().layout.left).toEqual(["objects", "templates", "files"]);
    expect(status()).toBe("Layout reset");
  });
});
