// Panels and row add-ons that other areas bring to the Preferences dialog.
// Each gets the dialog's unsaved values and its status line.
import type { ComponentType } from "react";
import type { PreferenceGetter } from "../types";
import { NamedRegistry } from "../../shell/services/namedRegistry";

export interface SlotProps {
  get: PreferenceGetter;
  report(text: string): void;
}

// one owner per kind: a second is a wiring fault, not a quiet replacement
const panels = new NamedRegistry<ComponentType<SlotProps>>("Preference panels");
const addons = new NamedRegistry<ComponentType<SlotProps>>("Preference add-ons");

export function registerPreferencePanel(kind: string, panel: ComponentType<SlotProps>, owner = "an earlier install"): () => void {
  return panels.register(kind, panel, owner);
}

export function registerPreferenceAddon(kind: string, addon: ComponentType<SlotProps>, owner = "an earlier install"): () => void {
  return addons.register(kind, addon, owner);
}

export function preferencePanel(kind: string): ComponentType<SlotProps> | undefined {
  return panels.get(kind);
}

export function preferenceAddon(kind: string): ComponentType<SlotProps> | undefined {
  return addons.get(kind);
}
