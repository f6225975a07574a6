// Opening an object's properties: resolve the request, then stack it.
import type { Connection } from "../../connection/model";
import type { PageRef } from "./model";
import { resolve, type ObjectRequest } from "./resolve";
import { pushRef, useObjectWindows } from "./store";

/** Resolves a request and opens its properties on top of the stack. */
export async function openProperties(c: Connection | null, request: ObjectRequest, notify?: (text: string) => void): Promise<void> {
  if (!c) {
    notify?.("Connect to a database to view object properties.");
    return;
  }
  const services = useObjectWindows.getState().services;
  let ref: PageRef | null = null;
  try {
    ref = services ? await resolve(services, c, request) : null;
  } catch (e) {
    notify?.(e instanceof Error ? e.message : String(e));
    return;
  }
  if (!ref) {
    notify?.(`Object ${request.schema ? `${request.schema}.` : ""}${request.name} was not found.`);
    return;
  }
  const found = ref;
  useObjectWindows.setState((s) => ({ connection: c, stack: pushRef(s.connection?.id === c.id ? s.stack : [], found) }));
}


/**
 * Opens the first of several candidates that resolves; the status names the
 * written text while they are tried and when none is found.
 */
export async function openFirstOf(
  c: Connection | null,
  label: string,
  candidates: ObjectRequest[],
  status: (text: string) => void,
  notify?: (text: string) => void,
): Promise<boolean> {
  if (!c) {
    notify?.("Connect to a database to view object properties.");
    return false;
  }
  const services = useObjectWindows.getState().services;
  if (!services) return false;
  status(`Opening properties of ${label}…`);
  for (const request of candidates) {
    let ref: PageRef | null = null;
    try {
      ref = await resolve(services, c, request);
    } catch {
      ref = null;
    }
    if (!ref) continue;
    const found = ref;
    useObjectWindows.setState((s) => ({ connection: c, stack: pushRef(s.connection?.id === c.id ? s.stack : [], found) }));
    status(`Properties of ${label}`);
    return true;
  }
  status(`${label}: not found`);
  return false;
}
