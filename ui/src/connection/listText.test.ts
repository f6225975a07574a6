import { describe, expect, it } from "vitest";
import { deleteQuestion, summaryDetail } from "./listText";
import type { Connection, ConnectionSummary } from "./model";

const profile = (p: Partial<Connection>): Connection => ({ id: "a", name: "Sales", type: "Basic", ...p });
const summary = (p: Partial<ConnectionSummary>): ConnectionSummary => ({ id: "a", name: "Sales", type: "Basic", username: null, savePassword: false, ...p });

describe("summaryDetail", () => {
  it.each([
    ["flag set but nothing stored", summary({ username: "app", savePassword: true }), profile({ savePassword: true, password: null }), "app"],
    ["a stored password", summary({ username: "app", savePassword: true }), profile({ savePassword: true, password: "pw" }), "app · password saved"],
    ["a stored SSH secret only", summary({ username: "app", savePassword: true }), profile({ savePassword: true, ssh: { enabled: true, host: "h", user: "u", auth: "password", secret: "s" } }), "app · password saved"],
    ["no user name, password stored", summary({ username: null, savePassword: true }), profile({ savePassword: true, password: "pw" }), "password saved"],
    ["no user name, nothing stored", summary({ username: "  " }), profile({}), ""],
    ["typed but not kept in the keyring", summary({ username: "app" }), profile({ savePassword: false, password: "pw" }), "app"],
    ["profile not loaded", summary({ username: "app", savePassword: true }), undefined, "app"],
  ])("%s", (_, s, loaded, want) => {
    expect(summaryDetail(s, loaded)).toBe(want);
  });
});

describe("deleteQuestion", () => {
  it("says where the profile points only when another has the same name", () => {
    const a = profile({ id: "a", username: "app", hostname: "db1", port: "5432", database: "sales" });
    const b = profile({ id: "b", name: "sales ", hostname: "db2" });
    const c = profile({ id: "c", name: "Other" });
    expect(deleteQuestion(a, [a, c])).toBe("Delete the connection Sales? Its passwords are removed from the keyring.");
    expect(deleteQuestion(a, [a, b, c])).toBe("Delete the connection Sales (app@db1:5432/sales)? Its passwords are removed from the keyring.");
  });
});
