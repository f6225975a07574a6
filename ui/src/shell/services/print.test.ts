import { afterEach, describe, expect, it, vi } from "vitest";
import { printHtml } from "./print";

afterEach(() => vi.useRealTimers());

describe("print service", () => {
  it("prints through a hidden frame that runs no scripts and is gone after 60 seconds", () => {
    vi.useFakeTimers();
    const frame = printHtml("<p>x</p><script>parent.hacked = true</script>");
    const sandbox = frame.getAttribute("sandbox") ?? "";
    expect(sandbox).not.toContain("allow-scripts");
    expect(frame.hasAttribute("sandbox")).toBe(true);
    expect(frame.srcdoc).toContain("<p>x</p>");
    expect(document.body.contains(frame)).toBe(true);
    vi.advanceTimersByTime(59_000);
    expect(document.body.contains(frame)).toBe(true);
    vi.advanceTimersByTime(1_000);
    expect(document.body.contains(frame)).toBe(false);
    expect((window as unknown as { hacked?: boolean }).hacked).toBeUndefined();
  });
});
