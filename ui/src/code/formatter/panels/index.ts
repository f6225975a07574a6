// The formatter's custom panels of the Preferences dialog, by panel kind.
import type { ComponentType } from "react";
import { FormatterPreviewPanel } from "./FormatterPreviewPanel";
import { FormatterProfilesPanel } from "./FormatterProfilesPanel";
import type { FormatterPanelProps } from "./types";

export const FORMATTER_PANELS: Record<"formatterProfiles" | "formatterPreview", ComponentType<FormatterPanelProps>> = {
  formatterProfiles: FormatterProfilesPanel,
  formatterPreview: FormatterPreviewPanel,
};
export type { FormatterPanelProps, PanelFiles } from "./types";
