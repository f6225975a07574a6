// A detail list in the component: the guard sees a user mapping's password
// masked while only the call carries it; column widths drag to no less than
// 36 pixels and a double-click resets them.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, expect, it } from "vitest";
import type { Connection } from "../../connection/model";
import { ListTab } from "./ListTab";
import { LISTS } from "./lists";
import type { WindowServices } from "./store";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
let root: Root | null = null;
let host: HTMLDivElement | null = null;
afterEach(() => {
  act(() => root?.unmount());
  host?.remove();
});

const settle = () => act(async () => { for (let i = 0; i < 5; i++) await Promise.resolve(); });

async function mount(answer: string | null = null) {
  const guarded: string[] = [];
  const ran: string[] = [];
  const services: WindowServices = {
    call: async <T,>(_command: string, args: Record<string, unknown>) => {
      const sql = String(args.sql);
      if (sql.includes("pg_user_mappings")) return { results: [{ columns: ["user_name", "options"], rows: [["public", "user=u, password=***"]] }] } as T;
      if (sql.includes("pg_roles")) return { results: [{ rows: [["PUBLIC"], ["bob"]] }] } as T;
      ran.push(args.sessionId ? `${String(args.sessionId).replace(/-[0-9a-z]+-\d+$/, "")}: ${sql}` : sql);
      return { results: [{}], transactionOpen: true } as T;
    },
    guard: async (_c, sql) => { guarded.push(sql); return true; },
    confirm: async () => true,
    choose: async () => answer,
    copyText: async () => true,
    info: () => {},
  };
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  const list = LISTS.find((l) => l.id === "userMappings")!;
  act(() => root!.render(<ListTab list={list} target={{ group: "foreignServers", name: "remote" }} connection={{ id: "c1" } as Connection} services={services} reloads={0} locked={false} onOpen={() => {}} />));
  await settle();
  return { guarded, ran };
}

function setValue(el: HTMLInputElement | HTMLSelectElement, value: string) {
  const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(el, value);
  el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
}

it("shows the guard a masked password and runs the real one", async () => {
  const { guarded, ran } = await mount();
  const password = host!.querySelector<HTMLInputElement>("#add-remotePassword")!;
  expect(password.type).toBe("password");
  act(() => setValue(host!.querySelector<HTMLSelectElement>("#add-user")!, "bob"));
  act(() => setValue(password, "s3cret"));
  await act(async () => host!.querySelector<HTMLButtonElement>(".tazlo-list-add button[type=submit]")!.click());
  await settle();
  expect(guarded).toEqual([`CREATE USER MAPPING FOR "bob" SERVER "remote" OPTIONS (password '********');`]);
  expect(ran).toEqual([`CREATE USER MAPPING FOR "bob" SERVER "remote" OPTIONS (password 's3cret');`]);
  expect(host!.textContent).toContain("Added to User Mappings.");
});

it("drags a column no narrower than 36 pixels, and a double-click resets all", async () => {
  await mount();
  const handle = () => host!.querySelector<HTMLElement>("th .tazlo-list-resize")!;
  expect(handle().title).toBe("Drag to resize · double-click to reset all columns");
  act(() => {
    handle().dispatchEvent(new MouseEvent("mousedown", { bubbles: true, clientX: 100 }));
    window.dispatchEvent(new MouseEvent("mousemove", { clientX: 40 }));
    window.dispatchEvent(new MouseEvent("mouseup", {}));
  });
  expect(host!.querySelector<HTMLElement>("th")!.style.width).toBe("36px");
  act(() => {
    handle().dispatchEvent(new MouseEvent("mousedown", { bubbles: true, clientX: 100 }));
    window.dispatchEvent(new MouseEvent("mousemove", { clientX: 220 }));
    window.dispatchEvent(new MouseEvent("mouseup", {}));
  });
  expect(host!.querySelector<HTMLElement>("th")!.style.width).toBe("120px");
  // kept for the list while the interface runs
  act(() => root!.unmount());
  await mount();
  expect(host!.querySelector<HTMLElement>("th")!.style.width).toBe("120px");
  act(() => handle().dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
  expect(host!.querySelector<HTMLElement>("th")!.style.width).toBe("");
});

it("drops a row at once, behind the guard, once the user confirms", async () => {
  const { guarded, ran } = await mount();
  await act(async () => [...host!.querySelectorAll<HTMLButtonElement>(".tazlo-list-actions button")].find((b) => b.textContent === "Drop")!.click());
  await settle();
  expect(guarded).toEqual(['DROP USER MAPPING FOR PUBLIC SERVER "remote";']);
  expect(ran).toEqual(['DROP USER MAPPING FOR PUBLIC SERVER "remote";']);
  expect(document.querySelector("[data-testid=preview-dialog]")).toBeNull();
});
