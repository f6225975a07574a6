import { describe, expect, it } from "vitest";
import type { Connection } from "./model";
import { cleanConnection, connectionLabel, sameIdentity } from "./model";
import { checkDraft, isDirty, mergeDraft, tidyDraft } from "./profileEdit";

const p = (over: Partial<Connection> = {}): Connection => ({ id: "a", name: "Sales", type: "Basic", ...over });

describe("profile drafts", () => {
  it.each([
    { draft: p({ name: "  " }), want: "Enter a name for the connection (General)." },
    { draft: p({ type: "URI", uri: " " }), want: "Enter the connection URI (General)." },
    { draft: p({ port: "54x" }), want: "The port must be a number (General)." },
    { draft: p({ ssh: { enabled: true, host: "", user: "u", auth: "" } }), want: "Enter the SSH host (SSH)." },
    { draft: p({ ssh: { enabled: true, host: "h", user: "", auth: "" } }), want: "Enter the SSH user (SSH)." },
    { draft: p({ ssh: { enabled: true, host: "h", user: "u", auth: "key" } }), want: "Choose the private key file (SSH)." },
    { draft: p({ proxy: { enabled: true, kind: "http", host: "" } }), want: "Enter the proxy host (Proxy)." },
    { draft: p({ ssh: { enabled: false, host: "", user: "", auth: "" }, port: "5432" }), want: null },
  ])("check: $want", ({ draft, want }) => {
    expect(checkDraft(draft)).toBe(want);
  });

  it("drops untouched tunnel, proxy and password source, keeps used ones", () => {
    const out = tidyDraft(
      p({
        name: " Sales ",
        ssh: { enabled: false, host: "", port: "22", user: "", auth: "password" },
        proxy: { enabled: false, kind: "socks5", host: "gw", port: "1080" },
        passwordSource: { kind: "saved" },
      }),
    );
    expect(out.name).toBe("Sales");
    expect(out.ssh).toBeUndefined();
    expect(out.proxy).toEqual({ enabled: false, kind: "socks5", host: "gw", port: "1080" });
    expect(out.passwordSource).toBeUndefined();
    expect(tidyDraft(p({ passwordSource: { kind: "command", command: "pass show db" } })).passwordSource).toEqual({
      kind: "command",
      command: "pass show db",
    });
  });

  it("merges a draft in place or appends a new one; tells whether it changed", () => {
    const saved = [p({ id: "a" }), p({ id: "b", name: "Stock" })];
    expect(mergeDraft(saved, p({ id: "b", name: "Stock 2" })).map((c) => c.name)).toEqual(["Sales", "Stock 2"]);
    expect(mergeDraft(saved, p({ id: "c", name: "New" })).map((c) => c.id)).toEqual(["a", "b", "c"]);
    expect(isDirty(saved, p({ id: "a" }))).toBe(false);
    expect(isDirty(saved, p({ id: "a", hostname: "db" }))).toBe(true);
    expect(isDirty(saved, p({ id: "z" }))).toBe(true);
  });

  it.each([
    ["a password typed where none is kept", { savePassword: false }, { savePassword: false, password: "pw" }, false],
    ["a password typed to keep", { savePassword: true }, { savePassword: true, password: "pw" }, true],
    ["keyring box unticked", { savePassword: true, password: "pw" }, { savePassword: false, password: "pw" }, true],
  ])("%s: dirty %s", (_, before, after, dirty) => {
    expect(isDirty([p({ id: "a", ...before })], p({ id: "a", ...after }))).toBe(dirty);
  });

  it("sends empty optional texts as absent and keeps everything else", () => {
    const out = cleanConnection(
      p({ port: "", password: "", hostname: "db", ssh: { enabled: true, host: "h", port: "", user: "u", auth: "agent" }, tnsAlias: "x" }),
    );
    expect(out).toEqual({
      id: "a",
      name: "Sales",
      type: "Basic",
      port: null,
      password: null,
      hostname: "db",
      ssh: { enabled: true, host: "h", port: null, user: "u", auth: "agent" },
      tnsAlias: "x",
    });
  });

  it.each([
    { a: p({ hostname: "db", port: "5432" }), b: p({ hostname: " DB ", port: "5432" }), same: true },
    { a: p({ sslMode: "require" }), b: p({ sslMode: "disable" }), same: false },
    { a: p({ database: "x" }), b: p({ database: "y" }), same: false },
    { a: p({ uri: "postgresql://a/x" }), b: p({ uri: "postgresql://a/y" }), same: false },
    { a: p({ id: "a" }), b: p({ id: "b" }), same: false },
  ])("identity $a.hostname/$b.hostname → $same", ({ a, b, same }) => {
    expect(sameIdentity(a, b)).toBe(same);
  });

  it("labels URI profiles by the database in the URI", () => {
    expect(connectionLabel(p({ type: "URI", username: "ann", uri: "postgres://ann@h/my%20db" }))).toBe("ann@my db");
  });
});
