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
}

export function freshTest(ref: TestRef, free: boolean): TestRecord {
  return {
    ref, free, targets: free ? [] : null, targetKey: null, values: {}, scriptValues: {}, block: "", blockEdited: free,
    pre: "", post: "", setupOpen: false, results: [], sources: [], shownSource: "", testTab: "variables", testCaseId: null,
    profile: null, profilerReady: "unknown", profilerError: null, definitionLines: 0, definition: "", warning: null,
    dbmsOutput: true, notices: [], filePath: null,
  };
}

export const tests = new RecordStore<TestRecord>();

export function useTest(id: string): TestRecord | undefined {
  return useRecord(tests, id);
}
