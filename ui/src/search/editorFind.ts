// The find that opens a hit: every match of the search in the editor, the
// one nearest the hit's line selected, and the editor's find widget started
// with the same search so that F3 / Shift+F3 step through all of them.
import * as monaco from "monaco-editor/editor/editor.api";

export interface EditorFind {
  /** Several texts, searched as one regular expression. */
  texts?: string[];
  /** A regular expression as written. */
  pattern?: string;
  matchCase: boolean;
  wholeWord: boolean;
}

export interface Anchor {
  line: number;
  text: string;
}

const escape = (t: string) => t.replace(/[\\^$.*+?()[\]{}|/]/g, "\\$&");

export function findSearch(f: EditorFind): { searchString: string; isRegex: boolean } {
  if (f.pattern !== undefined) return { searchString: f.pattern, isRegex: true };
  const texts = f.texts ?? [];
  if (texts.length === 1) return { searchString: texts[0], isRegex: false };
  return { searchString: texts.map(escape).join("|"), isRegex: true };
}

/** Index of the match nearest the anchor: same trimmed text first, then the fewest lines away. */
export function nearestMatch(matchLines: { line: number; text: string }[], anchor: Anchor | null): number {
  if (!anchor || matchLines.length === 0) return matchLines.length ? 0 : -1;
  let best = 0;
  let bestCost = Infinity;
  matchLines.forEach((m, i) => {
    const cost = (m.text.trim() === anchor.text.trim() ? 0 : 1000000) + Math.abs(m.line - anchor.line);
    if (cost < bestCost) {
      bestCost = cost;
      best = i;
    }
  });
  return best;
}

/** The code editor drawn inside a window, if there is one yet. */
export function editorOfWindow(windowId: string): monaco.editor.ICodeEditor | null {
  for (const e of monaco.editor.getEditors()) {
    const host = e.getContainerDomNode().closest("[data-window-id]");
    if (host?.getAttribute("data-window-id") === windowId && e.getModel()) return e;
  }
  return null;
}

/** The window's editor once it holds its text (the anchor's line, when one is given). */
export function loadedEditor(windowId: string, anchorText: string): monaco.editor.ICodeEditor | null {
  const e = editorOfWindow(windowId);
  const text = e?.getModel()?.getValue() ?? "";
  if (!e || text === "") return null;
  return !anchorText.trim() || text.includes(anchorText.trim()) ? e : null;
}

export async function waitFor<T>(get: () => T | null | undefined, ms: number, every = 60): Promise<T | null> {
  const end = Date.now() + ms;
  for (;;) {
    const v = get();
    if (v) return v;
    if (Date.now() >= end) return null;
    await new Promise((r) => setTimeout(r, every));
  }
}

export function centreLine(editor: monaco.editor.ICodeEditor, line: number): void {
  editor.setPosition({ lineNumber: line, column: 1 });
  editor.revealLineInCenter(line);
  editor.focus();
}

export function runEditorFind(editor: monaco.editor.ICodeEditor, f: EditorFind, anchor: Anchor | null): void {
  const model = editor.getModel();
  if (!model) return;
  const { searchString, isRegex } = findSearch(f);
  const separators = f.wholeWord ? editor.getOption(monaco.editor.EditorOption.wordSeparators) : null;
  let matches: monaco.editor.FindMatch[] = [];
  try {
    matches = model.findMatches(searchString, false, isRegex, f.matchCase, separators, false);
  } catch {
    matches = [];
  }
  const at = nearestMatch(
    matches.map((m) => ({ line: m.range.startLineNumber, text: model.getLineContent(m.range.startLineNumber) })),
    anchor,
  );
  const place = () => {
    if (at >= 0) {
      const r = matches[at].range;
      editor.setSelection(r);
      editor.revealRangeInCenter(r);
    } else if (anchor) centreLine(editor, anchor.line);
    editor.focus();
  };
  place();
  const controller = editor.getContribution("editor.contrib.findController") as unknown as {
    start(o: Record<string, unknown>): Promise<void>;
    getState(): { change(o: Record<string, unknown>, moveCursor: boolean): void };
  } | null;
  if (!controller) return;
  const search = { searchString, isRegex, matchCase: f.matchCase, wholeWord: f.wholeWord, loop: true };
  void controller
    .start({
      forceRevealReplace: false,
      seedSearchStringFromSelection: "none",
      seedSearchStringFromNonEmptySelection: false,
      seedSearchStringFromGlobalClipboard: false,
      shouldFocus: 0,
      shouldAnimate: false,
      updateSearchScope: false,
      loop: true,
    })
    .then(() => {
      controller.getState().change(search, false);
      place();
    });
}
