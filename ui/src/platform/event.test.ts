import { afterEach, describe, expect, it } from "vitest";
import { listen } from "./event";

type Sent = { id: number; cmd: string; args: Record<string, unknown> };

/** A desktop shell that answers every call with `answer(cmd)` and records them. */
function fakeShell(answer: (cmd: string) => { ok: boolean; value: unknown }): Sent[] {
  const sent: Sent[] = [];
  (window as any).webkit = {
    messageHandlers: {
      tazlo: {
        postMessage(text: string) {
          const m = JSON.parse(text) as Sent;
          sent.push(m);
          const a = answer(m.cmd);
          queueMicrotask(() => window.__tazlo!.resolve(m.id, a.ok, a.value));
        },
      },
    },
  };
  return sent;
}

const settle = () => new Promise((r) => setTimeout(r, 0));

afterEach(() => {
  delete (window as any).webkit;
});

describe("listen", () => {
  const cases: { name: string; shell: boolean; listenOk: boolean; calls: string[] }[] = [
    { name: "in the shell", shell: true, listenOk: true, calls: ["plugin:event|listen", "plugin:event|unlisten"] },
    { name: "the shell refuses the listener", shell: true, listenOk: false, calls: ["plugin:event|listen"] },
    { name: "outside the shell", shell: false, listenOk: true, calls: [] },
  ];
  for (const c of cases) {
    it(`delivers to the page and tells the shell: ${c.name}`, async () => {
      const sent = c.shell ? fakeShell((cmd) => (cmd.endsWith("|listen") ? { ok: c.listenOk, value: c.listenOk ? 7 : "no" } : { ok: true, value: null })) : [];
      const got: unknown[] = [];
      const off = await listen<{ n: number }>("tazlo://close-requested", (p) => got.push(p));
      window.__tazlo!.event("tazlo://close-requested", { n: 1 }, "main");
      window.__tazlo!.event("tazlo://other", { n: 2 }, "main");
      off();
      off(); // a second call changes nothing
      window.__tazlo!.event("tazlo://close-requested", { n: 3 }, "main");
      await settle();
      expect(got).toEqual([{ n: 1 }]);
      expect(sent.map((m) => m.cmd)).toEqual(c.calls);
      if (c.calls.length > 0) expect(sent[0].args).toEqual({ event: "tazlo://close-requested" });
      if (c.calls.length > 1) expect(sent[1].args).toEqual({ event: "tazlo://close-requested", eventId: 7 });
    });
  }
});
