import { afterEach, describe, expect, it, vi } from "vitest";

type Sent = { id: number; cmd: string };

// A shell that records the calls and answers none by itself.
function quietShell(): Sent[] {
  const sent: Sent[] = [];
  (window as any).webkit = { messageHandlers: { tazlo: { postMessage: (t: string) => sent.push(JSON.parse(t) as Sent) } } };
  return sent;
}

// The page's script as a new load of it evaluates it, `ms` after the first.
async function loadPage(ms: number): Promise<typeof import("./core")> {
  vi.resetModules();
  delete (window as any).__tazlo;
  Object.defineProperty(performance, "timeOrigin", { value: 1_800_000_000_000 + ms, configurable: true });
  return import("./core");
}

afterEach(() => {
  delete (window as any).webkit;
  delete (window as any).__tazlo;
});

describe("answers after the page was loaded again", () => {
  it("a late answer to the page before reaches no request of the new one", async () => {
    const sent = quietShell();
    const first = await loadPage(0);
    void first.invoke("slow_read").catch(() => {});
    for (let i = 0; i < 40; i++) void first.invoke("more").catch(() => {});
    const second = await loadPage(250);
    let got: unknown = "nothing yet";
    const asked = second.invoke<string>("load_preferences").then((v) => (got = v));
    const mine = sent[sent.length - 1];
    // the core answers every request of the page before, then the new one's
    for (const m of sent.slice(0, -1)) window.__tazlo!.resolve(m.id, true, `answer to ${m.cmd} of the page before`);
    await Promise.resolve();
    expect(got).toBe("nothing yet");
    window.__tazlo!.resolve(mine.id, true, "the stored preferences");
    await asked;
    expect(got).toBe("the stored preferences");
    expect(new Set(sent.map((m) => m.id)).size).toBe(sent.length);
  });
});
