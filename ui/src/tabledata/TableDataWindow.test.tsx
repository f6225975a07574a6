import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";

// the core: one table of two columns; its page of rows answers when the test says
let answerPage: (() => void) | null = null;
const page = { columns: ["ctid", "id", "name"], rows: [["(0,1)", "1", "one"]], nulls: [[]], hasNextPage: false };
vi.mock("../commands/client", () => ({
  call: vi.fn(async (cmd: string, args: { sql?: string }) => {
    if (cmd === "execute_query_page") return new Promise((resolve) => (answerPage = () => resolve(page)));
    if (cmd !== "execute_query") return null;
    const sql = args.sql ?? "";
    if (sql.includes("relkind")) return { results: [{ rows: [["public", "t", "table"]] }] };
    if (sql.includes("format_type")) return { results: [{ rows: [["id", "integer", "N", null, "f", "", "1"], ["name", "text", "S", null, "f", "", "0"]] }] };
    return { results: [{ rows: [] }] };
  }),
}));

import type { Connection } from "../connection/model";
import { TableDataEditor } from "./TableDataWindow";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
let root: Root | null = null;
afterEach(() => act(() => root?.unmount()));

const addButton = (host: HTMLElement) => [...host.querySelectorAll("button")].find((b) => b.textContent === "Add row")!;

describe("the Table Data Editor", () => {
  it("takes a new row only once the rows are read, so the read does not drop it", async () => {
    const host = document.createElement("div");
    document.body.appendChild(host);
    root = createRoot(host);
    await act(async () =>
      root!.render(<TableDataEditor windowId="td" connection={{ id: "c1" } as Connection} schema="public" table="t" readOnly={false} readCtid />));
    await vi.waitFor(() => expect(answerPage).not.toBeNull());
    // the columns are known, the rows are not yet
    expect(host.querySelectorAll("thead th").length).toBeGreaterThan(0);
    expect(addButton(host).disabled).toBe(true);
    await act(async () => answerPage!());
    expect(addButton(host).disabled).toBe(false);
    await act(async () => addButton(host).click());
    expect(host.querySelectorAll("tbody tr")).toHaveLength(2);
    expect(host.querySelector("tbody input")).not.toBeNull();
  });
});
