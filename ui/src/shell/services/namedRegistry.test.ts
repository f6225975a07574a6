import { describe, expect, it } from "vitest";
import { NamedRegistry } from "./namedRegistry";
import { extendShell, shellExtensions } from "./extensions";

describe("named registries", () => {
  it("refuse a second owner of a key and keep the first", () => {
    const savers = new NamedRegistry<string>("Window savers");
    const off = savers.register("report", "first", "reports");
    expect(() => savers.register("report", "second", "dashboards")).toThrow(
      'Window savers: "report" is already registered by reports; dashboards cannot register it too.',
    );
    expect(savers.get("report")).toBe("first");
    // once its owner goes, the key is free again
    off();
    savers.register("report", "second", "dashboards");
    expect(savers.values()).toEqual(["second"]);
  });

  it("a shell hook has one owner: a second area answering it is refused, nothing of its hooks is taken", () => {
    const first = () => undefined;
    extendShell({ resetAdvancedSearch: first }, "search");
    expect(() => extendShell({ revealPanel: () => undefined, resetAdvancedSearch: () => undefined }, "another area")).toThrow(
      'Shell hooks: "resetAdvancedSearch" is already answered by search; another area cannot answer it too.',
    );
    expect(shellExtensions().resetAdvancedSearch).toBe(first);
    expect(shellExtensions().revealPanel).toBeUndefined();
    // hooks answered by the registries belong to the shell
    expect(() => extendShell({ saveReportWindow: async () => true }, "reports")).toThrow(/already answered by the shell/);
  });
});
