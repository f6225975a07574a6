// The code editor: the editor core with the contributions the SQL window
// uses, and its one worker, both bundled and served from the application's
// own scheme. No language packs, no loader, nothing from the network.
import * as monaco from "monaco-editor/editor/editor.api";
import "monaco-editor/editor/browser/coreCommands";
import "monaco-editor/editor/browser/widget/codeEditor/codeEditorWidget";
import "monaco-editor/editor/browser/widget/diffEditor/diffEditor.contribution";
import "monaco-editor/editor/contrib/bracketMatching/browser/bracketMatching";
import "monaco-editor/editor/contrib/caretOperations/browser/caretOperations";
import "monaco-editor/editor/contrib/clipboard/browser/clipboard";
import "monaco-editor/editor/contrib/comment/browser/comment";
import "monaco-editor/editor/contrib/cursorUndo/browser/cursorUndo";
import "monaco-editor/editor/contrib/find/browser/findController";
import "monaco-editor/editor/contrib/folding/browser/folding";
import "monaco-editor/editor/contrib/fontZoom/browser/fontZoom";
import "monaco-editor/editor/contrib/hover/browser/hoverContribution";
import "monaco-editor/editor/contrib/gotoError/browser/gotoError";
import "monaco-editor/editor/contrib/linesOperations/browser/linesOperations";
import "monaco-editor/editor/contrib/multicursor/browser/multicursor";
import "monaco-editor/editor/contrib/readOnlyMessage/browser/contribution";
import "monaco-editor/editor/contrib/smartSelect/browser/smartSelect";
import "monaco-editor/editor/contrib/wordHighlighter/browser/wordHighlighter";
import "monaco-editor/editor/contrib/wordOperations/browser/wordOperations";
import "monaco-editor/editor/standalone/browser/quickAccess/standaloneGotoLineQuickAccess";
import workerUrl from "monaco-editor/editor/editor.worker?worker&url";

/** Where the editor's worker comes from, and the workers started (for diagnostics). */
const environment = {
  started: [] as string[],
  // Vite emits the worker as a file of the bundle: it loads from the same
  // tazlo://app/ origin as the page.
  getWorker(_id: string, label: string): Worker {
    const url = new URL(workerUrl, self.location.href).href;
    environment.started.push(url);
    return new Worker(url, { type: "module", name: label });
  },
};
(self as unknown as { MonacoEnvironment: unknown }).MonacoEnvironment = environment;

export { monaco };
export type Monaco = typeof monaco;
