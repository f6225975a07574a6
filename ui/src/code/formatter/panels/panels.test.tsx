import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { preferencesRegistry } from "../../../preferences/registry";
import { FormatterProfilesPanel } from "./FormatterProfilesPanel";
import { FormatterPreviewPanel } from "./FormatterPreviewPanel";
import type { PanelFiles } from "./types";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let host: HTMLDivElement | null = null;
afterEach(() => {
  act(() => root?.unmount());
  host?.remove();
});

// Files of a folder in memory, in place of the desktop's native dialogs.
function memoryFiles(initial: Record<string, string> = {}, pick: string | null = null) {
  const disk = new Map(Object.entries(initial));
  const files: PanelFiles = {
    saveDialog: async (o) => `/home/me/${o.defaultPath}`,
    openDialog: async () => pick,
    read: async (p) => {
      const t = disk.get(p);
      if (t === undefined) throw new Error(`${p}: no such file`);
      return t;
    },
    write: async (p, t) => void disk.set(p, t),
  };
  return { files, disk };
}

function mount(userLayer: boolean, files: PanelFiles, stored: Record<string, unknown> = {}) {
  const draft = new Map(Object.entries(stored));
  const reports: string[] = [];
  const get = (k: string) => (draft.has(k) ? draft.get(k) : preferencesRegistry.defaultOf(k));
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  const render = () =>
    act(() => root!.render(<FormatterProfilesPanel get={get} userLayer={userLayer} files={files} report={(t) => reports.push(t)} set={(v) => {
      for (const [k, x] of Object.entries(v)) draft.set(k, x);
      render();
    }} />));
  render();
  return { draft, reports, host: host! };
}

const click = async (el: Element | null) => {
  await act(async () => (el as HTMLElement).click());
};
const type = (el: HTMLInputElement, value: string) =>
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  });

describe("formatter profiles panel", () => {
  it("saves, edits, duplicates, exports and deletes profiles", async () => {
    const { files, disk } = memoryFiles();
    const { draft, reports, host } = mount(true, files, { "formatter.indent.size": 3 });
    expect(host.querySelector("[data-testid=no-profiles]")?.textContent).toBe("No user profiles yet.");
    type(host.querySelector("[data-field='formatter.newProfileName']") as HTMLInputElement, "My Style!");
    await click(host.querySelector("[data-action=saveProfile]"));
    expect(reports.at(-1)).toBe('Profile "My Style!" saved from the current formatter options. Click Apply to keep it.');
    expect(host.querySelector("[data-profile=my-style] code")?.textContent).toBe("my-style");
    await click(host.querySelector("[data-profile=my-style] [data-action=duplicate]"));
    expect([...host.querySelectorAll("[data-profile]")].map((r) => r.getAttribute("data-profile"))).toEqual(["my-style", "my-style-copy"]);
    await click(host.querySelector("[data-profile=my-style] [data-action=export]"));
    expect(reports.at(-1)).toBe("Profile exported to /home/me/my-style.tazlo-format.json");
    expect(JSON.parse(disk.get("/home/me/my-style.tazlo-format.json")!)).toMatchObject({ tazloFormatterProfile: 1, id: "my-style", name: "My Style!" });
    draft.set("formatter.indent.size", 5);
    await click(host.querySelector("[data-profile=my-style] [data-action=edit]"));
    expect(draft.get("formatter.indent.size")).toBe(3);
    expect(draft.get("formatter.profile")).toBe("custom");
    await click(host.querySelector("[data-profile=my-style-copy] [data-action=delete]"));
    expect(host.querySelectorAll("[data-profile]")).toHaveLength(1);
  });

  it("imports a profile file and reports bad files", async () => {
    const good = JSON.stringify({ tazloFormatterProfile: 1, id: "x", name: "Team", values: { "formatter.keywordCase": "lower", "other.key": 1 } });
    const { files } = memoryFiles({ "/p/team.tazlo-format.json": good, "/p/bad.json": "[1]" }, "/p/team.tazlo-format.json");
    const { reports, host, draft } = mount(true, files);
    await click(host.querySelector("[data-action=importProfile]"));
    expect(reports.at(-1)).toBe('Imported profile "Team" (1 options). Click Apply to keep it.');
    expect((draft.get("formatter.userProfiles") as { id: string }[]).map((p) => p.id)).toEqual(["team"]);
    files.openDialog = async () => "/p/bad.json";
    await click(host.querySelector("[data-action=importProfile]"));
    expect(reports.at(-1)).toBe("The file is not a Tazlo IDE formatter profile.");
    files.openDialog = async () => "/p/missing.json";
    await click(host.querySelector("[data-action=importProfile]"));
    expect(reports.at(-1)).toBe("Import failed: /p/missing.json: no such file");
  });

  it("outside the user layer only Edit and Export stay enabled", () => {
    const { files } = memoryFiles();
    const { host } = mount(false, files, { "formatter.userProfiles": [{ id: "a", name: "A", values: {} }] });
    const enabled = [...host.querySelectorAll("button")].filter((b) => !b.disabled).map((b) => b.textContent);
    expect(enabled).toEqual(["Edit", "Export…"]);
  });
});

describe("formatter preview panel", () => {
  it("shows the sample formatted with the draft's options", () => {
    host = document.createElement("div");
    document.body.appendChild(host);
    root = createRoot(host);
    const values: Record<string, unknown> = { "formatter.keywordCase": "lower" };
    const get = (k: string) => (k in values ? values[k] : preferencesRegistry.defaultOf(k));
    act(() => root!.render(<FormatterPreviewPanel get={get} />));
    const text = host.querySelector("[data-testid=formatter-preview]")!.textContent!;
    expect(text.startsWith("select e.id,\n       e.name as employee,")).toBe(true);
  });
});
