// The editor preferences as options of the code editor, for every editor of
// the window (SQL windows, Program Unit windows, comparisons): applied when an
// editor is made and again whenever a preference changes.
import type { monaco } from "../../editor/monaco";
import { ZOOM_MAX, ZOOM_MIN } from "../../shell/main/zoom";
import { featureOn } from "../../shell/services/aiFeatures";

type Get = (key: string) => unknown;

type Options = monaco.editor.IEditorOptions & monaco.editor.IGlobalEditorOptions;

// Preferred fonts that are missing fall back to the monospace fonts a Linux desktop has.
const LINUX_MONOSPACE = `"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", monospace`;
const FONT_NAMES = /^[\p{L}\p{N} ,'"-]+$/u;

function number(get: Get, key: string, min: number, max: number): number | undefined {
  const v = get(key);
  return typeof v === "number" && Number.isFinite(v) ? Math.min(max, Math.max(min, v)) : undefined;
}

/** On unless the preference says false (the registry's default is true). */
const on = (get: Get, key: string) => get(key) !== false;
/** Off unless the preference says true (the registry's default is false). */
const set = (get: Get, key: string) => get(key) === true;

export function fontFamilyOf(value: unknown): string {
  const names = typeof value === "string" ? value.trim() : "";
  return names !== "" && FONT_NAMES.test(names) ? `${names}, ${LINUX_MONOSPACE}` : LINUX_MONOSPACE;
}

/** The editor's font size: the preference's size times its zoom. */
export function editorFontSize(get: Get): number {
  const size = number(get, "editor.font.size", 6, 72) ?? 12;
  const zoom = number(get, "editor.font.zoom", ZOOM_MIN, ZOOM_MAX) ?? 100;
  return Math.max(4, Math.round((size * zoom) / 100));
}

/** The options the preferences decide; what they leave out keeps the editor's default. */
export function editorOptions(get: Get): Options {
  const fontSize = editorFontSize(get);
  const lineHeight = number(get, "editor.font.lineHeight", 1, 3);
  const weight = get("editor.font.weight");
  const margin = number(get, "editor.rightMargin", 0, 400) ?? 0;
  const bars = get("editor.scrollbars");
  const scrollbar = bars === "hidden" ? "hidden" : bars === "visible" ? "visible" : "auto";
  const tabSize = number(get, "editor.tab.size", 1, 16);
  return {
    fontFamily: fontFamilyOf(get("editor.font.family")),
    fontSize,
    ...(lineHeight !== undefined ? { lineHeight: Math.round(fontSize * lineHeight) } : {}),
    ...(typeof weight === "string" && /^[1-9]00$/.test(weight) ? { fontWeight: weight } : {}),
    letterSpacing: number(get, "editor.font.letterSpacing", -2, 5) ?? 0,
    fontLigatures: set(get, "editor.font.ligatures"),
    // A blinking caret repaints the view twice a second, for ever: an idle
    // window then keeps a core busy where drawing is done in software.
    cursorBlinking: "solid",
    // Suggestions come from the SQL completion alone: the editor's own list of
    // the document's words would open where completion is off and take an Enter.
    wordBasedSuggestions: "off",
    // While inline suggestions are on, the completion list waits for them
    // before it opens; with AI suggestions off there is nothing to wait for.
    inlineSuggest: { enabled: featureOn("suggestions", get) },
    autoIndent: on(get, "editor.autoIndent") ? (on(get, "editor.smartIndent") ? "full" : "keep") : "none",
    autoClosingBrackets: on(get, "editor.autoClose.brackets") ? "languageDefined" : "never",
    autoClosingQuotes: on(get, "editor.autoClose.quotes") ? "languageDefined" : "never",
    renderLineHighlight: on(get, "editor.highlight.currentLine") ? "line" : "none",
    matchBrackets: on(get, "editor.highlight.matchingBrackets") ? "always" : "never",
    occurrencesHighlight: on(get, "editor.highlight.currentIdentifier") ? "singleFile" : "off",
    selectionHighlight: on(get, "editor.highlight.occurrences"),
    dragAndDrop: on(get, "editor.dragDrop"),
    smoothScrolling: set(get, "editor.smoothScrolling"),
    scrollBeyondLastLine: on(get, "editor.scrollBeyondLastLine"),
    ...(tabSize !== undefined ? { tabSize } : {}),
    insertSpaces: on(get, "editor.indent.useSpaces"),
    detectIndentation: on(get, "editor.indent.detect"),
    lineNumbers: on(get, "editor.lineNumbers") ? "on" : "off",
    folding: on(get, "editor.folding"),
    wordWrap: set(get, "editor.wordWrap") ? "on" : "off",
    renderWhitespace: set(get, "editor.showWhitespace") ? "all" : "none",
    rulers: margin > 0 ? [margin] : [],
    guides: { indentation: on(get, "editor.indentGuides") },
    minimap: { enabled: set(get, "editor.minimap") },
    overviewRulerLanes: on(get, "editor.overviewRuler") ? 3 : 0,
    hideCursorInOverviewRuler: !on(get, "editor.overviewRuler"),
    stickyScroll: { enabled: set(get, "editor.stickyScroll") },
    scrollbar: { vertical: scrollbar, horizontal: scrollbar },
  };
}

interface Editable {
  updateOptions(options: Options): void;
}

/**
 * Applies the preferences to an editor now and after every change; the models
 * it shows take the indentation too. Returns the unsubscribe.
 */
export function followEditorPreferences(
  editor: Editable,
  get: Get,
  subscribe: (listener: () => void) => () => void,
  models: () => (monaco.editor.ITextModel | null | undefined)[] = () => [],
): () => void {
  let last = "";
  const apply = () => {
    const options = editorOptions(get);
    const indentSize = number(get, "editor.indent.size", 1, 16);
    const key = JSON.stringify([options, indentSize]);
    if (key === last) return;
    last = key;
    editor.updateOptions(options);
    for (const m of models()) {
      if (!m || m.isDisposed()) continue;
      m.updateOptions({
        ...(options.tabSize !== undefined ? { tabSize: options.tabSize } : {}),
        ...(indentSize !== undefined ? { indentSize } : {}),
        insertSpaces: options.insertSpaces,
      });
    }
  };
  apply();
  return subscribe(apply);
}
