import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { useResultState } from "./resultState";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("a grid's state of one result", () => {
  it("starts afresh for the next result, and a late write of the one before is dropped", () => {
    const seen: { value: string; set: (v: string | ((b: string) => string)) => void }[] = [];
    const inits: number[] = [];
    function Probe({ owner }: { owner: number }) {
      const [value, set] = useResultState(owner, () => {
        inits.push(owner);
        return `fresh ${owner}`;
      });
      seen.push({ value, set });
      return <span>{value}</span>;
    }
    const host = document.createElement("div");
    const root = createRoot(host);
    const last = () => seen[seen.length - 1];
    act(() => root.render(<Probe owner={1} />));
    act(() => last().set("one"));
    expect(host.textContent).toBe("one");
    const setOfFirst = last().set;

    act(() => root.render(<Probe owner={2} />));
    expect(host.textContent).toBe("fresh 2");
    // drawn again for the same result: the same fresh value, made once
    act(() => root.render(<Probe owner={2} />));
    expect(inits.filter((o) => o === 2)).toEqual([2]);
    act(() => setOfFirst("late answer"));
    expect(host.textContent).toBe("fresh 2");
    act(() => last().set((b) => b + ", edited"));
    expect(host.textContent).toBe("fresh 2, edited");
    act(() => setOfFirst((b) => b + ", late"));
    expect(host.textContent).toBe("fresh 2, edited");

    // back to the first result: its state was not kept
    act(() => root.render(<Probe owner={1} />));
    expect(host.textContent).toBe("fresh 1");
    act(() => root.unmount());
  });
});
