// Opening a row of a dependency list, and the window of one object's lists.
import type { Connection } from "../../connection/model";
import { connectionLabel } from "../../connection/model";
import { shellExtensions } from "../../shell/services/extensions";
import { notify, setStatus, showError } from "../../shell/services/messages";
import { activateWindow, addWindow, listWindows, nextWindowNumber } from "../../shell/services/windowManager";
import { openProperties } from "../properties/open";
import { groupOfType } from "../properties/pages";
import { openOfRow, type DependencyRow, type DependencyTarget } from "./queries";

export const DEPENDENCIES_KIND = "dependencies";

/** A function or procedure in a Program Unit window of its own, anything else in its Properties. */
export function openDependency(c: Connection | null, row: DependencyRow, openRoutine?: (ref: { owner: string; name: string; type: string; signature: string | null }) => unknown): void {
  const o = openOfRow(row);
  if (o.kind === "routine") {
    const open = openRoutine ?? ((ref) => shellExtensions().openProgramUnit?.(ref, { reuse: false }));
    if (!openRoutine && !shellExtensions().openProgramUnit) return void notify.info("Edit in Program Unit Window is not available yet.");
    void Promise.resolve(open({ owner: o.owner, name: o.name, type: o.type, signature: o.signature })).catch(showError);
    return;
  }
  if (!groupOfType(o.type)) {
    setStatus(`${o.schema ? `${o.schema}.` : ""}${o.name}: a ${o.type.toLowerCase()} has no properties window`);
    return;
  }
  void openProperties(c, { type: o.type, name: o.name, schema: o.schema, signature: o.signature }, (t) => notify.info(t));
}

const sameTarget = (a: Partial<DependencyTarget> | undefined, b: DependencyTarget) =>
  !!a && a.owner === b.owner && a.name === b.name && a.type === b.type && (a.signature ?? null) === (b.signature ?? null);

/** The Dependencies and References window of an object on a connection; brought to the front when open. */
export function openDependenciesWindow(c: Connection, target: DependencyTarget): string {
  const t: DependencyTarget = { owner: target.owner, name: target.name, type: target.type.toUpperCase(), signature: target.signature ?? null };
  const open = listWindows().find((w) => w.kind === DEPENDENCIES_KIND && w.connectionId === c.id && sameTarget(w.start as Partial<DependencyTarget>, t));
  if (open) {
    activateWindow(open.id);
    return open.id;
  }
  const id = `dependencies-${nextWindowNumber()}`;
  addWindow({
    id, kind: DEPENDENCIES_KIND, title: `Dependencies: ${t.name}`,
    // the lists belong to the database the object was found in
    connectionId: c.id, connectionLabel: connectionLabel(c), followsActive: false,
    start: { ...t },
  });
  setStatus(`Dependencies and references of ${t.owner}.${t.name}`);
  return id;
}
