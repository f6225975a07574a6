// The Properties and Describe windows join the object actions.
import { createElement } from "react";
import { createRoot } from "react-dom/client";
import type { Connection } from "../../connection/model";
import type { ActionRequest } from "../handler";
import { tableOfLabel, argumentsOfLabel } from "../objectTypes";
import { rollBackPreviews } from "./apply";
import { ObjectWindowsHost } from "./ObjectWindowsHost";
import type { PageRef } from "./model";
import { groupOfType } from "./pages";
import { forgetCurrentSchema } from "./resolve";
export { openProperties } from "./open";
import { openDescribe, useObjectWindows, type WindowServices } from "./store";
import "./properties.css";

const WITH_TABLE = new Set(["triggers", "constraints", "rules"]);
const ROUTINES = new Set(["functions", "procedures", "aggregates"]);

/** The page reference of an object action's item. */
export function refOfRequest(r: ActionRequest): PageRef {
  const group = groupOfType(r.group) ?? r.group;
  const signature = WITH_TABLE.has(group) ? r.table ?? tableOfLabel(r.name, r.extra) : ROUTINES.has(group) ? argumentsOfLabel(r.name, r.extra) : null;
  return { group, name: r.name, schema: r.schema ?? null, signature: signature ?? null };
}

const DESCRIBED = { tables: "TABLE", views: "VIEW", materializedViews: "MATERIALIZED VIEW" } as const;

/** Opens the Describe window of a relation; false for other groups. */
export function describeObject(c: Connection, r: ActionRequest, schema: string): boolean {
  const type = DESCRIBED[r.group as keyof typeof DESCRIBED];
  if (!type) return false;
  openDescribe({ schema: r.schema ?? schema, name: r.name, type, connection: c });
  return true;
}

let mounted = false;
export function installObjectWindows(services: WindowServices): void {
  useObjectWindows.setState({ services });
  if (mounted) return;
  mounted = true;
  const host = document.createElement("div");
  host.id = "tazlo-object-windows";
  document.body.insertBefore(host, document.body.firstChild);
  createRoot(host).render(createElement(ObjectWindowsHost));
}

/** A connection that changes or closes takes its open windows and previews with it. */
export async function connectionClosing(connectionId?: string): Promise<void> {
  await rollBackPreviews(connectionId);
  if (connectionId) forgetCurrentSchema(connectionId);
  const s = useObjectWindows.getState();
  if (!connectionId || s.connection?.id === connectionId) useObjectWindows.setState({ stack: [], connection: null });
}
