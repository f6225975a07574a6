// What other areas use of the preferences.
export { preferencesStore } from "./instance";
export { preferencesRegistry, PreferencesRegistry, valuesEqual } from "./registry";
export { PreferencesStore, EXPORT_GROUPS } from "./store";
export type { GetOptions, Target, CommitResult, ValueSource, ImportResult, TransferOptions } from "./store";
export type { PreferenceLayers, LoadIssue } from "./layers";
export type * from "./types";
export { usePreference, usePreferenceGetter } from "./usePreference";
export { shortcutPreferenceId } from "../commands/registry";
