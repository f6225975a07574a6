import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";

vi.mock("../commands/client", () => ({
  Channel: class {
    close() {}
  },
  call: vi.fn(() => new Promise(() => {})),
}));

import { DownloadChip, DownloadDialog } from "./DownloadDialog";
import type { DownloadState } from "./download";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
let root: Root | null = null;
afterEach(() => act(() => root?.unmount()));

function render(node: React.ReactNode): HTMLElement {
  const host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  act(() => root!.render(node));
  return host;
}

const base: DownloadState = { tool: "suggestions", state: "downloading", received: 0.4e9, total: 1.6e9, minimized: false, startedAt: Date.now(), startedWith: 0 };

describe("the download dialog", () => {
  it.each([
    ["downloading", { url: "https://hub.example/x.gguf" }, ["Help", "Minimize", "Cancel"], "0.4 of 1.6 GB (25%) · from hub.example"],
    ["verifying", {}, ["Help", "Minimize", "Cancel"], "Checking the file (SHA-256)…"],
    ["done", { path: "/m/q.gguf" }, ["Help", "Close"], "Installed: /m/q.gguf. AI suggestions can be used now."],
    ["cancelled", {}, ["Help", "Continue", "Close"], "Stopped at 0.4 of 1.6 GB (25%). Continue goes on from there."],
    ["failed", { error: "the file's SHA-256 digest does not match" }, ["Help", "Try again", "Close"], "The download failed.the file's SHA-256 digest does not match"],
  ] as const)("%s", (state, extra, buttons, text) => {
    const host = render(<DownloadDialog s={{ ...base, state, ...extra }} />);
    const dialog = host.querySelector("[role=dialog]")!;
    expect(dialog.getAttribute("aria-label")).toBe("Download the model of AI suggestions");
    expect([...dialog.querySelectorAll("button")].map((b) => b.textContent || b.getAttribute("aria-label"))).toEqual(buttons);
    expect(dialog.textContent).toContain(text);
    const cancel = [...dialog.querySelectorAll("button")].find((b) => b.textContent === "Cancel");
    if (cancel) expect(cancel.disabled).toBe(state === "verifying");
    expect(dialog.textContent!.includes("Minimize to keep working")).toBe(state === "downloading" || state === "verifying");
  });

  it("the chip names the model and its progress", () => {
    const host = render(<DownloadChip s={{ ...base, minimized: true }} />);
    expect(host.textContent).toContain("AI suggestions model 0.4 of 1.6 GB (25%)");
    expect(host.querySelector("button[title='Stop the download']")).not.toBeNull();
  });
});
