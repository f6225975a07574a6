// Records of the preferences registry.

export type PreferenceType = "boolean" | "number" | "string" | "enum" | "color" | "path" | "font" | "list" | "json";
export type ExtraScope = "workspace" | "connection";
export type Scope = "user" | ExtraScope;
export type ApplyTime = "restart" | "newSessions" | "newWindows";
export type PreferenceValue = unknown;

/** Reads the effective value of an id (the store's or a draft's). */
export type PreferenceGetter = (id: string) => PreferenceValue;

export interface PreferenceOption {
  value: string;
  label: string;
}

export interface PreferenceHelp {
  intro: string;
  steps: string[];
}

export interface PreferenceDefinition {
  type: PreferenceType;
  id: string;
  label: string;
  defaultValue: PreferenceValue;
  description: string;
  page: string;
  section?: string;
  keywords?: string[];
  scopes?: ExtraScope[];
  apply?: ApplyTime;
  planned?: boolean;
  hidden?: boolean;
  visibleWhen?: (get: PreferenceGetter) => boolean;
  validate?: (value: PreferenceValue, get: PreferenceGetter) => string | undefined;
  integer?: boolean;
  min?: number;
  max?: number;
  step?: number;
  unit?: string;
  allowEmpty?: boolean;
  maxLength?: number;
  pattern?: RegExp;
  patternMessage?: string;
  placeholder?: string;
  monospace?: boolean;
  multiline?: boolean;
  options?: PreferenceOption[];
  pathKind?: "file" | "directory";
  extensions?: string[];
  itemPattern?: RegExp;
  itemPatternMessage?: string;
  validateJson?: (value: PreferenceValue) => string | undefined;
  addon?: "aiModel:suggestions" | "aiModel:optimizer";
  help?: PreferenceHelp;
}

export interface PreferencePage {
  id: string;
  label: string;
  category: string;
  custom?: string;
  description?: string;
}

export interface PreferenceCategory {
  id: string;
  label: string;
  pages: PreferencePage[];
}

/** The extra fields a builder accepts (everything but what it sets itself). */
export type Extra = Partial<PreferenceDefinition>;
