import { describe, expect, it } from "vitest";
import { call, onCommandFailure } from "./client";

describe("command client", () => {
  it("tells failure listeners before rejecting with the text", async () => {
    const seen: string[] = [];
    const off = onCommandFailure((cmd, failure) => seen.push(`${cmd}: ${failure}`));
    await expect(call("diagnostics_report")).rejects.toMatch(/not available/);
    off();
    expect(seen).toHaveLength(1);
    expect(seen[0]).toMatch(/^diagnostics_report: /);
  });
});
