import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { WindowArea, registerWindowKind } from "../../shell/main/WindowArea";
import { useWindowArea } from "../../shell/main/windowArea";
import { useWorkspace, type WindowRecord } from "../../shell/services/windowManager";
import { installHelpKey, HELP_EVENT } from "../../shell/services/helpTopics";
import { windowHelpTopic } from "./topics";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let host: HTMLDivElement | null = null;
afterEach(() => {
  act(() => root?.unmount());
  host?.remove();
  useWorkspace.setState({ windows: [], activeId: null });
  useWindowArea.setState({ layout: "tabs" });
});

// a plain body for every kind, with a field to focus
for (const kind of ["sql", "tasks", "someNewTool"]) registerWindowKind(kind, () => <input aria-label={kind} />);

const windows: WindowRecord[] = [
  { id: "w1", kind: "sql", title: "SQL Window 1" },
  { id: "w2", kind: "tasks", title: "Tasks" },
  { id: "w3", kind: "someNewTool", title: "New tool" },
];

function mount(layout: "tabs" | "horizontal") {
  useWorkspace.setState({ windows, activeId: "w1" });
  useWindowArea.setState({ layout });
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  act(() => root!.render(<WindowArea connection={null} empty={null} />));
}

describe("window panes", () => {
  it.each([["tabs"], ["horizontal"]] as const)("carry their kind's topic (%s)", (layout) => {
    mount(layout);
    const topics = Array.from(host!.querySelectorAll("[data-window-kind]")).map((p) => [p.getAttribute("data-window-kind"), p.getAttribute("data-help")]);
    // in tabs only the shown pane (and kept-alive ones) are drawn
    const expected = windows.map((w) => [w.kind, windowHelpTopic(w.kind) ?? null]).filter(([k]) => topics.some(([t]) => t === k));
    expect(topics).toEqual(expected);
    expect(topics[0]).toEqual(["sql", "sql-worksheet"]);
  });

  it("give F1 in their field that topic; a kind without one falls back", () => {
    mount("horizontal");
    const asked: unknown[] = [];
    const on = (e: Event) => asked.push((e as CustomEvent).detail);
    window.addEventListener(HELP_EVENT, on);
    const off = installHelpKey(() => "getting-started");
    try {
      for (const kind of ["tasks", "someNewTool"]) {
        host!.querySelector<HTMLInputElement>(`input[aria-label=${kind}]`)!.focus();
        document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "F1", bubbles: true, cancelable: true }));
      }
    } finally {
      off();
      window.removeEventListener(HELP_EVENT, on);
    }
    expect(asked).toEqual(["tasks", "getting-started"]);
  });
});
