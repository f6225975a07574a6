import { describe, expect, it } from "vitest";
import type { Connection } from "./model";
import { callWithHostKeyTrust, errorText } from "./trustFlow";

const MARKED =
  "[ssh-unknown-host-key] The SSH server bastion:2222 is not known on this computer yet. Its key's fingerprint is SHA256:abc: check it with the server's administrator before trusting it.";

const base: Connection = { id: "c1", name: "Sales", type: "Basic" };

function fakeCore(failures: unknown[], answer = "Connected successfully.") {
  const calls: [string, Record<string, unknown>][] = [];
  let n = 0;
  return {
    calls,
    call: async <T,>(cmd: string, args: Record<string, unknown>): Promise<T> => {
      calls.push([cmd, args]);
      if (cmd === "trust_ssh_host_key") return null as T;
      const f = failures[n++];
      if (f !== undefined) throw f;
      return answer as T;
    },
  };
}

describe("SSH host-key trust flow", () => {
  it.each([
    { name: "failure without the marker", ssh: { enabled: true, host: "h", user: "u", auth: "" }, failure: "password authentication failed" },
    { name: "marker but no ssh in the profile", ssh: undefined, failure: MARKED },
  ])("passes on $name without asking", async (c) => {
    const core = fakeCore([c.failure]);
    let asked = 0;
    const p = callWithHostKeyTrust({ call: core.call, confirm: async () => (asked++, true) }, "test_connection", {
      ...base,
      ssh: c.ssh,
    });
    await expect(p).rejects.toBe(c.failure);
    expect(asked).toBe(0);
    expect(core.calls.map((x) => x[0])).toEqual(["test_connection"]);
  });

  it.each([
    { port: " 2222 ", sent: 2222 },
    { port: "", sent: 22 },
    { port: undefined, sent: 22 },
    { port: "ssh", sent: null },
  ])("trusts host and port $port → $sent, then repeats the call once", async (c) => {
    const core = fakeCore([MARKED]);
    let message = "";
    const conn: Connection = { ...base, ssh: { enabled: true, host: " bastion ", port: c.port, user: "u", auth: "agent" } };
    const answer = await callWithHostKeyTrust(
      {
        call: core.call,
        confirm: async (o) => {
          message = o.message;
          expect(o).toMatchObject({ confirmText: "Trust and connect", cancelText: "Cancel", messageType: "warning" });
          return true;
        },
      },
      "connect_to_database",
      conn,
    );
    expect(answer).toBe("Connected successfully.");
    expect(message).toBe(
      "The SSH server bastion:2222 is not known on this computer yet. Its key's fingerprint is SHA256:abc: check it with the server's administrator before trusting it.\n\nTrust this key and connect? Tazlo then remembers it for this server.",
    );
    expect(core.calls).toEqual([
      ["connect_to_database", { connection: conn }],
      ["trust_ssh_host_key", { host: "bastion", port: c.sent }],
      ["connect_to_database", { connection: conn }],
    ]);
  });

  it("cancel fails with the not-trusted text and keeps the first error", async () => {
    const core = fakeCore([MARKED]);
    const conn: Connection = { ...base, ssh: { enabled: true, host: "h", user: "u", auth: "" } };
    const err: any = await callWithHostKeyTrust({ call: core.call, confirm: async () => false }, "test_connection", conn).catch(
      (e) => e,
    );
    expect(errorText(err)).toBe("Not connected: the SSH server's key was not trusted.");
    expect(err.cause).toBe(MARKED);
    expect(core.calls).toHaveLength(1);
  });

  it("a second unknown key in the same attempt is passed on, not asked again", async () => {
    const core = fakeCore([MARKED, MARKED]);
    let asked = 0;
    const conn: Connection = { ...base, ssh: { enabled: true, host: "h", user: "u", auth: "" } };
    await expect(
      callWithHostKeyTrust({ call: core.call, confirm: async () => (asked++, true) }, "test_connection", conn),
    ).rejects.toBe(MARKED);
    expect(asked).toBe(1);
  });
});
