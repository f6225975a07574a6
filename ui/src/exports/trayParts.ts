// Other kinds of background job put their chips into the export tray
// through this list, so the tray needs to know none of them.
import type { ComponentType } from "react";

export interface TrayPart {
  /** Whether the part has a chip to show now. */
  active(): boolean;
  /** Calls back when active() may have changed; returns the unsubscribe. */
  subscribe(listener: () => void): () => void;
  Chips: ComponentType;
}

const parts: TrayPart[] = [];

export function addTrayPart(part: TrayPart): void {
  if (!parts.includes(part)) parts.push(part);
}

export function trayParts(): readonly TrayPart[] {
  return parts;
}

export function subscribeTrayParts(listener: () => void): () => void {
  const offs = parts.map((p) => p.subscribe(listener));
  return () => offs.forEach((off) => off());
}

export const anyTrayPartActive = (): boolean => parts.some((p) => p.active());
