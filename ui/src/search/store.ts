// The search state: one store for the whole application, so that a closed
// and reopened window shows the last results.
import { create } from "zustand";
import type { ExcludeText, MoreText, Scope, TextCriteria } from "./matching";
import { blankValueState, type ValueState } from "./valueSearch";
import { blankFileState, type FileState } from "./fileSearch";

export { IDLE, type Failure, type Progress, type SearchInfo } from "./progress";
import { IDLE, type Failure, type Progress, type SearchInfo } from "./progress";

export interface SourceLine {
  line: number;
  text: string;
}

export interface ObjectHit {
  key: string;
  owner: string;
  name: string;
  type: string;
  matchType: "Name" | "Content" | "Name, Content";
  lines: SourceLine[];
  detail?: string;
}

export interface ObjectCriteria extends TextCriteria {
  schema: string;
  types: string[];
}

export interface ObjectState {
  criteria: ObjectCriteria;
  hits: ObjectHit[];
  progress: Progress;
  searched: ObjectCriteria | null;
  info: SearchInfo | null;
  failures: Failure[];
  expanded: string[];
  selectedKey: string | null;
}

export interface SchemaList {
  connectionId: string;
  names: string[];
  current: string;
}

export type Mode = "object" | "value" | "files";

export interface SearchState {
  mode: Mode;
  schemas: SchemaList | null;
  object: ObjectState;
  value: ValueState;
  files: FileState;
  preview: Preview | null;
}

export interface Preview {
  key: string;
  title: string;
  sql: string;
  loading: boolean;
  /** The rows read, as a result of the preview grid; null until read. */
  resultId: number | null;
  rowCount: number;
  truncated: boolean;
  error: string | null;
}

export function blankObjectCriteria(): ObjectCriteria {
  return { schema: "", text: "", more: [], exclude: [], searchIn: "both", types: [], match: "contains", matchCase: false, ignoreSpaces: true };
}

export function blankObjectState(criteria = blankObjectCriteria()): ObjectState {
  return { criteria, hits: [], progress: IDLE, searched: null, info: null, failures: [], expanded: [], selectedKey: null };
}

export const useSearch = create<SearchState>(() => ({ mode: "object", schemas: null, object: blankObjectState(), value: blankValueState(), files: blankFileState(), preview: null }));

export function patchFiles(patch: Partial<FileState>): void {
  useSearch.setState((s) => ({ files: { ...s.files, ...patch } }));
}

export function patchFileCriteria(patch: Partial<FileState["criteria"]>): void {
  useSearch.setState((s) => ({ files: { ...s.files, criteria: { ...s.files.criteria, ...patch } } }));
}

export function patchValue(patch: Partial<ValueState>): void {
  useSearch.setState((s) => ({ value: { ...s.value, ...patch } }));
}

export function patchValueCriteria(patch: Partial<ValueState["criteria"]>): void {
  useSearch.setState((s) => ({ value: { ...s.value, criteria: { ...s.value.criteria, ...patch } } }));
}

export function patchObject(patch: Partial<ObjectState>): void {
  useSearch.setState((s) => ({ object: { ...s.object, ...patch } }));
}

export function patchObjectCriteria(patch: Partial<ObjectCriteria>): void {
  useSearch.setState((s) => ({ object: { ...s.object, criteria: { ...s.object.criteria, ...patch } } }));
}

export const newMoreText = (searchIn: Scope): MoreText => ({ text: "", position: "any", exact: false, matchCase: false, searchIn });
export const newExclusion = (searchIn: Scope): ExcludeText => ({ text: "", match: "contains", matchCase: false, searchIn });

/** The criteria as searched: texts trimmed, empty further texts and exclusions dropped. */
export function normalised<T extends TextCriteria>(c: T): T {
  return {
    ...c,
    text: c.text.trim(),
    more: c.more.map((m) => ({ ...m, text: m.text.trim() })).filter((m) => m.text !== ""),
    exclude: c.exclude.map((e) => ({ ...e, text: e.text.trim() })).filter((e) => e.text !== ""),
  };
}

export function anyRunning(s: SearchState = useSearch.getState()): boolean {
  return s.object.progress.running || s.value.progress.running || s.files.progress.running;
}
