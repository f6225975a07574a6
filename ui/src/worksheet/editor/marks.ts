// Bookmarks and the navigation history of a SQL window's editor. Bookmarks
// live in the window record (so recovery keeps them) and are drawn in the
// glyph margin and on the overview ruler; after an edit their lines are read
// back from the decorations, which move with the text.
import * as monaco from "monaco-editor";

export interface Bookmark {
  line: number;
  name?: string;
}

export interface MarkStore {
  bookmarks(): Bookmark[];
  setBookmarks(list: Bookmark[]): void;
}

export interface WindowMarks {
  toggle(line?: number): void;
  setNamed(name: string, line?: number): void;
  next(direction: 1 | -1): boolean;
  list(): Bookmark[];
  goTo(line: number): void;
  clear(): void;
  back(): boolean;
  forward(): boolean;
  caretLine(): number;
}

const MAX_BACK = 100;
const FAR = 10;

const marks = new Map<string, WindowMarks>();

export function marksOf(windowId: string): WindowMarks | undefined {
  return marks.get(windowId);
}

/** One bookmark a line, sorted, lines within the text. */
export function normalizeBookmarks(list: Bookmark[], lineCount: number): Bookmark[] {
  const byLine = new Map<number, Bookmark>();
  for (const b of list) {
    const line = Math.min(Math.max(1, Math.round(b.line)), Math.max(1, lineCount));
    if (!byLine.has(line)) byLine.set(line, b.name ? { line, name: b.name } : { line });
  }
  return [...byLine.values()].sort((a, b) => a.line - b.line);
}

/** The next bookmark line after (or before) a line, wrapping around; null without bookmarks. */
export function nextBookmarkLine(list: Bookmark[], from: number, direction: 1 | -1): number | null {
  if (!list.length) return null;
  const lines = list.map((b) => b.line).sort((a, b) => a - b);
  if (direction === 1) return lines.find((l) => l > from) ?? lines[0];
  return [...lines].reverse().find((l) => l < from) ?? lines[lines.length - 1];
}

/** Back and forward lists of caret places. */
export class NavigationHistory {
  backList: monaco.IPosition[] = [];
  forwardList: monaco.IPosition[] = [];
  record(from: monaco.IPosition): void {
    this.backList.push(from);
    if (this.backList.length > MAX_BACK) this.backList.shift();
    this.forwardList = [];
  }
  back(current: monaco.IPosition): monaco.IPosition | null {
    const to = this.backList.pop();
    if (!to) return null;
    this.forwardList.push(current);
    return to;
  }
  forward(current: monaco.IPosition): monaco.IPosition | null {
    const to = this.forwardList.pop();
    if (!to) return null;
    this.backList.push(current);
    return to;
  }
}

export function attachMarks(windowId: string, editor: monaco.editor.IStandaloneCodeEditor, store: MarkStore): () => void {
  const model = editor.getModel();
  if (!model) return () => {};
  const decorations = editor.createDecorationsCollection();
  let shown: Bookmark[] = [];
  const draw = (list: Bookmark[]) => {
    shown = normalizeBookmarks(list, model.getLineCount());
    decorations.set(shown.map((b) => ({
      range: new monaco.Range(b.line, 1, b.line, 1),
      options: {
        isWholeLine: true,
        glyphMarginClassName: "tazlo-bookmark-glyph",
        glyphMarginHoverMessage: { value: b.name ? `Bookmark: ${b.name.replace(/[\\`*_{}[\]()#+\-.!<>|~]/g, "\\$&")}` : "Bookmark" },
        overviewRuler: { color: "#2f6fdb", position: monaco.editor.OverviewRulerLane.Left },
        stickiness: monaco.editor.TrackedRangeStickiness.NeverGrowsWhenTypingAtEdges,
      },
    })));
  };
  const save = (list: Bookmark[]) => {
    draw(list);
    store.setBookmarks(shown);
  };
  draw(store.bookmarks());

  // after an edit the lines come back from the decorations, which moved with the text
  let timer: ReturnType<typeof setTimeout> | undefined;
  const offEdit = model.onDidChangeContent(() => {
    clearTimeout(timer);
    timer = setTimeout(() => {
      if (model.isDisposed()) return;
      const ranges = decorations.getRanges();
      save(ranges.map((r, i) => ({ line: r.startLineNumber, name: shown[i]?.name })));
    }, 300);
  });

  const caretLine = () => editor.getPosition()?.lineNumber ?? 1;
  const toggle = (line = caretLine()) => {
    const has = shown.some((b) => b.line === line);
    save(has ? shown.filter((b) => b.line !== line) : [...shown, { line }]);
  };
  const offMouse = editor.onMouseDown((e) => {
    if (e.target.type === monaco.editor.MouseTargetType.GUTTER_GLYPH_MARGIN && e.event.detail === 2 && e.target.position) {
      toggle(e.target.position.lineNumber);
    }
  });

  // moves of 10 lines or more other than by keyboard go into the history
  const history = new NavigationHistory();
  let last = editor.getPosition() ?? { lineNumber: 1, column: 1 };
  let navigating = false;
  const offCaret = editor.onDidChangeCursorPosition((e) => {
    const now = e.position;
    const byKeys = e.source === "keyboard";
    if (!navigating && !byKeys && Math.abs(now.lineNumber - last.lineNumber) >= FAR) history.record(last);
    last = now;
  });
  const go = (p: monaco.IPosition | null) => {
    if (!p) return false;
    navigating = true;
    try {
      const line = Math.min(p.lineNumber, model.getLineCount());
      editor.setPosition({ lineNumber: line, column: p.column });
      editor.revealLineInCenterIfOutsideViewport(line);
    } finally {
      navigating = false;
    }
    editor.focus();
    return true;
  };
  const goTo = (line: number) => {
    editor.setPosition({ lineNumber: line, column: 1 });
    editor.revealLineInCenterIfOutsideViewport(line);
    editor.focus();
  };

  const api: WindowMarks = {
    toggle,
    setNamed: (name, line = caretLine()) => save([...shown.filter((b) => b.line !== line), { line, name }]),
    next: (direction) => {
      const line = nextBookmarkLine(shown, caretLine(), direction);
      if (line === null) return false;
      goTo(line);
      return true;
    },
    list: () => shown.slice(),
    goTo,
    clear: () => save([]),
    back: () => go(history.back(editor.getPosition() ?? last)),
    forward: () => go(history.forward(editor.getPosition() ?? last)),
    caretLine,
  };
  marks.set(windowId, api);
  return () => {
    clearTimeout(timer);
    offEdit.dispose();
    offMouse.dispose();
    offCaret.dispose();
    decorations.clear();
    if (marks.get(windowId) === api) marks.delete(windowId);
  };
}
