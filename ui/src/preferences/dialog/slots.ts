// Panels and row add-ons that other areas bring to the Preferences dialog.
// Each gets the dialog's unsaved values and its status line.
import type { ComponentType } from "react";
import type { PreferenceGetter } from "../types";

export interface SlotProps {
  get: PreferenceGetter;
  report(text: string): void;
}

const panels = new Map<string, ComponentType<SlotProps>>();
const addons = new Map<string, ComponentType<SlotProps>>();

export function registerPreferencePanel(kind: string, panel: ComponentType<SlotProps>): void {
  panels.set(kind, panel);
}

export function registerPreferenceAddon(kind: string, addon: ComponentType<SlotProps>): void {
  addons.set(kind, addon);
}

export function preferencePanel(kind: string): ComponentType<SlotProps> | undefined {
  return panels.get(kind);
}

export function preferenceAddon(kind: string): ComponentType<SlotProps> | undefined {
  return addons.get(kind);
}
