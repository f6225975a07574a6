import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { PreferencesStore } from "./store";
import { fakeCore, quietLog } from "./testCore";
import { usePreference } from "./usePreference";

(globalThis as any).IS_REACT_ACT_ENVIRONMENT = true;

describe("usePreference", () => {
  it("re-renders its reader with the current value", async () => {
    const core = fakeCore();
    const store = new PreferencesStore({ call: core.call, log: quietLog() });
    await store.initialize();
    function Reader() {
      const size = usePreference<number>("sql.fetch.pageSize", undefined, store);
      return <span>{size}</span>;
    }
    const host = document.createElement("div");
    const root = createRoot(host);
    await act(async () => root.render(<Reader />));
    expect(host.textContent).toBe("100");
    await act(async () => {
      await store.set({ "sql.fetch.pageSize": 250 });
    });
    expect(host.textContent).toBe("250");
    await act(async () => {
      await store.set({ "sql.fetch.pageSize": 75 }, { scope: "connection", key: "c1" });
      store.setActiveConnection("c1#db:other");
    });
    expect(host.textContent).toBe("75");
    root.unmount();
  });
});
