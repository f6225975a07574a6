import { afterEach, describe, expect, it, vi } from "vitest";

async function freshAreas() {
  vi.resetModules();
  return import("./areas");
}

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("areas loaded after the start screen", () => {
  it("loads once however often asked, and tells every waiter once it is done", async () => {
    const areas = await freshAreas();
    let release!: () => void;
    const loader = vi.fn(() => new Promise<void>((r) => (release = r)));
    areas.setAreaLoader(loader);
    const told: string[] = [];
    areas.whenAreasLoaded(() => told.push("first"));
    const dropped = areas.whenAreasLoaded(() => told.push("dropped"));
    dropped();
    const a = areas.loadAreas();
    const b = areas.loadAreas();
    expect(a).toBe(b);
    expect(areas.areasLoaded()).toBe(false);
    release();
    await a;
    expect(loader).toHaveBeenCalledTimes(1);
    expect(areas.areasLoaded()).toBe(true);
    areas.whenAreasLoaded(() => told.push("late"));
    expect(told).toEqual(["first", "late"]);
  });

  it.each([
    { frames: true, at: 0, what: "after the next animation frame" },
    { frames: false, at: 400, what: "after the fallback when no frame comes" },
  ])("runs the work once $what", async ({ frames, at }) => {
    vi.useFakeTimers();
    const callbacks: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => callbacks.push(cb));
    const { afterFirstPaint } = await freshAreas();
    const work = vi.fn();
    afterFirstPaint(work);
    vi.advanceTimersByTime(at ? at - 1 : 0);
    expect(work).not.toHaveBeenCalled();
    if (frames) for (const cb of callbacks.splice(0)) cb(0);
    vi.advanceTimersByTime(1);
    expect(work).toHaveBeenCalledTimes(1);
    for (const cb of callbacks.splice(0)) cb(0);
    vi.advanceTimersByTime(1000);
    expect(work).toHaveBeenCalledTimes(1);
  });
});
