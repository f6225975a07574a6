import { beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../commands/client", () => {
  class Channel<T> {
    static last: Channel<unknown> | null = null;
    onmessage: (r: T) => void;
    constructor(fn: (r: T) => void) {
      this.onmessage = fn;
      Channel.last = this as unknown as Channel<unknown>;
    }
    close() {}
  }
  return { Channel, call: vi.fn() };
});

import { Channel } from "../commands/client";
import { downloadState, isActive, onDownloadEnd, progressText, startDownload, useDownload, dismissDownload, hostPart } from "./download";
import { digestUsable, modelFolderText, modelOf, modelTable, suitable } from "./models";

const GB = 1e9;

describe("progress text", () => {
  const at = (s: number) => s * 1000;
  it.each([
    ["no rate before 2 s", { received: 1 * GB, total: 4.7 * GB, startedAt: 0, startedWith: 0 }, at(1.9), "1.0 of 4.7 GB (21%)"],
    ["nothing received", { received: 0, total: 0, startedAt: 0, startedWith: 0 }, at(5), "0.0 of 0.0 GB (0%)"],
    // 89.6 s left at 10 MB/s
    ["89.6 s left", { received: 0.104 * GB, total: 1 * GB, startedAt: 0, startedWith: 0 }, at(10.4), "0.1 of 1.0 GB (10%) · 10.0 MB/s · about 90 s left"],
    ["95 s left", { received: 0.05 * GB, total: 1 * GB, startedAt: 0, startedWith: 0 }, at(5), "0.1 of 1.0 GB (5%) · 10.0 MB/s · about 2 min left"],
    ["0.3 s left", { received: 0.997 * GB, total: 1 * GB, startedAt: 0, startedWith: 0 }, at(99.7), "1.0 of 1.0 GB (99%) · 10.0 MB/s · about 1 s left"],
    ["done", { received: 1 * GB, total: 1 * GB, startedAt: 0, startedWith: 0 }, at(100), "1.0 of 1.0 GB (100%) · 10.0 MB/s"],
    // resumed from 3 GB: 0.2 GB in 10 s is 20 MB/s, not 320 MB/s
    ["resume measured from 3 GB", { received: 3.2 * GB, total: 4.7 * GB, startedAt: 0, startedWith: 3 * GB }, at(10), "3.2 of 4.7 GB (68%) · 20.0 MB/s · about 75 s left"],
  ])("%s", (_name, s, now, text) => {
    expect(progressText(s, now)).toBe(text);
  });

  it("shows the host, or the address when it is none", () => {
    expect(hostPart("https://hub.example:8443/a/b.gguf")).toBe("hub.example:8443");
    expect(hostPart("not a url")).toBe("not a url");
  });
});

describe("model table", () => {
  it("takes the build's hub, digests and sizes; a digest must be 64 hexadecimal digits", () => {
    const t = modelTable({ aiHub: "https://127.0.0.1:9/", aiModels: { suggestions: { sha256: "ab".repeat(32), size: 10 } } });
    expect(t.suggestions.download).toEqual({
      file: "qwen2.5-coder-1.5b-q8_0.gguf",
      urls: ["https://127.0.0.1:9/ggml-org/Qwen2.5-Coder-1.5B-Q8_0-GGUF/resolve/main/qwen2.5-coder-1.5b-q8_0.gguf"],
      sha256: "ab".repeat(32),
      size: 10,
    });
    expect(t.optimizer.size).toBe(4683073536);
    expect(t.optimizer.download.sha256).toBe("");
    for (const [d, ok] of [["ab".repeat(32), true], ["", false], ["ab".repeat(31), false], ["zz".repeat(32), false], ["AB".repeat(32), false], ["ab".repeat(32) + "0", false]] as const)
      expect(digestUsable(d)).toBe(ok);
  });

  it("names the model folder for Linux", () => {
    expect(modelFolderText("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit")).toBe("~/.local/share/tazlo/models");
  });

  it.each([
    ["suggestions", "noModel", "/m/a.gguf", "/m/a.gguf", false],
    ["optimizer", "notInstalled", "", "", false],
    ["optimizer", "stopped", "/m/coder.gguf", "/m/coder.gguf", true],
    ["optimizer", "stopped", "/m/coder.gguf", "  ", false],
    ["optimizer", "ready", "C:\\m\\Coder-INSTRUCT.gguf", "", true],
    ["suggestions", "stopped", "/m/coder-instruct.gguf", "", false],
    ["suggestions", "stopped", "/m/coder-1.5b.gguf", "", true],
  ] as const)("suitability of %s in state %s with %s (configured %j)", (role, state, resolved, configured, ok) => {
    expect(suitable(role, state, resolved, configured)).toBe(ok);
  });
});

describe("the shared download", () => {
  const calls: [string, Record<string, unknown>][] = [];
  let answers: { resolve(v: unknown): void; reject(e: unknown): void }[] = [];
  const deps = {
    call: (async (command: string, args: Record<string, unknown> = {}) => {
      calls.push([command, args]);
      return new Promise((resolve, reject) => answers.push({ resolve, reject }));
    }) as never,
    now: () => 1000,
  };
  beforeEach(async () => {
    calls.length = 0;
    answers = [];
    useDownload.setState({ current: null });
    const models = await import("./models");
    // a build with a digest for the suggestions model
    vi.spyOn(models, "modelOf").mockImplementation((r) => modelTable({ aiModels: { suggestions: { sha256: "a".repeat(64), size: 100 } } })[r]);
  });

  it("follows the channel and the answer, and tells the end listeners once", async () => {
    const ended: string[] = [];
    const off = onDownloadEnd((s) => ended.push(`${s.state} ${s.path}`));
    const run = startDownload("suggestions", deps);
    expect(downloadState()).toMatchObject({ tool: "suggestions", state: "downloading", received: 0, total: 100, minimized: false });
    expect(calls[0][0]).toBe("ai_download_model");
    const ch = (Channel as unknown as { last: { onmessage(r: unknown): void } }).last;
    ch.onmessage({ kind: "started", url: "https://h/x", received: 30, total: 100 });
    expect(downloadState()).toMatchObject({ url: "https://h/x", received: 30, startedWith: 30 });
    ch.onmessage({ kind: "progress", received: 60, total: 100 });
    ch.onmessage({ kind: "verifying" });
    expect(downloadState()!.state).toBe("verifying");
    answers[0].resolve("/m/qwen.gguf");
    await run;
    expect(downloadState()).toMatchObject({ state: "done", path: "/m/qwen.gguf", received: 100 });
    expect(ended).toEqual(["done /m/qwen.gguf"]);
    off();
  });

  it("a second start only shows the running download again", async () => {
    void startDownload("suggestions", deps);
    useDownload.setState({ current: { ...downloadState()!, minimized: true } });
    await startDownload("optimizer", deps);
    expect(calls.length).toBe(1);
    expect(downloadState()).toMatchObject({ tool: "suggestions", minimized: false });
    dismissDownload();
    expect(downloadState()).not.toBeNull(); // an active download stays
  });

  it.each([
    ["cancelled", "cancelled", ""],
    ["Cancelled by the hub", "failed", "Cancelled by the hub"],
    ["the file's SHA-256 digest does not match", "failed", "the file's SHA-256 digest does not match"],
  ])("a failure %j ends %s; starting again goes on from the partial file", async (text, state, error) => {
    const run = startDownload("suggestions", deps);
    answers[0].reject(text);
    await run;
    expect(downloadState()!.state).toBe(state);
    expect(downloadState()!.error ?? "").toBe(error);
    expect(isActive(downloadState())).toBe(false);
    const again = startDownload("suggestions", deps);
    expect(calls.length).toBe(2);
    expect(downloadState()!.state).toBe("downloading");
    answers[1].resolve("/m/q.gguf");
    await again;
  });

  it("never starts a download that cannot be checked", async () => {
    vi.mocked((await import("./models")).modelOf).mockImplementation((r) => modelTable({})[r]);
    const ended: string[] = [];
    const off = onDownloadEnd((s) => ended.push(s.state));
    await startDownload("optimizer", deps);
    expect(calls.length).toBe(0);
    expect(downloadState()!.state).toBe("failed");
    expect(ended).toEqual(["failed"]);
    off();
    expect(modelOf("optimizer").download.sha256).toBe("");
  });
});
