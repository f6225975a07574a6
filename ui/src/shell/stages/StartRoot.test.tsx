import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";

const windowCalls: string[] = [];
vi.mock("../../platform/window", () => {
  const rec =
    (name: string) =>
    (...args: unknown[]) => {
      windowCalls.push(args.length ? `${name}(${args.join(",")})` : name);
      return Promise.resolve();
    };
  const w = {
    label: "main",
    show: rec("show"),
    close: rec("close"),
    destroy: rec("destroy"),
    center: rec("center"),
    maximize: rec("maximize"),
    unmaximize: rec("unmaximize"),
    setTitle: () => Promise.resolve(),
    setResizable: rec("setResizable"),
    setMinSize: rec("setMinSize"),
    setDecorations: rec("setDecorations"),
    setSize: rec("setSize"),
  };
  return { currentWindow: () => w, windowByLabel: () => w };
});

import { loadLaterParts, StartRoot } from "./StartRoot";
// loaded with the file, as the page has it by the time the splash ends: its import is no part of a test's time
import "./laterParts";
import { memoryPreferences, setPreferenceAccess } from "../services/prefs";

(globalThis as any).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLDivElement;

beforeEach(() => {
  windowCalls.length = 0;
  vi.useFakeTimers();
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.useRealTimers();
});

async function render(prefs: Record<string, unknown>) {
  const p = memoryPreferences();
  p.set(prefs);
  setPreferenceAccess(p);
  await act(async () => {
    root.render(<StartRoot />);
  });
}

async function advance(ms: number) {
  await act(async () => {
    vi.advanceTimersByTime(ms);
  });
  await act(async () => {});
}

// The code after the start screen loads once the first frame is drawn (at the
// latest 400 ms after the window was shown).
async function laterPartsLoaded() {
  await advance(400);
  await act(async () => {
    await loadLaterParts();
  });
  await act(async () => {});
}

describe("start stages", () => {
  it("without splash and Connection Manager goes straight to the application at 1600 x 900 (1024 x 640 at least), maximized", async () => {
    await render({ "general.startup.showSplash": false, "general.startup.showConnectionManager": false, "general.reports.offerAfterCrash": false });
    await advance(0);
    expect(host.querySelector("[data-stage=splash]")).toBeNull();
    await laterPartsLoaded();
    expect(host.querySelector("[data-stage=app]")).not.toBeNull();
    expect(windowCalls).toEqual(["show", "setMinSize(1024,640)", "setResizable(true)", "setSize(1600,900)", "center", "maximize"]);
  });

  it("shows the splash with timed steps, then the Connection Manager in a fixed 980 x 640 window", async () => {
    await render({});
    const splash = host.querySelector("[data-stage=splash]")!;
    expect(splash.getAttribute("aria-label")).toBe("Starting Tazlo IDE for PostgreSQL");
    expect(splash.textContent).toContain("Every layer, within reach.");
    expect(host.querySelector("[data-testid=splash-step]")!.textContent).toBe("Reading preferences");
    await laterPartsLoaded();
    expect(host.querySelector("[data-testid=splash-step]")!.textContent).toBe("Reading preferences");
    await advance(50);
    expect(host.querySelector("[data-testid=splash-step]")!.textContent).toBe("Loading connection settings");
    await advance(1350);
    expect(host.querySelector("[data-testid=splash-step]")!.textContent).toBe("Logging on...");
    expect(splash.classList.contains("tazlo-splash-leaving")).toBe(true);
    expect(windowCalls).toEqual(["show"]);
    await advance(350);
    expect(host.querySelector("[data-stage=splash]")).toBeNull();
    expect(host.querySelector("[data-stage=connection] [aria-label='Connection Manager']")).not.toBeNull();
    expect(windowCalls).toEqual(["show", "setDecorations(true)", "setMinSize(0,0)", "unmaximize", "setResizable(false)", "setSize(980,640)", "center"]);
  });

  it("closing the Connection Manager of the connection stage closes the window without the exit routine", async () => {
    await render({ "general.startup.showSplash": false });
    await advance(0);
    await laterPartsLoaded();
    const close = host.querySelector<HTMLButtonElement>("[data-action=close]")!;
    await act(async () => close.click());
    await advance(0);
    // the stage listens to the desktop's close, so the window is closed for good
    expect(windowCalls.at(-1)).toBe("destroy");
    expect(document.body.textContent).not.toContain("Are you sure you want to exit");
  });
});
