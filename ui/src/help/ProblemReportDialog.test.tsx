import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const calls: [string, Record<string, unknown>][] = [];
let sendAnswer: () => Promise<unknown> = () => Promise.resolve("R-1");
vi.mock("../commands/client", () => ({
  call: (command: string, args: Record<string, unknown> = {}) => {
    calls.push([command, args]);
    if (command === "diagnostics_report")
      return Promise.resolve({ os: "linux", arch: "x86_64", logDir: "/l", logPath: "/l/tazlo.log", logTail: "password=[redacted]", crashTail: "" });
    if (command === "build_settings") return Promise.resolve({ site: "s.example", supportEmail: "help@s.example", website: "https://s.example", copyrightHolder: "H", copyrightYear: "2026", updateFeed: "" });
    if (command === "problem_report_send") return sendAnswer();
    return Promise.reject(new Error(`unexpected ${command}`));
  },
}));
const written: [string, string][] = [];
const copied: string[] = [];
vi.mock("../platform/fs", () => ({ writeTextFile: (path: string, text: string) => (written.push([path, text]), Promise.resolve()) }));
vi.mock("../shell/services/desktop", async (original) => ({
  ...(await original<typeof import("../shell/services/desktop")>()),
  saveFileDialog: () => Promise.resolve("/tmp/report.txt"),
  copyText: (text: string) => (copied.push(text), Promise.resolve(true)),
}));
vi.mock("./versions", () => ({ versions: () => Promise.resolve({ version: "26.1.2", frameworkVersion: "2.50.1" }) }));

import { ProblemReportDialog } from "./ProblemReportDialog";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
let root: Root | null = null;
let host: HTMLDivElement | null = null;
beforeEach(() => {
  calls.length = 0;
  written.length = 0;
  copied.length = 0;
  sendAnswer = () => Promise.resolve("R-1");
});
afterEach(() => {
  act(() => root?.unmount());
  host?.remove();
});

const flush = () => new Promise((r) => setTimeout(r, 0));

async function mount(kind: "problem" | "feedback", crashText?: string) {
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  await act(async () => {
    root!.render(<ProblemReportDialog kind={kind} crashText={crashText} onClose={() => {}} />);
    await flush();
    await flush();
  });
  const el = host;
  const button = (label: string) => [...el.querySelectorAll<HTMLButtonElement>(".tazlo-dialog-footer button")].find((b) => b.textContent === label)!;
  const report = () => el.querySelector<HTMLTextAreaElement>(".tazlo-report-text")!.value;
  const type = async (css: string, value: string) => {
    await act(async () => {
      const t = el.querySelector<HTMLTextAreaElement | HTMLInputElement>(css)!;
      const proto = t instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(t, value);
      t.dispatchEvent(new Event("input", { bubbles: true }));
      await flush();
    });
  };
  const click = async (b: HTMLElement) => {
    await act(async () => {
      b.click();
      await flush();
      await flush();
    });
  };
  return { el, button, report, type, click };
}

describe("problem report dialog", () => {
  it("Send waits for a description; the sent text is the one shown", async () => {
    const d = await mount("problem");
    expect(d.button("Send").disabled).toBe(true);
    expect(d.button("Send").title).toBe("Describe it first");
    await d.type(".tazlo-report-field textarea", "Grid froze ");
    expect(d.button("Send").disabled).toBe(false);
    expect(d.report()).toContain("password=[redacted]");
    const shown = d.report();
    await d.click(d.button("Send"));
    const sent = calls.find(([c]) => c === "problem_report_send")![1];
    expect(sent).toMatchObject({ kind: "problem", version: "26.1.2", description: "Grid froze ", replyTo: "", report: shown });
    expect(d.el.textContent).toContain("Your report was sent (R-1). Thank you!");
  });

  it("a crash text allows Send without a description; a failure stays in the dialog", async () => {
    sendAnswer = () => Promise.reject("Tazlo IDE could not reach s.example. Use Send by e-mail instead.");
    const d = await mount("problem", "panic: x");
    expect(d.el.querySelector(".tazlo-dialog-header")!.textContent).toBe("Tazlo IDE stopped unexpectedly last time");
    expect(d.button("Send").disabled).toBe(false);
    await d.click(d.button("Send"));
    expect(d.el.querySelector(".tazlo-report-error")!.textContent).toBe("Tazlo IDE could not reach s.example. Use Send by e-mail instead.");
    expect(d.button("Send by e-mail")).toBeDefined();
  });

  it("switching to feedback drops the logs and a manual edit of the report", async () => {
    const d = await mount("problem");
    await d.type(".tazlo-report-text", "my own text");
    expect(d.report()).toBe("my own text");
    const feedback = d.el.querySelectorAll<HTMLInputElement>("input[name=report-kind]")[1];
    await d.click(feedback);
    expect(d.report().startsWith("Tazlo IDE feedback")).toBe(true);
    expect(d.report()).not.toContain("--- Error log");
    expect(d.el.querySelector<HTMLInputElement>(".tazlo-report-check input")!.checked).toBe(false);
  });

  it("no password leaves the dialog: typed in the description or pasted into the report", async () => {
    const d = await mount("problem");
    await d.type(".tazlo-report-field textarea", "It failed with host=db password=hunter2 and postgres://app:s3cret@db/shop");
    expect(d.report()).toContain("password=[redacted] and postgres://app:[redacted]@db/shop");
    expect(d.report()).not.toMatch(/hunter2|s3cret/);
    await d.click(d.button("Save as…"));
    expect(written).toHaveLength(1);
    expect(written[0][1]).toBe(d.report());
    await d.type(".tazlo-report-text", "edited: ALTER ROLE a PASSWORD E'x\\'y'");
    await d.click(d.button("Save as…"));
    await d.click(d.button("Copy"));
    expect(written[1][1]).toBe("edited: ALTER ROLE a PASSWORD E'[redacted]'");
    expect(copied).toEqual(["edited: ALTER ROLE a PASSWORD E'[redacted]'"]);
    await d.click(d.button("Send"));
    const sent = calls.find(([c]) => c === "problem_report_send")![1];
    expect(JSON.stringify(sent)).not.toMatch(/hunter2|s3cret|x\\\\'y/);
  });
});
