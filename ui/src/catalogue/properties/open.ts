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

