// The small view of an editor that the window logic works through. The
// code editor implements it in the window; tests use a plain text one.

export interface OffsetRange {
  start: number;
  end: number;
}

export interface EditorPort {
  getText(): string;
  /** The text model's version, when the editor keeps one: shared analyses are cached by it. */
  textVersion?(): number;
  /** The primary selection as offsets (start <= end). */
  getSelection(): OffsetRange;
  selectionCount(): number;
  getCaret(): number;
  isReadOnly(): boolean;
  /** Replaces a range as one undo step; selects the new text when asked. `source` names the edit's origin. */
  replaceRange(range: OffsetRange, text: string, select?: boolean, source?: string): void;
  setSelection(range: OffsetRange): void;
  /** 1-based line of an offset, and the offsets of a line's start and end (without its line break). */
  lineOf(offset: number): number;
  lineRange(line: number): OffsetRange;
  lineCount(): number;
  /** Runs one of the editor's own actions, if it has it. */
  runAction(id: string): void;
  /**
   * Drops a completion list still on its way; an open one (or one being
   * filled) is closed by the function answered, null when there is none.
   */
  closeSuggestions(): (() => void) | null;
  /** The platform's own clipboard command; false when it refused. */
  platformCommand?(command: "cut" | "copy"): boolean;
  /** Shows decorations of a kind over ranges (none clears them); a time drops them again. */
  decorate(kind: "flash" | "running" | "source", range: OffsetRange | null, ms?: number): void;
  reveal(range: OffsetRange): void;
  focus(): void;
}

/** A plain text editor: the window logic's tests run on it. */
export class TextPort implements EditorPort {
  selection: OffsetRange;
  decorations: Record<string, OffsetRange | null> = {};
  actions: string[] = [];
  readOnly = false;
  selections = 1;
  undoSteps = 0;
  editSources: string[] = [];
  constructor(public text: string, caret = 0) {
    this.selection = { start: caret, end: caret };
  }
  getText() {
    return this.text;
  }
  getSelection() {
    return { ...this.selection };
  }
  selectionCount() {
    return this.selections;
  }
  getCaret() {
    return this.selection.end;
  }
  isReadOnly() {
    return this.readOnly;
  }
  replaceRange(r: OffsetRange, text: string, select = false, source = "tazlo") {
    this.text = this.text.slice(0, r.start) + text + this.text.slice(r.end);
    this.undoSteps += 1;
    this.editSources.push(source);
    this.selection = select ? { start: r.start, end: r.start + text.length } : { start: r.start + text.length, end: r.start + text.length };
  }
  setSelection(r: OffsetRange) {
    this.selection = { ...r };
  }
  lineOf(offset: number) {
    return this.text.slice(0, offset).split("\n").length;
  }
  lineRange(line: number) {
    const lines = this.text.split("\n");
    let start = 0;
    for (let i = 1; i < line; i++) start += lines[i - 1].length + 1;
    return { start, end: start + (lines[line - 1] ?? "").length };
  }
  lineCount() {
    return this.text.split("\n").length;
  }
  runAction(id: string) {
    this.actions.push(id);
  }
  /** Whether a list is open, for the tests. */
  suggestionsOpen = false;
  closeSuggestions() {
    if (!this.suggestionsOpen) return null;
    return () => {
      this.suggestionsOpen = false;
    };
  }
  decorate(kind: "flash" | "running" | "source", range: OffsetRange | null) {
    this.decorations[kind] = range;
  }
  reveal() {}
  focus() {}
}
