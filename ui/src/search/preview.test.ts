import { describe, expect, it } from "vitest";
import { makeResult } from "../grid/testResult";
import { previewResult } from "./preview";

describe("previewResult", () => {
  const rows = (k: number) => Array.from({ length: k }, (_, i) => [String(i), i % 2 ? null : `v${i}`]);
  it.each([
    // rows read, limit, rows kept, truncated
    [3, 5, 3, false],
    [5, 5, 5, false],
    [6, 5, 5, true],
    [2, 1, 1, true],
  ])("%i rows read with limit %i keep %i (truncated %s)", (read, n, kept, truncated) => {
    const answer = makeResult(["id:int", "v:text"], rows(read), { hasNextPage: true });
    const p = previewResult(answer, n, `select * from "s"."t" where v like '50\\%%' escape E'\\\\'`, "s.t — v");
    expect(p.truncated).toBe(truncated);
    expect(p.result.rows).toHaveLength(kept);
    // the per-row lists stay in step with the rows, so NULL marks sit on the right cells
    expect(p.result.nulls).toEqual(answer.nulls.slice(0, kept));
    expect(p.result.iso).toHaveLength(kept);
    expect(p.result.hasNextPage).toBe(false);
    expect(p.result.title).toBe("s.t — v");
    // a refresh of the grid reads the same n rows again
    expect(p.result.sql).toBe(`select * from (select * from "s"."t" where v like '50\\%%' escape E'\\\\') as limited limit ${n}`);
  });
});
