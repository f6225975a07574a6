// The create dialog in the component: the password masked on the SQL tab, in
// the guard and in an opened SQL window, while Create sends its SCRAM verifier.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, expect, it } from "vitest";
import type { Connection } from "../../connection/model";
import { CreateDialogHost, useCreateDialog, type CreateServices, type CreateSubmission } from "./CreateDialog";
import { FORMS } from "./forms";
import { until } from "../../testing/waits";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
let root: Root | null = null;
let host: HTMLDivElement | null = null;
afterEach(() => {
  act(() => root?.unmount());
  host?.remove();
  useCreateDialog.setState({ open: null, services: null });
});

const PASSWORD = "Very s3cret";

async function mount(group: string, guardSays = true, discardSays?: boolean[]) {
  const seen = { guard: [] as string[], windows: [] as string[], submitted: [] as CreateSubmission[], calls: [] as string[], asked: [] as string[] };
  const services: CreateServices = {
    call: async <T,>(_c: string, args: Record<string, unknown>) => (seen.calls.push(String(args.sql)), { results: [{ rows: [["readers"]] }] }) as T,
    guard: async (_c, sql) => (seen.guard.push(sql), guardSays),
    openSqlWindow: (o) => void seen.windows.push(o.text),
    submit: async (o) => (seen.submitted.push(o), seen.guard.push(o.masked), guardSays),
    reread: async () => {},
    copyText: () => {},
    confirmDiscard: async (m) => (seen.asked.push(m), discardSays?.shift() ?? false),
  };
  useCreateDialog.setState({ services, open: { connection: { id: "c1", username: "me" } as Connection, form: FORMS[group], schema: null } });
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  await act(async () => root!.render(<CreateDialogHost />));
  return seen;
}

function typeInto(selector: string, value: string) {
  const el = host!.querySelector<HTMLInputElement>(selector)!;
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  setter.call(el, value);
  el.dispatchEvent(new Event("input", { bubbles: true }));
}

const button = (text: string) => [...host!.querySelectorAll("button")].find((b) => b.textContent === text)!;
const settle = () => act(async () => void (await new Promise((r) => setTimeout(r, 20))));
// The SCRAM verifier takes its time on a busy machine: wait for what it leads to.
const settleUntil = (done: () => boolean, what: string) => act(async () => void (await until(done, 5000, what)));

it("a user's password never shows, and Create sends its verifier", async () => {
  const seen = await mount("users");
  await act(async () => typeInto("#create-name", "Alice"));
  await act(async () => typeInto("#create-password", PASSWORD));
  expect(host!.querySelector("[role=status]")!.textContent).toBe("Confirm password is required.");
  await act(async () => typeInto("#create-confirm", "Very s3cre"));
  expect(host!.querySelector("[role=status]")!.textContent).toBe("The passwords do not match.");
  expect(button("Create").disabled).toBe(true);
  await act(async () => typeInto("#create-confirm", PASSWORD));
  expect(button("Create").disabled).toBe(false);
  expect(host!.querySelector(".tazlo-create-header")!.textContent).toBe("alice");
  await act(async () => button("SQL").click());
  const tab = host!.querySelector("[data-testid=create-sql]")!.textContent!;
  expect(tab).toBe("CREATE ROLE alice WITH LOGIN PASSWORD '********';\n");
  await act(async () => button("Create").click());
  await settleUntil(() => useCreateDialog.getState().open === null, "the dialog to close after Create");
  const [sent] = seen.submitted;
  expect(sent.script).toMatch(/^CREATE ROLE alice WITH LOGIN PASSWORD 'SCRAM-SHA-256\$4096:[^']+';\n$/);
  expect(sent.masked).toBe(tab);
  expect(sent).toMatchObject({ groups: ["users"], name: "alice", caption: "User" });
  expect(JSON.stringify(seen)).not.toContain(PASSWORD);
  expect(useCreateDialog.getState().open).toBeNull();
});

it("Open in SQL Window gets the masked script; a guard's no keeps the dialog", async () => {
  const seen = await mount("users", false);
  await act(async () => typeInto("#create-name", "bob"));
  await act(async () => typeInto("#create-password", PASSWORD));
  await act(async () => typeInto("#create-confirm", PASSWORD));
  await act(async () => button("Create").click());
  await settleUntil(() => seen.submitted.length > 0, "the submission");
  await settle();
  expect(useCreateDialog.getState().open).not.toBeNull();
  await act(async () => button("Open in SQL Window").click());
  expect(seen.windows).toEqual(["CREATE ROLE bob WITH LOGIN PASSWORD '********';\n"]);
  expect(JSON.stringify(seen.windows)).not.toContain(PASSWORD);
});

it("the form reads its suggestions, and Ctrl+Enter creates", async () => {
  const seen = await mount("tables");
  expect(seen.calls).toContain("select spcname from pg_tablespace where spcname <> 'pg_global' order by 1");
  expect(host!.querySelector("[role=status]")!.textContent).toBe("Name is required.");
  await act(async () => typeInto("#create-name", "Orders"));
  expect(host!.querySelector("[role=tab][data-tab=columns]")!.textContent).toBe("Columns (1)");
  await act(async () => {
    host!.querySelector("[data-testid=create-dialog]")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", ctrlKey: true, bubbles: true }));
  });
  await settle();
  expect(seen.submitted[0].script).toBe("CREATE TABLE orders (\n  id bigint GENERATED BY DEFAULT AS IDENTITY,\n  CONSTRAINT orders_pkey PRIMARY KEY (id)\n);\n");
});

it("Preview… runs in a transaction: Roll back keeps the dialog, Commit reads the groups again and closes it", async () => {
  const commands: [string, Record<string, unknown>][] = [];
  const reread: string[][] = [];
  const services: CreateServices = {
    call: async <T,>(command: string, args: Record<string, unknown>) => (commands.push([command, args]), { results: [{ rows: [] , columns: ["id"] }] }) as T,
    guard: async () => true,
    openSqlWindow: () => {},
    submit: async () => true,
    reread: async (_c, groups) => void reread.push(groups),
    copyText: () => {},
  };
  useCreateDialog.setState({ services, open: { connection: { id: "c1", username: "me" } as Connection, form: FORMS.views, schema: "Sales" } });
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  await act(async () => root!.render(<CreateDialogHost />));
  await act(async () => typeInto("#create-name", "recent"));
  const query = host!.querySelector<HTMLTextAreaElement>("#create-query")!;
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(query, "SELECT 1 AS id");
    query.dispatchEvent(new Event("input", { bubbles: true }));
  });
  await act(async () => button("Preview…").click());
  await settle();
  const ran = commands.filter(([c, a]) => c === "execute_query" && String(a.sessionId ?? "").startsWith("preview-")).map(([, a]) => a.sql);
  expect(ran.slice(-3)).toEqual(["BEGIN", 'SET search_path TO "Sales", public;', "CREATE VIEW recent AS\nSELECT 1 AS id;"]);
  expect(host!.querySelector<HTMLTextAreaElement>("#preview-test")!.value).toBe("SELECT * FROM recent");
  expect(button("Roll back").title).toBe("Undo everything the preview did");
  await act(async () => button("Roll back").click());
  await settle();
  expect(commands.at(-1)).toEqual(["close_worksheet_session", expect.objectContaining({ commit: false })]);
  expect(host!.querySelector("[role=alert]")!.textContent).toBe("Rolled back: nothing was created.");
  await act(async () => button("Preview…").click());
  await settle();
  expect(button("Commit").title).toBe("Keep it: commit the transaction");
  await act(async () => button("Commit").click());
  await settle();
  expect(commands.at(-1)).toEqual(["close_worksheet_session", expect.objectContaining({ commit: true })]);
  expect(reread).toEqual([["views"]]);
  expect(useCreateDialog.getState().open).toBeNull();
});

const escape = (el: Element) => act(async () => void el.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true })));

it("Escape closes a Type suggestion list only; with edits the dialog asks before it discards them", async () => {
  const seen = await mount("tables", true, [false, true]);
  await act(async () => typeInto("#create-name", "orders"));
  await act(async () => button("Columns (1)").click());
  await act(async () => typeInto("input[aria-label='Type of row 1']", "int"));
  const list = host!.querySelector("[role=listbox]")!;
  expect([...list.querySelectorAll("[role=option]")].map((o) => o.textContent)).toContain("integer");
  await escape(host!.querySelector("input[aria-label='Type of row 1']")!);
  expect(host!.querySelector("[role=listbox]")).toBeNull();
  expect(seen.asked).toEqual([]);
  expect(useCreateDialog.getState().open).not.toBeNull();
  // the second Escape is the dialog's: it asks, and "keep editing" keeps every column
  await escape(host!.querySelector("input[aria-label='Type of row 1']")!);
  await settle();
  expect(seen.asked).toEqual(["Discard the table not created (orders) and everything typed in it?"]);
  expect(useCreateDialog.getState().open).not.toBeNull();
  expect(host!.querySelector<HTMLInputElement>("input[aria-label='Type of row 1']")!.value).toBe("int");
  await act(async () => button("Cancel").click());
  await settle();
  expect(seen.asked).toHaveLength(2);
  expect(useCreateDialog.getState().open).toBeNull();
});

it("a dialog with nothing typed closes on Escape without a question", async () => {
  const seen = await mount("tables");
  await escape(host!.querySelector("#create-name")!);
  await settle();
  expect(seen.asked).toEqual([]);
  expect(useCreateDialog.getState().open).toBeNull();
});
