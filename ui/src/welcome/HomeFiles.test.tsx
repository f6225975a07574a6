import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";

// the core: app documents in memory, and times for the files that exist
const docs = new Map<string, string>();
const times: Record<string, number> = { "/w/b2.sql": Date.UTC(2026, 5, 1), "/w/b10.sql": Date.UTC(2026, 11, 30) };
const asked: string[] = [];
vi.mock("../commands/client", () => ({
  call: vi.fn(async (cmd: string, args: { name?: string; content?: string; path?: string }) => {
    if (cmd === "load_app_document") return docs.get(args.name!) ?? null;
    if (cmd === "save_app_document") return void docs.set(args.name!, args.content!);
    if (cmd === "source_file_modified") {
      asked.push(args.path!);
      return times[args.path!] ?? null;
    }
    throw new Error(`unexpected ${cmd}`);
  }),
}));

import { extendShell } from "../shell/services/extensions";
import { RecentFiles } from "../worksheet/filing/recentFiles";
import { HomeFiles } from "./HomeFiles";
import { pinnedFiles } from "./pinnedFiles";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
let root: Root | null = null;
afterEach(() => act(() => root?.unmount()));

const recent = new RecentFiles({ load: async () => JSON.stringify({ files: ["/w/b10.sql", "/w/gone.sql", "/w/b2.sql"] }), save: async () => {}, pref: () => 20 });
extendShell({ recentFiles: () => recent });

async function render(open: (p: string) => void): Promise<HTMLElement> {
  const host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  await act(async () => root!.render(<HomeFiles open={open} commands={<button type="button">Open file…</button>} />));
  await act(async () => {});
  return host;
}

const names = (host: HTMLElement) => [...host.querySelectorAll("tbody tr")].map((r) => r.getAttribute("data-home-file"));
const button = (host: HTMLElement, css: string) => host.querySelector<HTMLButtonElement>(css)!;
const click = (el: Element) => act(async () => void el.dispatchEvent(new MouseEvent("click", { bubbles: true })));

describe("the Home page's files", () => {
  it("lists the recent files with kind, folder and time; a missing file says so", async () => {
    const opened: string[] = [];
    const host = await render((p) => opened.push(p));
    expect(names(host)).toEqual(["/w/b10.sql", "/w/gone.sql", "/w/b2.sql"]);
    const gone = host.querySelector("[data-home-file='/w/gone.sql']")!;
    expect(gone.getAttribute("title")).toBe("File not found");
    expect(gone.querySelector(".tazlo-home-file-time")!.textContent).toBe("");
    const b10 = host.querySelector("[data-home-file='/w/b10.sql']")!;
    expect(b10.textContent).toContain("SQL Worksheet");
    expect(b10.querySelector(".tazlo-home-file-folder")!.textContent).toBe("/w");
    expect(b10.querySelector(".tazlo-home-file-time")!.textContent).toMatch(/2026/);
    // each time is asked once
    expect([...asked].sort()).toEqual(["/w/b10.sql", "/w/b2.sql", "/w/gone.sql"]);

    // a row opens on click and on Enter; the pin button does not open it
    await click(b10);
    await act(async () => void host.querySelector("[data-home-file='/w/b2.sql']")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    await click(button(host, "[data-home-pin='/w/b2.sql']"));
    expect(opened).toEqual(["/w/b10.sql", "/w/b2.sql"]);

    // Name sorts numerically, then reversed, then the stored order again
    const sortName = button(host, "[data-sort=name]");
    await click(sortName);
    expect(names(host)).toEqual(["/w/b2.sql", "/w/b10.sql", "/w/gone.sql"]);
    await click(sortName);
    expect(names(host)).toEqual(["/w/gone.sql", "/w/b10.sql", "/w/b2.sql"]);
    await click(sortName);
    expect(names(host)).toEqual(["/w/b10.sql", "/w/gone.sql", "/w/b2.sql"]);
  });

  it("pins and unpins; the Pinned filter lists the pins, newest first, a missing one included", async () => {
    // b2.sql was pinned by the test above
    const host = await render(() => {});
    const pin = button(host, "[data-home-pin='/w/gone.sql']");
    expect(pin.getAttribute("title")).toBe("Pin (it stays in Pinned)");
    await click(pin);
    expect(JSON.parse(docs.get("pinned-files.json")!).files[0]).toBe("/w/gone.sql");
    expect(button(host, "[data-home-pin='/w/gone.sql']").getAttribute("title")).toBe("Unpin");
    await click(button(host, "[data-home-filter=pinned]"));
    expect(names(host)).toEqual(["/w/gone.sql", "/w/b2.sql"]);
    expect(host.querySelector("[data-home-file='/w/gone.sql']")!.getAttribute("title")).toBe("File not found");
    await click(button(host, "[data-home-pin='/w/gone.sql']"));
    await click(button(host, "[data-home-pin='/w/b2.sql']"));
    expect(host.querySelector("[data-home-files-empty]")!.textContent).toBe("No pinned files. Pin a recent file with its pin button.");
    expect(pinnedFiles().list()).toEqual([]);
    expect(JSON.parse(docs.get("pinned-files.json")!)).toEqual({ files: [] });
  });
});
