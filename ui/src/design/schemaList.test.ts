import { describe, expect, it } from "vitest";
import { bannerParts, PRIVILEGE_HINT, readSchemaList, withPrivilegeHint } from "./schemaList";

describe("schema list", () => {
  it.each([
    ["rows", [["app", "app", "db"], ["public", "app", "db"]], { schemas: ["app", "public"], currentSchema: "app", database: "db" }],
    ["no row: the user name in lower case", [], { schemas: [], currentSchema: "alice", database: "" }],
  ])("%s", async (_n, rows, want) => {
    const call = async () => ({ results: [{ columns: ["nspname", "current_schema", "current_database"], rows }] }) as any;
    expect(await readSchemaList(call as any, { username: "Alice" } as any)).toEqual(want);
  });
});

describe("failure texts", () => {
  it.each([
    ["ERROR: permission denied for table t", true],
    ["ERROR: boom (SQLSTATE 42501)", true],
    ["Permission Denied", true],
    ["ERROR: relation does not exist", false],
  ])("hint for %s", (text, hinted) => {
    expect(withPrivilegeHint(text) === `${text}\n\n${PRIVILEGE_HINT}`).toBe(hinted);
    if (!hinted) expect(withPrivilegeHint(text)).toBe(text);
  });

  it.each([
    ["  one line  ", "one line", ""],
    ["a\nb\nc", "a\nb", "c"],
    ["a\nb\n\nmore\n\nand more", "a\nb", "more\n\nand more"],
    ["a\nb\nc\n\nd", "a\nb", "c\n\nd"],
  ])("banner parts of %j", (text, summary, details) => {
    expect(bannerParts(text)).toEqual({ summary, details });
  });
});
