// What other areas bring to the Preferences dialog: panels of their own
// kinds and values that change together with others. They are added at
// start, so the dialog knows none of those areas.
import type { ComponentType } from "react";
import type { Values } from "../layers";
import type { PreferenceGetter } from "../types";

export interface ContributedPanelProps {
  /** Reads the draft at the dialog's target layer. */
  get(key: string): unknown;
  /** Writes into the draft's target layer. */
  set(values: Record<string, unknown>): void;
  /** Whether the dialog edits the user layer. */
  userLayer: boolean;
  report(status: string): void;
}

/** A change with the values linked to it added. */
export type LinkedValues = (change: Values, get: PreferenceGetter) => Values;

const panels = new Map<string, ComponentType<ContributedPanelProps>>();
const linkers: LinkedValues[] = [];

export function addPreferencePanel(kind: string, Panel: ComponentType<ContributedPanelProps>): void {
  if (panels.has(kind) && panels.get(kind) !== Panel) throw new Error(`The Preferences panel ${kind} is added twice.`);
  panels.set(kind, Panel);
}

export function contributedPanel(kind: string): ComponentType<ContributedPanelProps> | undefined {
  return panels.get(kind);
}

export function addLinkedValues(link: LinkedValues): void {
  if (!linkers.includes(link)) linkers.push(link);
}

export function withLinkedValues(change: Values, get: PreferenceGetter): Values {
  return linkers.reduce((values, link) => link(values, get), change);
}
