import { describe, expect, it } from "vitest";
import { loginsById, unattendedPasswordWarning, type PasswordFrom } from "./unattended";

describe("unattended login", () => {
  it("warns only when no password source gives a password", () => {
    const cases: [PasswordFrom | undefined, boolean][] = [
      ["keyring", false],
      ["source", false],
      ["file", false],
      ["none", true],
      [undefined, false],
    ];
    for (const [from, warns] of cases) {
      const text = unattendedPasswordWarning(from, "the server");
      expect(text !== null, String(from)).toBe(warns);
      if (text) expect(text).toMatch(/^This connection's password is not saved, .*: the server cannot log in\./);
    }
  });

  it("reads the core's list and leaves out what is not a login", () => {
    expect(loginsById([{ id: "a", passwordFrom: "source" }, null, { passwordFrom: "none" }])).toEqual({ a: "source" });
    expect(loginsById("oops")).toEqual({});
  });
});
