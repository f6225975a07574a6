// Problems of an editor text while it is typed: the analysis runs once per text version,
// a moment after the last change, and hands its markers to the editor.
import { analyseDocument, problemMarkers, type DirectiveProblem, type PreferenceGetter, type Problem } from "./inspections";
import { documentStructure } from "./structure";

/** What the watcher reads of an editor model. */
export interface WatchedModel {
  getValue(): string;
  getVersionId(): number;
  onDidChangeContent(listener: () => void): { dispose(): void };
}

export interface ProblemWatchOptions {
  get: PreferenceGetter;
  /** Problems of the script directives of the text, when the window parses them. */
  directives?: (text: string) => DirectiveProblem[];
  /** Receives the markers (and the problem list for a problems panel). */
  publish(markers: ReturnType<typeof problemMarkers>, problems: Problem[]): void;
  delayMs?: number;
}

export function watchProblems(model: WatchedModel, options: ProblemWatchOptions): { dispose(): void; runNow(): void } {
  const delay = options.delayMs ?? 300;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let lastVersion = -1;
  const run = () => {
    timer = null;
    const version = model.getVersionId();
    if (version === lastVersion) return;
    lastVersion = version;
    const text = model.getValue();
    const doc = documentStructure(text, version);
    const problems = analyseDocument(doc, options.directives?.(text) ?? [], options.get);
    options.publish(problemMarkers(problems), problems);
  };
  const sub = model.onDidChangeContent(() => {
    if (timer) clearTimeout(timer);
    timer = setTimeout(run, delay);
  });
  run();
  return {
    runNow: run,
    dispose: () => {
      if (timer) clearTimeout(timer);
      sub.dispose();
    },
  };
}
