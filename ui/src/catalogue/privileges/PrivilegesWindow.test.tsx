import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import type { WindowViewProps } from "../../shell/main/WindowArea";
import { PrivilegesWindow } from "./PrivilegesWindow";
import { LISTS_QUERY } from "./model";
import { forgetView, usePrivilegesServices, type PrivilegesServices } from "./services";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  forgetView("w1");
});

const LISTS = [["role", "alice"], ["role", "bob"], ["schema", "public"], ["schema", "sales"], ["user", "alice"]];

// The lists answer once; later reads stay unanswered, like a slow server's.
function services(): PrivilegesServices & { listReads: number } {
  const s = {
    listReads: 0,
    call: async <T,>(_: string, args: Record<string, unknown>): Promise<T> => {
      if (args.sql === LISTS_QUERY && s.listReads++ > 0) return new Promise<T>(() => {});
      return { results: [{ rows: args.sql === LISTS_QUERY ? LISTS : [] }] } as T;
    },
    guard: async () => true,
    confirm: async () => true,
    openSqlWindow: () => {},
    runCommitted: async () => null,
  };
  return s;
}

async function show(): Promise<HTMLElement> {
  const host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  const props = { window: { id: "w1" }, connection: { id: "c1" } } as unknown as WindowViewProps;
  await act(async () => root!.render(<PrivilegesWindow {...props} />));
  await act(async () => {});
  return host;
}

const select = (host: HTMLElement, label: string) => host.querySelector<HTMLSelectElement>(`select[aria-label=${label}]`)!;

describe("the Privileges window shown again", () => {
  it("draws the schemas, roles and chosen grantee it read before while it reads them again", async () => {
    const s = services();
    usePrivilegesServices.setState({ services: s });
    let host = await show();
    const grantee = select(host, "Grantee");
    await act(async () => {
      grantee.value = "bob";
      grantee.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(select(host, "Schema").value).toBe("public");
    act(() => root!.unmount());

    host = await show();
    expect(s.listReads).toBe(2);
    expect([...select(host, "Grantee").options].map((o) => o.value)).toEqual(["PUBLIC", "alice", "bob"]);
    expect(select(host, "Grantee").value).toBe("bob");
    expect([...select(host, "Schema").options].map((o) => o.value)).toEqual(["public", "sales"]);
    expect(select(host, "Schema").value).toBe("public");
  });
});
