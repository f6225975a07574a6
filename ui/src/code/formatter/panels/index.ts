// The formatter's custom panels of the Preferences dialog, by panel kind.
import type { ComponentType } from "react";
import { FormatterPreviewPanel } from "./FormatterPreviewPanel";
import { FormatterProfilesPanel } from "./FormatterProfilesPanel";
import type { FormatterPanelProps } from "./types";
import { addLinkedValues, addPreferencePanel } from "../../../preferences/dialog/contributions";
import { linkedFormatterValues } from "../profiles";

export const FORMATTER_PANELS: Record<"formatterProfiles" | "formatterPreview", ComponentType<FormatterPanelProps>> = {
  formatterProfiles: FormatterProfilesPanel,
  formatterPreview: FormatterPreviewPanel,
};
export type { FormatterPanelProps, PanelFiles } from "./types";

/** Adds the formatter's panels and linked values to the Preferences dialog. */
export function installFormatterPreferences(): void {
  addPreferencePanel("formatterProfiles", FormatterProfilesPanel);
  addPreferencePanel("formatterPreview", FormatterPreviewPanel);
  addLinkedValues(linkedFormatterValues);
}
