// The editor view of the window logic over the code editor.
import { monaco } from "../../editor/monaco";
import type { EditorPort, OffsetRange } from "./port";

type Editor = monaco.editor.IStandaloneCodeEditor;

const CLASSES: Record<string, { whole: string; line?: string }> = {
  flash: { whole: "tazlo-statement-flash" },
  running: { whole: "tazlo-statement-running", line: "tazlo-statement-running-gutter" },
  source: { whole: "tazlo-result-source" },
};

export class MonacoPort implements EditorPort {
  private collections = new Map<string, monaco.editor.IEditorDecorationsCollection>();
  private timers = new Map<string, ReturnType<typeof setTimeout>>();
  constructor(private editor: Editor) {}

  private model() {
    return this.editor.getModel()!;
  }
  private toRange(r: OffsetRange) {
    const m = this.model();
    const a = m.getPositionAt(r.start);
    const b = m.getPositionAt(r.end);
    return new monaco.Range(a.lineNumber, a.column, b.lineNumber, b.column);
  }
  getText() {
    return this.model().getValue();
  }
  textVersion() {
    return this.model().getVersionId();
  }
  getSelection() {
    const s = this.editor.getSelection();
    if (!s) return { start: 0, end: 0 };
    const m = this.model();
    const a = m.getOffsetAt(s.getStartPosition());
    const b = m.getOffsetAt(s.getEndPosition());
    return { start: Math.min(a, b), end: Math.max(a, b) };
  }
  selectionCount() {
    return this.editor.getSelections()?.length ?? 1;
  }
  getCaret() {
    const p = this.editor.getPosition();
    return p ? this.model().getOffsetAt(p) : 0;
  }
  isReadOnly() {
    return !!this.editor.getOption(monaco.editor.EditorOption.readOnly);
  }
  replaceRange(r: OffsetRange, text: string, select = false, source = "tazlo") {
    const range = this.toRange(r);
    this.editor.pushUndoStop();
    this.editor.executeEdits(source, [{ range, text, forceMoveMarkers: true }]);
    this.editor.pushUndoStop();
    if (select) this.setSelection({ start: r.start, end: r.start + text.length });
  }
  setSelection(r: OffsetRange) {
    this.editor.setSelection(this.toRange(r));
  }
  lineOf(offset: number) {
    return this.model().getPositionAt(offset).lineNumber;
  }
  lineRange(line: number) {
    const m = this.model();
    const start = m.getOffsetAt({ lineNumber: line, column: 1 });
    return { start, end: start + m.getLineLength(line) };
  }
  lineCount() {
    return this.model().getLineCount();
  }
  runAction(id: string) {
    void this.editor.getAction(id)?.run();
  }
  closeSuggestions() {
    // the list's own model: its end hides the list; a list not yet asked for is only a timer
    const model = (this.editor.getContribution("editor.contrib.suggestController") as { model?: { state: number; cancel(): void } } | null)?.model;
    if (!model) return null;
    if (model.state === 0) {
      model.cancel();
      return null;
    }
    return () => model.cancel();
  }
  platformCommand(command: "cut" | "copy") {
    this.editor.focus();
    try {
      return document.execCommand(command);
    } catch {
      return false;
    }
  }
  decorate(kind: "flash" | "running" | "source", range: OffsetRange | null, ms?: number) {
    let coll = this.collections.get(kind);
    if (!coll) {
      coll = this.editor.createDecorationsCollection();
      this.collections.set(kind, coll);
    }
    const old = this.timers.get(kind);
    if (old) clearTimeout(old);
    if (!range) {
      coll.clear();
      return;
    }
    const cls = CLASSES[kind];
    const r = this.toRange(range);
    const decos: monaco.editor.IModelDeltaDecoration[] = [
      { range: r, options: { className: cls.whole, isWholeLine: kind !== "flash", linesDecorationsClassName: cls.line } },
    ];
    if (kind === "source") {
      // a range that ends at column 1 of a later line ends on the line before
      const last = r.endColumn === 1 && r.endLineNumber > r.startLineNumber ? r.endLineNumber - 1 : r.endLineNumber;
      decos.length = 0;
      for (let l = r.startLineNumber; l <= last; l++) {
        const extra = [l === r.startLineNumber ? "tazlo-result-source-start" : "", l === last ? "tazlo-result-source-end" : ""].filter(Boolean).join(" ");
        decos.push({
          range: new monaco.Range(l, 1, l, 1),
          options: {
            isWholeLine: true,
            className: `tazlo-result-source ${extra}`.trim(),
            overviewRuler: l === r.startLineNumber ? { color: "#60a5fa", position: monaco.editor.OverviewRulerLane.Center } : undefined,
          },
        });
      }
    }
    coll.set(decos);
    if (ms) this.timers.set(kind, setTimeout(() => coll!.clear(), ms));
  }
  reveal(range: OffsetRange) {
    this.editor.revealRangeInCenterIfOutsideViewport(this.toRange(range));
  }
  focus() {
    this.editor.focus();
  }
}
