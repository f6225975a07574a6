import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const logged: string[][] = [];
vi.mock("./errorLog", async (orig) => {
  const real = await orig<typeof import("./errorLog")>();
  return { ...real, log: (source: string, ...values: unknown[]) => void logged.push([source, ...values.map(String)]) };
});

const { ErrorBoundary } = await import("./ErrorBoundary");

let fail = true;
function Flaky() {
  if (fail) throw new Error("grid exploded");
  return <p>window body</p>;
}

describe("error boundary", () => {
  it("logs the failure, shows what happened and renders again on Try again", () => {
    const host = document.createElement("div");
    document.body.appendChild(host);
    const root = createRoot(host);
    const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
    act(() =>
      root.render(
        <ErrorBoundary name="SQL Window 3">
          <Flaky />
        </ErrorBoundary>,
      ),
    );
    expect(host.querySelector("h2")?.textContent).toBe("SQL Window 3 stopped because of an error");
    expect(host.textContent).toContain("grid exploded");
    expect(host.textContent).toContain("The error was written to the error log. Help › Report a Problem shows it, ready to send.");
    expect(host.textContent).not.toContain("Reload Tazlo IDE");
    expect(logged[0][0]).toBe("render SQL Window 3");
    expect(logged[0][1]).toContain("Error: grid exploded");
    expect(logged[0][1]).toContain("\nComponent stack:");
    fail = false;
    const tryAgain = [...host.querySelectorAll("button")].find((b) => b.textContent === "Try again")!;
    act(() => tryAgain.click());
    expect(host.textContent).toBe("window body");
    quiet.mockRestore();
    act(() => root.unmount());
  });
});
