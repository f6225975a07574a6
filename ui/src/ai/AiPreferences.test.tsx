import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";

vi.mock("../commands/client", () => ({
  Channel: class {
    close() {}
  },
  call: async (command: string) => {
    if (command === "ai_status") return { state: "noModel", message: "", enginePath: "/e", logPath: "/l/ai-engine.log", modelPath: "" };
    throw `unexpected ${command}`;
  },
}));

import { SuggestionsModelAddon } from "./AiPreferences";
import * as models from "./models";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
let root: Root | null = null;
afterEach(() => act(() => root?.unmount()));

async function line(sha256: string): Promise<HTMLElement> {
  vi.spyOn(models, "modelOf").mockImplementation((r) => models.modelTable({ aiModels: { [r]: { sha256 } } })[r]);
  const host = document.createElement("div");
  root = createRoot(host);
  await act(async () => root!.render(<SuggestionsModelAddon get={() => undefined} report={() => {}} />));
  await act(async () => new Promise((r) => setTimeout(r, 0)));
  return host;
}

describe("the model line under the model file row", () => {
  it("offers the download when the build knows the file's digest", async () => {
    const host = await line("c".repeat(64));
    expect(host.textContent).toContain("Not installed. Download Qwen2.5-Coder 1.5B (1.6 GB)");
    expect(host.querySelector("[data-ai-download=suggestions]")).not.toBeNull();
  });

  it.each([[""], ["C".repeat(64)], ["c".repeat(63)]])("offers none without a usable digest (%j), and says why", async (sha) => {
    const host = await line(sha);
    expect(host.querySelector("[data-ai-download]")).toBeNull();
    expect(host.textContent).toContain("no checked download in this build (its SHA-256 digest is not known)");
  });
});
