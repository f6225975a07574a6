import { describe, expect, it } from "vitest";
import {
  LAYOUT_NEEDS_LISTS,
  LAYOUT_NOT_OBJECT,
  clampPanelWidth,
  defaultLayout,
  dropIndex,
  hidePanel,
  movePanel,
  normalizeLayout,
  showPanel,
  withoutPanels,
  type PanelId,
  type PanelLayout,
} from "./panelLayout";

const DEFAULT = defaultLayout();

describe("normalizeLayout", () => {
  it.each<[string, unknown, Partial<PanelLayout>, string | null]>([
    ["not an object", "left,right", DEFAULT, LAYOUT_NOT_OBJECT],
    ["null", null, DEFAULT, LAYOUT_NOT_OBJECT],
    ["an array", [], DEFAULT, LAYOUT_NOT_OBJECT],
    ["lacks the right list", { left: ["objects"] }, DEFAULT, LAYOUT_NEEDS_LISTS],
    ["lists that are not lists", { left: "objects", right: [] }, DEFAULT, LAYOUT_NEEDS_LISTS],
    [
      "objects twice and reports missing",
      { left: ["objects", "templates", "objects", "files"], right: ["windows", "assistant"], hidden: [], active: { left: "objects", right: "windows" } },
      { left: ["objects", "templates", "files"], right: ["windows", "assistant", "reports"], hidden: [] },
      null,
    ],
    [
      "first place wins across lists and hidden",
      { left: ["windows", "objects"], right: ["objects", "files"], hidden: [{ id: "files", side: "left" }, { id: "reports", side: "elsewhere" }, { id: "templates", side: "right" }] },
      {
        left: ["windows", "objects"],
        right: ["files", "assistant"],
        hidden: [{ id: "reports", side: "left" }, { id: "templates", side: "right" }],
      },
      null,
    ],
    [
      "unknown ids dropped, active fixed",
      { left: ["nonsense", "files", 3], right: [], active: { left: "reports", right: "ghost" } },
      { left: ["files", "objects", "templates"], right: ["windows", "assistant", "reports"], active: { left: "files", right: "windows" } },
      null,
    ],
    [
      "an empty side has no active panel",
      { left: ["objects", "templates", "files", "windows", "assistant", "reports"], right: [], active: { left: "reports", right: "windows" } },
      { right: [], active: { left: "reports", right: null } },
      null,
    ],
  ])("%s", (_name, stored, expected, error) => {
    const r = normalizeLayout(stored);
    expect(r.error).toBe(error);
    expect(r.layout).toMatchObject(expected);
  });

  it("leaves excluded panels out and does not add them back", () => {
    const excluded = new Set<PanelId>(["assistant"]);
    expect(normalizeLayout({ left: ["assistant"], right: [] }, excluded).layout).toEqual({
      left: ["objects", "templates", "files"],
      right: ["windows", "reports"],
      hidden: [],
      active: { left: "objects", right: "windows" },
    });
    expect(normalizeLayout(42, excluded).layout.right).toEqual(["windows", "reports"]);
  });
});

describe("panel operations", () => {
  it.each<[string, PanelId, "left" | "right", number, PanelId[], PanelId[]]>([
    ["one place right within its list", "objects", "left", 2, ["templates", "objects", "files"], ["windows", "assistant", "reports"]],
    ["to the end of its own list", "objects", "left", 3, ["templates", "files", "objects"], ["windows", "assistant", "reports"]],
    ["one place left within its list", "files", "left", 1, ["objects", "files", "templates"], ["windows", "assistant", "reports"]],
    ["same place", "templates", "left", 1, ["objects", "templates", "files"], ["windows", "assistant", "reports"]],
    ["to the other side", "files", "right", 1, ["objects", "templates"], ["windows", "files", "assistant", "reports"]],
    ["past the end is clamped", "windows", "left", 99, ["objects", "templates", "files", "windows"], ["assistant", "reports"]],
  ])("move %s", (_name, id, side, index, left, right) => {
    const l = movePanel(DEFAULT, id, side, index);
    expect([l.left, l.right]).toEqual([left, right]);
    expect(l.active[side]).toBe(id);
  });

  it("hides and shows back on the side it came from", () => {
    let l = hidePanel(DEFAULT, "objects");
    expect(l.left).toEqual(["templates", "files"]);
    expect(l.hidden).toEqual([{ id: "objects", side: "left" }]);
    expect(l.active.left).toBe("templates");
    const shown = showPanel(l, "objects")!;
    expect(shown.side).toBe("left");
    expect(shown.layout.left).toEqual(["templates", "files", "objects"]);
    expect(shown.layout.hidden).toEqual([]);
    expect(shown.layout.active.left).toBe("objects");
    l = hidePanel(hidePanel(hidePanel(DEFAULT, "windows"), "assistant"), "reports");
    expect(l.active.right).toBeNull();
    expect(showPanel(DEFAULT, "reports")!.layout.active.right).toBe("reports");
  });

  it("moving a hidden panel takes it out of the hidden list", () => {
    const l = movePanel(hidePanel(DEFAULT, "reports"), "reports", "left", 0);
    expect(l.left[0]).toBe("reports");
    expect(l.hidden).toEqual([]);
  });

  it("drops excluded panels from a live layout", () => {
    const l = withoutPanels({ ...DEFAULT, active: { left: "objects", right: "assistant" } }, new Set<PanelId>(["assistant"]));
    expect(l.right).toEqual(["windows", "reports"]);
    expect(l.active.right).toBe("windows");
  });

  it.each<[number[], number, number]>([
    [[50, 150, 250], 10, 0],
    [[50, 150, 250], 160, 2],
    [[50, 150, 250], 400, 3],
  ])("drop index over %j at %i is %i", (middles, pointer, index) => {
    expect(dropIndex(middles, pointer)).toBe(index);
  });
});

describe("clampPanelWidth", () => {
  it.each<[unknown, number]>([
    [100, 220],
    [900, 640],
    [300, 300],
    [220, 220],
    [640, 640],
    ["450", 450],
    ["wide", 280],
    [Number.NaN, 280],
    [undefined, 280],
  ])("%j opens as %i", (stored, width) => {
    expect(clampPanelWidth(stored)).toBe(width);
  });
});
