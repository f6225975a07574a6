// One record per Test Window, by window id, with change notification.
import type { Profile } from "./profile";
import type { Target, TestResult, Values } from "./script";
import { RecordStore, useRecord } from "../shell/services/recordStore";

export interface TestRef {
  owner: string;
  name: string;
  type: "FUNCTION" | "PROCEDURE";
  signature: string | null;
}

export interface SourceTab {
  owner: string;
  name: string;
  unitType: string;
  text: string;
}

export type TestTab = "variables" | "debugger" | "output" | "profile";

export interface TestRecord {
  ref: TestRef;
  free: boolean;
  targets: Target[] | null;
  targetKey: string | null;
  values: Values;
  scriptValues: Values;
  block: string;
  blockEdited: boolean;
  pre: string;
  post: string;
  setupOpen: boolean;
  results: TestResult[];
  sources: SourceTab[];
  shownSource: string;
  testTab: TestTab;
  testCaseId: string | null;
  profile: Profile | null;
  profilerReady: "unknown" | "checking" | "ready" | "refused";
  profilerError: string | null;
  /** Lines of the stored definition: the debugger's target range. */
  definitionLines: number;
  definition: string;
  warning: string | null;
  dbmsOutput: boolean;
  notices: string[];
  filePath: string | null;
  /** The free script as last saved or opened: a close asks when it differs. */
  savedBlock: string;
  /** Height of the panels, in percent of the window (15–85). */
  panelShare: number;
  panelMaximized: boolean;
}

export const PANEL_SHARE = 45;
export const clampPanelShare = (n: number) => Math.min(85, Math.max(15, n));

/** A free script with text the user has not saved to a test file. */
export function unsavedScript(r: TestRecord): boolean {
  return r.free && r.block.trim() !== "" && r.block !== r.savedBlock;
}

export function freshTest(ref: TestRef, free: boolean): TestRecord {
  return {
    ref, free, targets: free ? [] : null, targetKey: null, values: {}, scriptValues: {}, block: "", blockEdited: free,
    pre: "", post: "", setupOpen: false, results: [], sources: [], shownSource: "", testTab: "variables", testCaseId: null,
    profile: null, profilerReady: "unknown", profilerError: null, definitionLines: 0, definition: "", warning: null,
    dbmsOutput: true, notices: [], filePath: null, savedBlock: "", panelShare: PANEL_SHARE, panelMaximized: false,
  };
}

export const tests = new RecordStore<TestRecord>();

export function useTest(id: string): TestRecord | undefined {
  return useRecord(tests, id);
}
