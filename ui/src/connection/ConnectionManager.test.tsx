import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import type { Connection } from "./model";

// The core as the Connection Manager sees it: a profile file and a keyring.
const core = vi.hoisted(() => ({
  file: [] as Connection[],
  keyring: new Map<string, string>(),
  calls: [] as [string, Record<string, unknown>][],
  fail: {} as Record<string, string>,
  // a connect that waits until the test lets it end
  hold: null as null | { release: () => void },
  // a profile read (its keyring look-ups) that waits likewise
  holdLoad: null as null | { release: () => void },
}));

vi.mock("../commands/client", () => ({
  call: async (cmd: string, args: Record<string, unknown> = {}) => {
    core.calls.push([cmd, args]);
    if (core.fail[cmd]) throw core.fail[cmd];
    switch (cmd) {
      case "list_connection_summaries":
        return core.file.map((c) => ({ id: c.id, name: c.name, type: c.type, username: c.username ?? null, savePassword: !!c.savePassword }));
      case "load_connections":
        if (core.holdLoad) await new Promise<void>((r) => (core.holdLoad!.release = r));
        return core.file.map((c) => ({ ...c, password: c.savePassword ? core.keyring.get(c.id) : undefined }));
      case "save_connections": {
        const list = args.connections as Connection[];
        for (const c of list) if (c.savePassword && c.password) core.keyring.set(c.id, c.password);
        core.file = list.map(({ password, ...rest }) => rest as Connection);
        return null;
      }
      case "delete_connection_password":
      case "forget_connection_password":
        core.keyring.delete(args.connectionId as string);
        if (cmd === "forget_connection_password")
          core.file = core.file.map((c) => (c.id === args.connectionId ? { ...c, savePassword: false } : c));
        return null;
      case "test_connection":
        return "Connection test succeeded (PostgreSQL 15.20).";
      case "connect_to_database":
        if (core.hold) await new Promise<void>((r) => (core.hold!.release = r));
        return "Connected successfully.";
      case "close_connection_sessions":
        return null;
    }
    throw `Command ${cmd} not found`;
  },
}));

import { ConnectionManager } from "./ConnectionManager";
import { DialogHost } from "../shell/services/DialogHost";

(globalThis as any).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLDivElement;
let connected: Connection[];
let closed: number;

beforeEach(async () => {
  core.file = [];
  core.keyring.clear();
  core.calls.length = 0;
  core.fail = {};
  core.hold = null;
  core.holdLoad = null;
  connected = [];
  closed = 0;
  window.localStorage.clear();
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

async function mount() {
  await act(async () => {
    root.render(
      <>
        <ConnectionManager onConnected={(c) => void connected.push(c)} onClose={() => closed++} />
        <DialogHost />
      </>,
    );
  });
  await settle();
}

async function settle() {
  for (let i = 0; i < 5; i++) await act(async () => {});
}

const q = <T extends Element = HTMLElement>(css: string) => host.querySelector<T>(css) ?? document.querySelector<T>(css);

async function type(field: string, value: string) {
  const el = q<HTMLInputElement>(`[data-field='${field}']`)!;
  const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), "value")!.set!;
  await act(async () => {
    setter.call(el, value);
    el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
  });
}

async function tick(field: string, on: boolean) {
  const el = q<HTMLInputElement>(`[data-field='${field}']`)!;
  if (el.checked !== on) await act(async () => el.click());
}

async function click(css: string) {
  await act(async () => q<HTMLElement>(css)!.click());
  await settle();
}

async function answer(label: string) {
  const button = [...document.querySelectorAll<HTMLButtonElement>(".tazlo-dialog-footer button")].find((b) => b.textContent === label)!;
  expect(button, `button ${label}`).toBeTruthy();
  await act(async () => button.click());
  await settle();
}

const outcome = () => q("[data-testid=cm-outcome]")!.textContent;

describe("Connection Manager", () => {
  it("creates, tests, saves and connects a profile; the password goes to the keyring only", async () => {
    await mount();
    await type("name", "Sales");
    await type("hostname", "db.local");
    await click("[data-section=Authentication]");
    await type("username", "ann");
    await type("password", "s3cret");
    await click("[data-action=test]");
    expect(outcome()).toBe("Connection test succeeded (PostgreSQL 15.20).");
    await click("[data-action=save]");
    expect(outcome()).toBe("Saved Sales.");
    expect(core.file).toHaveLength(1);
    expect(core.file[0]).toMatchObject({ name: "Sales", hostname: "db.local", username: "ann", savePassword: true });
    expect(JSON.stringify(core.file)).not.toContain("s3cret");
    expect(core.keyring.get(core.file[0].id)).toBe("s3cret");
    expect(q("[data-connection-id]")!.textContent).toContain("Sales");
    await click("[data-action=connect]");
    expect(connected.map((c) => [c.name, c.password])).toEqual([["Sales", "s3cret"]]);
    expect(window.localStorage.getItem("tazlo.connection.lastUsed")).toBe(core.file[0].id);
  });

  it("Close during a connect calls it off: nothing connects and what it opened is closed", async () => {
    core.file = [{ id: "p1", name: "Sales", type: "Basic", hostname: "db", username: "ann", savePassword: false }];
    await mount();
    core.hold = { release: () => {} };
    await click("[data-action=connect]");
    expect(outcome()).toBe("Connecting…");
    expect(q("[data-action=cancel-connect]")).not.toBeNull();
    await click("[data-action=close]");
    expect(closed).toBe(1);
    await act(async () => core.hold!.release());
    await settle();
    expect(connected).toEqual([]);
    expect(core.calls.filter(([c]) => c === "close_connection_sessions")).toEqual([
      ["close_connection_sessions", { connectionId: "p1", commit: false }],
    ]);
  });

  it("Connect with unsaved edits asks; Save and connect stores them first", async () => {
    core.file = [{ id: "p1", name: "Sales", type: "Basic", hostname: "db", username: "ann", savePassword: false }];
    await mount();
    await type("hostname", "db2");
    await click("[data-action=connect]");
    expect(document.querySelector(".tazlo-dialog-body")!.textContent).toBe("Save the changes to Sales before connecting?");
    await answer("Cancel");
    expect(connected).toEqual([]);
    await click("[data-action=connect]");
    await answer("Save and connect");
    expect(core.file[0].hostname).toBe("db2");
    expect(connected.map((c) => c.hostname)).toEqual(["db2"]);
  });

  it("a password typed for a profile that keeps none stays after Save", async () => {
    await mount();
    await type("name", "Sales");
    await click("[data-section=Authentication]");
    await type("password", "typed");
    await tick("savePassword", false);
    await click("[data-action=save]");
    expect(outcome()).toBe("Saved Sales.");
    expect(core.keyring.size).toBe(0);
    expect(q<HTMLInputElement>("[data-field='password']")!.value).toBe("typed");
    expect(q("[data-connection-id] .tazlo-cm-item-detail")!.textContent).toBe("");
  });

  it("shows failures exactly as the core sends them", async () => {
    core.fail.test_connection = 'FATAL: password authentication failed for user "ann"';
    await mount();
    await type("name", "Sales");
    await click("[data-action=test]");
    expect(outcome()).toBe('FATAL: password authentication failed for user "ann"');
    expect(q("[data-testid=cm-outcome]")!.getAttribute("role")).toBe("alert");
  });

  it.each([
    { name: "no name", edit: async () => type("name", " "), want: "Enter a name for the connection (General)." },
    { name: "a port that is not a number", edit: async () => (await type("name", "x"), type("port", "54o2")), want: "The port must be a number (General)." },
  ])("refuses to test, save or connect with $name", async ({ edit, want }) => {
    await mount();
    await edit();
    for (const action of ["test", "save", "connect"]) {
      await click(`[data-action=${action}]`);
      expect(outcome()).toBe(want);
    }
    expect(core.calls.map((c) => c[0]).filter((c) => !c.startsWith("l"))).toEqual([]);
  });

  it("deletes a profile after asking: the file first, then its keyring items", async () => {
    core.file = [
      { id: "a", name: "Sales", type: "Basic", savePassword: true },
      { id: "b", name: "Stock", type: "Basic", savePassword: true },
    ];
    core.keyring.set("a", "pw-a");
    await mount();
    await click("[data-connection-id=a]");
    await click("[data-action=delete]");
    expect(document.querySelector(".tazlo-dialog-body")!.textContent).toBe(
      "Delete the connection Sales? Its passwords are removed from the keyring.",
    );
    await answer("Delete");
    const order = core.calls.map((c) => c[0]).filter((c) => c === "save_connections" || c === "delete_connection_password");
    expect(order).toEqual(["save_connections", "delete_connection_password"]);
    expect(core.file.map((c) => c.id)).toEqual(["b"]);
    expect(core.keyring.has("a")).toBe(false);
    expect(outcome()).toBe("Deleted Sales.");
  });

  it("forgets the saved password of a profile", async () => {
    core.file = [{ id: "a", name: "Sales", type: "Basic", savePassword: true }];
    core.keyring.set("a", "pw");
    await mount();
    await click("[data-action=forget]");
    await answer("Forget password");
    expect(core.calls.some(([c, a]) => c === "forget_connection_password" && a.connectionId === "a")).toBe(true);
    expect(core.file[0].savePassword).toBe(false);
    expect(outcome()).toBe("The saved passwords were removed.");
  });

  it("will not save over a profile file it could not read", async () => {
    core.file = [{ id: "a", name: "Sales", type: "Basic" }];
    core.fail.load_connections = "expected value at line 1 column 1";
    await mount();
    expect(outcome()).toBe("expected value at line 1 column 1");
    await click("[data-action=new]");
    await type("name", "Other");
    await click("[data-action=save]");
    expect(outcome()).toBe(
      "The saved connections could not be read, so saving now would lose them:\n\nexpected value at line 1 column 1",
    );
    expect(core.calls.some((c) => c[0] === "save_connections")).toBe(false);
  });

  it("asks before dropping unsaved edits, and closes without asking when nothing changed", async () => {
    core.file = [
      { id: "a", name: "Sales", type: "Basic" },
      { id: "b", name: "Stock", type: "Basic" },
    ];
    await mount();
    await click("[data-action=close]");
    expect(closed).toBe(1);
    await type("name", "Sales 2");
    await click("[data-connection-id=b]");
    expect(document.querySelector(".tazlo-dialog-body")!.textContent).toBe("Discard the changes to Sales 2?");
    await answer("Cancel");
    expect(q<HTMLInputElement>("[data-field=name]")!.value).toBe("Sales 2");
    await click("[data-action=close]");
    await answer("Discard");
    expect(closed).toBe(2);
  });

  it("lists the saved profiles only once they are read, so a click on one can connect it", async () => {
    core.file = [{ id: "p1", name: "Sales", type: "Basic", hostname: "db", username: "ann", savePassword: true }];
    core.keyring.set("p1", "pw");
    core.holdLoad = { release: () => {} };
    await mount();
    // the keyring is still being read: nothing to click yet
    expect(q("[data-connection-id]")).toBeNull();
    await act(async () => core.holdLoad!.release());
    await settle();
    await click("[data-connection-id=p1]");
    expect(outcome()).toBe("");
    expect(q<HTMLButtonElement>("[data-action=connect]")!.disabled).toBe(false);
    await click("[data-action=connect]");
    expect(connected.map((c) => [c.name, c.password])).toEqual([["Sales", "pw"]]);
  });

  it("moves through the list with the arrow keys and connects with a double click", async () => {
    core.file = [
      { id: "a", name: "Sales", type: "Basic", savePassword: true },
      { id: "b", name: "Stock", type: "Basic", savePassword: true },
    ];
    core.keyring.set("b", "pw-b");
    await mount();
    const list = q<HTMLElement>("[role=listbox]")!;
    await act(async () => list.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowDown", bubbles: true })));
    await settle();
    expect(q<HTMLInputElement>("[data-field=name]")!.value).toBe("Stock");
    await act(async () => q("[data-connection-id=a]")!.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    await settle();
    expect(connected.map((c) => c.name)).toEqual(["Sales"]);
    expect(window.localStorage.getItem("tazlo.connection.lastUsed")).toBe("a");
  });

  it("offers a field for every profile key, grouped by section", async () => {
    await mount();
    const seen = new Set<string>();
    const collect = () => host.querySelectorAll("[data-field]").forEach((el) => seen.add(el.getAttribute("data-field")!));
    for (const s of ["General", "Authentication", "SSH", "Proxy", "SSL", "On connect"]) {
      await click(`[data-section='${s}']`);
      if (s === "General") {
        await type("type", "URI");
        collect();
        await type("type", "Basic");
      }
      if (s === "Authentication") {
        for (const kind of ["vault", "aws-iam", "gcp-secret", "azure-entra", "command", "saved"]) {
          await type("passwordSource.kind", kind);
          collect();
        }
      }
      if (s === "SSH") {
        await tick("ssh.enabled", true);
        await type("ssh.auth", "key");
      }
      collect();
    }
    const keys = [
      "name", "type", "username", "password", "savePassword", "hostname", "port", "sidOrService", "tnsAlias",
      "ldapServer", "ldapContext", "ldapDbService", "jarLocation", "customJdbc", "connectAs", "database", "sslMode",
      "sslRootCert", "sslCert", "sslKey", "uri", "initSql", "beforeConnect", "beforeConnectWait", "afterDisconnect",
      "showTemplateDatabases", "showAllDatabases",
      "ssh.enabled", "ssh.host", "ssh.port", "ssh.user", "ssh.auth", "ssh.keyFile", "ssh.secret", "ssh.keepAlive",
      "proxy.enabled", "proxy.kind", "proxy.host", "proxy.port", "proxy.user", "proxy.secret",
      "passwordSource.kind", "passwordSource.region", "passwordSource.profile", "passwordSource.tenant",
      "passwordSource.project", "passwordSource.vault", "passwordSource.secret", "passwordSource.version",
      "passwordSource.field", "passwordSource.command",
    ];
    expect(keys.filter((k) => !seen.has(k))).toEqual([]);
  });
});
