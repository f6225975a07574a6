// The Describe window's copy forms, in the component.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, expect, it } from "vitest";
import type { Connection } from "../../connection/model";
import { DescribeWindow } from "./DescribeWindow";
import type { WindowServices } from "./store";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
let root: Root | null = null;
let host: HTMLDivElement | null = null;
afterEach(() => {
  act(() => root?.unmount());
  host?.remove();
});

const COLUMNS = [
  ["id", "integer", "N", "ALWAYS", "NO", null, null],
  ["owner_id", "integer", "Y", "", "NO", null, null],
  ["label", "text", "Y", "", "YES", "upper(name)", null],
];
const KEYS = [
  ["P", "t_pkey", "ENABLED", "id", null, null, null],
  ["P", "t_pkey", "ENABLED", "owner_id", null, null, null],
  ["R", "t_owner_fk", "ENABLED", "owner_id", "app", "owners", "id"],
];

async function mount() {
  const copied: string[] = [];
  const services: WindowServices = {
    call: async <T,>(_c: string, args: Record<string, unknown>) =>
      ({ results: [{ rows: String(args.sql).includes("pg_constraint") ? KEYS : COLUMNS }] }) as T,
    guard: async () => true, confirm: async () => true, info: () => {},
    copyText: async (t) => (copied.push(t), true),
  };
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  await act(async () => {
    root!.render(<DescribeWindow index={0} services={services} target={{ id: 1, schema: "app", name: "t", type: "TABLE", connection: { id: "c1" } as Connection }} />);
  });
  await act(async () => void (await new Promise((r) => setTimeout(r, 0))));
  return copied;
}

const button = (text: string) => [...host!.querySelectorAll("button")].find((b) => b.textContent === text)!;

it("copies names, selected cells and the whole table", async () => {
  const copied = await mount();
  expect(host!.querySelector("[role=status]")!.textContent).toBe("3 of 3 columns · primary key: 2 columns");
  await act(async () => button("Copy names").click());
  const commas = host!.querySelector<HTMLInputElement>(".tazlo-describe-tools input[type=checkbox]")!;
  await act(async () => commas.click());
  await act(async () => button("Copy names").click());
  const cell = (r: number, c: number) => host!.querySelectorAll("tbody tr")[r].querySelectorAll("td")[c];
  await act(async () => {
    cell(0, 1).dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0 }));
  });
  await act(async () => {
    cell(2, 2).dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0, shiftKey: true }));
  });
  expect(host!.querySelector("[role=status]")!.textContent).toContain("6 cells selected");
  await act(async () => button("Copy selected cells").click());
  await act(async () => button("Copy table").click());
  expect(copied).toEqual([
    "id\nowner_id\nlabel",
    "id,\nowner_id,\nlabel",
    "id\tinteger\nowner_id\tinteger\nlabel\ttext",
    [
      "Key\tColumn\tType\tNull?\tDefault\tReferences",
      "PK\tid\tinteger\tNo\tIdentity (generated always)\t",
      "PK,FK\towner_id\tinteger\tYes\t\tapp.owners.id",
      "\tlabel\ttext\tYes\tGenerated: upper(name)\t",
    ].join("\n"),
  ]);
});

it("filters with Ctrl+F and sorts by name", async () => {
  await mount();
  const win = host!.querySelector<HTMLElement>("[data-testid=describe-window]")!;
  await act(async () => void win.dispatchEvent(new KeyboardEvent("keydown", { key: "f", ctrlKey: true, bubbles: true })));
  const filter = host!.querySelector<HTMLInputElement>("input[type=search]")!;
  expect(document.activeElement).toBe(filter);
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  await act(async () => { setter.call(filter, "OWN"); filter.dispatchEvent(new Event("input", { bubbles: true })); });
  expect([...host!.querySelectorAll("tbody tr")].map((r) => r.getAttribute("data-column"))).toEqual(["owner_id"]);
  const order = host!.querySelector<HTMLSelectElement>("select")!;
  await act(async () => { setter.call(filter, ""); filter.dispatchEvent(new Event("input", { bubbles: true })); });
  const selSetter = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value")!.set!;
  await act(async () => { selSetter.call(order, "name"); order.dispatchEvent(new Event("change", { bubbles: true })); });
  expect([...host!.querySelectorAll("tbody tr")].map((r) => r.getAttribute("data-column"))).toEqual(["id", "label", "owner_id"]);
});

it("moves and resizes inside the workspace, never below its minimum", async () => {
  const { dragged } = await import("./DescribeWindow");
  const ws = { w: 1600, h: 900 };
  const box = { x: 700, y: 12, width: 880, height: 420 };
  const cases: [Parameters<typeof dragged>[3], number, number, typeof box][] = [
    ["move", 500, 0, { ...box, x: 720 }],
    ["move", -900, -50, { ...box, x: 0, y: 0 }],
    ["e", -200, 0, { ...box, width: 800 }],
    ["s", 0, 1000, { ...box, height: 888 }],
    ["w", -100, 0, { ...box, x: 600, width: 980 }],
    ["nw", 200, 300, { x: 780, y: 212, width: 800, height: 220 }],
  ];
  for (const [mode, dx, dy, want] of cases) expect(dragged(box, dx, dy, mode, ws), `${mode} ${dx} ${dy}`).toEqual(want);
  expect(dragged(box, 0, 0, "e", { w: 600, h: 200 }).width).toBeLessThanOrEqual(600);
});
