// The design tools join the shell: the ER Diagram and Query Builder window
// kinds, their Tools commands and the Object Browser actions that open them.
import { registerObjectWindow } from "../catalogue/install";
import type { ActionRequest } from "../catalogue/handler";
import type { Connection } from "../connection/model";
import { registerWindowKind } from "../shell/main/WindowArea";
import { registerCommandOwner } from "../shell/services/commands";
import { notify, setStatus } from "../shell/services/messages";
import { addWindow, currentConnection, listWindows, nextWindowNumber } from "../shell/services/windowManager";
import { ErDiagramWindow } from "./erDiagram/ErDiagramWindow";
import { QueryBuilderWindow } from "./queryBuilder/QueryBuilderWindow";

/** One more than the highest number in the titles "{prefix} {n}…" of the open windows of a kind. */
export function nextTitleNumber(kind: string, prefix: string, titles = listWindows().filter((w) => w.kind === kind).map((w) => w.title)): number {
  let top = 0;
  const re = new RegExp(`^${prefix} (\\d+)`);
  for (const t of titles) {
    const m = re.exec(t);
    if (m) top = Math.max(top, Number(m[1]));
  }
  return top + 1;
}

function open(kind: "erDiagram" | "queryBuilder", owner: string | null, tables: string[]): string | null {
  const c = currentConnection();
  if (!c) {
    notify.warning("Please connect to a database first.");
    return null;
  }
  const prefix = kind === "erDiagram" ? "ER Diagram" : "Query Builder";
  const k = nextTitleNumber(kind, prefix);
  const id = `${kind === "erDiagram" ? "erd" : "qb"}-${nextWindowNumber()}`;
  const title = tables.length === 1 ? `${prefix} ${k}: ${tables[0]}` : `${prefix} ${k}`;
  return addWindow({ id, kind, title, connectionId: c.id, followsActive: true, start: { owner: owner ?? undefined, tables } });
}

export function openErDiagram(owner: string | null = null, tables: string[] = []) {
  return open("erDiagram", owner, tables);
}

export function openQueryBuilder(owner: string | null = null, tables: string[] = []) {
  return open("queryBuilder", owner, tables);
}

function namesOf(r: ActionRequest): string[] {
  return r.selected?.length ? r.selected.map((i) => i.name) : [r.name];
}

let installed = false;

export function installDesign(): void {
  if (installed) return;
  installed = true;
  registerWindowKind("erDiagram", ErDiagramWindow);
  registerWindowKind("queryBuilder", QueryBuilderWindow);
  registerCommandOwner("session.erDiagram", () => void openErDiagram());
  registerCommandOwner("tools.queryBuilder", () => void openQueryBuilder());
  registerObjectWindow("erDiagram", (_c: Connection, r) => {
    const names = namesOf(r);
    if (!openErDiagram(r.schema ?? null, names)) return;
    setStatus(names.length === 1 ? `ER Diagram of ${names[0]} and its related tables` : `ER Diagram of ${names.join(", ")} and their related tables`);
  });
  registerObjectWindow("queryBuilder", (_c: Connection, r) => {
    const names = namesOf(r);
    if (!openQueryBuilder(r.schema ?? null, names)) return;
    setStatus(names.length === 1 ? `Query Builder on ${names[0]}` : `Query Builder on ${names.join(", ")}`);
  });
}
