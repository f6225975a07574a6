// Completion, parameter hints, hover and navigation join the SQL editors:
// one registration per provider for the "tazlo-sql" language, the data
// dictionary store wired to the shell's connection hooks.
import "monaco-editor/editor/contrib/suggest/browser/suggestController";
import "monaco-editor/editor/contrib/snippet/browser/snippetController2";
import "monaco-editor/editor/contrib/parameterHints/browser/parameterHints";
import "monaco-editor/editor/contrib/gotoSymbol/browser/goToCommands";
import "monaco-editor/editor/contrib/gotoSymbol/browser/link/goToDefinitionAtPosition";
import "monaco-editor/editor/contrib/documentSymbols/browser/documentSymbols";
import "monaco-editor/editor/contrib/semanticTokens/browser/documentSemanticTokens";
import "monaco-editor/editor/standalone/browser/quickAccess/standaloneGotoSymbolQuickAccess";
import { monaco } from "../editor/monaco";
import { LANGUAGE_ID } from "../editor/language";
import { call } from "../commands/client";
import { commandOfEvent } from "../commands/keyResolver";
import { documentStructure } from "../code/analysis";
import { documentFormattingProvider, onTypeFormattingProvider, rangeFormattingProvider } from "../code/formatter/providers";
import { prefs } from "../shell/services/prefs";
import { extendShell } from "../shell/services/extensions";
import { getStatus, notify, setStatus } from "../shell/services/messages";
import { pickFromList } from "../shell/services/dialogs";
import { useWorkspace } from "../shell/services/windowManager";
import { DictionaryStore, getDictionary, setDictionaryStore } from "./store";
import { addPreferencePanel } from "../preferences/dialog/contributions";
import { SnippetsPreferencePanel } from "./SnippetsPanel";
import { completionConnection } from "./active";
import { provideCompletions, type ItemKind, type Suggestion } from "./engine";
import { foldingRanges, hoverText, outline, referencesOf, SEMANTIC_LEGEND, semanticTokens, signatureHelp, wordAt, declarationAt, type SymbolKindName } from "./navigation";
import { loadSharedSnippets, sharedSnippets } from "./sharedSnippets";
import { ColumnTicks } from "./ticks";
import "./completion.css";

let completeKeyAt = -Infinity;
let reaskIncomplete = false;

function get(key: string): unknown {
  return prefs().get(key, completionConnection()?.id ?? null);
}

const KIND: Record<ItemKind, monaco.languages.CompletionItemKind> = {
  snippet: monaco.languages.CompletionItemKind.Snippet,
  function: monaco.languages.CompletionItemKind.Function,
  method: monaco.languages.CompletionItemKind.Method,
  keyword: monaco.languages.CompletionItemKind.Keyword,
  structure: monaco.languages.CompletionItemKind.Struct,
  interface: monaco.languages.CompletionItemKind.Interface,
  module: monaco.languages.CompletionItemKind.Module,
  value: monaco.languages.CompletionItemKind.Value,
  reference: monaco.languages.CompletionItemKind.Reference,
  folder: monaco.languages.CompletionItemKind.Folder,
  class: monaco.languages.CompletionItemKind.Class,
  event: monaco.languages.CompletionItemKind.Event,
  variable: monaco.languages.CompletionItemKind.Variable,
  field: monaco.languages.CompletionItemKind.Field,
};

const SYMBOL: Record<SymbolKindName, monaco.languages.SymbolKind> = {
  variable: monaco.languages.SymbolKind.Variable,
  constant: monaco.languages.SymbolKind.Constant,
  key: monaco.languages.SymbolKind.Key,
  event: monaco.languages.SymbolKind.Event,
  typeParameter: monaco.languages.SymbolKind.TypeParameter,
  method: monaco.languages.SymbolKind.Method,
  function: monaco.languages.SymbolKind.Function,
  package: monaco.languages.SymbolKind.Package,
  class: monaco.languages.SymbolKind.Class,
};

// Markdown from the dictionary is never trusted: no command links, no HTML.
const md = (value: string): monaco.IMarkdownString => ({ value, isTrusted: false, supportHtml: false });

function rangeOf(model: monaco.editor.ITextModel, start: number, end: number): monaco.IRange {
  const a = model.getPositionAt(start);
  const b = model.getPositionAt(end);
  return { startLineNumber: a.lineNumber, startColumn: a.column, endLineNumber: b.lineNumber, endColumn: b.column };
}

function toItem(model: monaco.editor.ITextModel, caret: number, s: Suggestion): monaco.languages.CompletionItem {
  const range = rangeOf(model, s.replaceFrom ?? caret, caret);
  return {
    label: s.description ? { label: s.label, description: s.description } : s.label,
    kind: KIND[s.kind],
    insertText: s.insertText,
    insertTextRules: s.snippet ? monaco.languages.CompletionItemInsertTextRule.InsertAsSnippet : undefined,
    detail: s.detail,
    documentation: s.documentation ? md(s.documentation) : undefined,
    sortText: s.sortText,
    filterText: s.filterText ?? s.label,
    preselect: s.preselect,
    range,
    command: s.command ? { id: s.command.id, title: s.label, arguments: s.command.arguments } : undefined,
  };
}

function structureOf(model: monaco.editor.ITextModel) {
  return documentStructure(model.getValue(), model.getVersionId());
}

let registered = false;

function registerProviders(): void {
  if (registered) return;
  registered = true;
  monaco.languages.registerCompletionItemProvider(LANGUAGE_ID, {
    triggerCharacters: [".", " ", "@", ":"],
    provideCompletionItems(model, position, context) {
      const caret = model.getOffsetAt(position);
      const explicit = context.triggerKind === monaco.languages.CompletionTriggerKind.Invoke && performance.now() - completeKeyAt < 1500;
      const manual = explicit || (context.triggerKind === monaco.languages.CompletionTriggerKind.TriggerForIncompleteCompletions && reaskIncomplete);
      const text = model.getValue();
      // a blank only asks when the text before it may want something (alias, join, after FROM)
      const connection = completionConnection();
      const d = connection ? getDictionary(connection.id) : getDictionary("");
      const answer = provideCompletions({
        text,
        caret,
        manual,
        dictionary: d,
        connection,
        get,
        structure: structureOf(model),
        sharedSnippets: sharedSnippets(),
        prefsVersion: prefsVersion,
      });
      reaskIncomplete = manual && answer.incomplete;
      ticks.offered(answer.columnPick);
      return { suggestions: answer.suggestions.map((s) => toItem(model, caret, s)), incomplete: answer.incomplete };
    },
  });
  monaco.languages.registerSignatureHelpProvider(LANGUAGE_ID, {
    signatureHelpTriggerCharacters: ["(", ","],
    signatureHelpRetriggerCharacters: [","],
    async provideSignatureHelp(model, position, token, context) {
      // "manual": only Show Parameter Hints (Ctrl+Shift+Space) asks
      if (get("completion.hints.mode") === "manual" && context.triggerKind !== monaco.languages.SignatureHelpTriggerKind.Invoke) return null;
      const delay = Math.max(0, Math.min(5000, Number(get("completion.hints.delay") ?? 300) || 0));
      if (delay) await new Promise((r) => setTimeout(r, delay));
      if (token.isCancellationRequested || model.isDisposed()) return null;
      const connection = completionConnection();
      const d = connection ? getDictionary(connection.id) : getDictionary("");
      const answer = signatureHelp(model.getValue(), model.getOffsetAt(position), d, structureOf(model), get);
      if (!answer) return null;
      return {
        value: {
          signatures: answer.signatures.map((s) => ({
            label: s.label,
            parameters: s.parameters.map((p) => ({ label: p.label, documentation: p.documentation })),
          })),
          activeSignature: answer.activeSignature,
          activeParameter: answer.activeParameter,
        },
        dispose() {},
      };
    },
  });
  monaco.languages.registerHoverProvider(LANGUAGE_ID, {
    provideHover(model, position) {
      const connection = completionConnection();
      const d = connection ? getDictionary(connection.id) : getDictionary("");
      const offset = model.getOffsetAt(position);
      const text = hoverText(model.getValue(), offset, d, structureOf(model));
      if (!text) return null;
      return { contents: [md(text)] };
    },
  });
  monaco.languages.registerDefinitionProvider(LANGUAGE_ID, {
    provideDefinition(model, position) {
      const text = model.getValue();
      const offset = model.getOffsetAt(position);
      const w = wordAt(text, offset);
      if (!w || w.qualifier) return null;
      const decl = declarationAt(structureOf(model), offset, w.name);
      if (!decl) return null;
      const r = decl.range;
      return { uri: model.uri, range: { startLineNumber: r.startLine, startColumn: r.startColumn, endLineNumber: r.endLine, endColumn: r.endColumn } };
    },
  });
  monaco.languages.registerReferenceProvider(LANGUAGE_ID, {
    provideReferences(model, position) {
      return referencesOf(model.getValue(), model.getOffsetAt(position), structureOf(model)).map((r) => ({ uri: model.uri, range: rangeOf(model, r.start, r.end) }));
    },
  });
  monaco.languages.registerDocumentSymbolProvider(LANGUAGE_ID, {
    displayName: "Tazlo IDE outline",
    provideDocumentSymbols(model) {
      const conv = (s: ReturnType<typeof outline>[number]): monaco.languages.DocumentSymbol => ({
        name: s.name,
        detail: s.detail,
        kind: SYMBOL[s.kind],
        tags: [],
        range: rangeOf(model, s.start, s.end),
        selectionRange: rangeOf(model, s.selection.start, s.selection.end),
        children: s.children.map(conv),
      });
      return outline(structureOf(model)).map(conv);
    },
  });
  monaco.languages.registerFoldingRangeProvider(LANGUAGE_ID, {
    provideFoldingRanges(model) {
      return foldingRanges(structureOf(model)).map((f) => ({
        start: f.start,
        end: f.end,
        kind: f.region ? monaco.languages.FoldingRangeKind.Region : f.comment ? monaco.languages.FoldingRangeKind.Comment : undefined,
      }));
    },
  });
  monaco.languages.registerDocumentSemanticTokensProvider(LANGUAGE_ID, {
    getLegend: () => ({ tokenTypes: [...SEMANTIC_LEGEND], tokenModifiers: [] }),
    provideDocumentSemanticTokens(model) {
      const connection = completionConnection();
      const d = connection ? getDictionary(connection.id) : getDictionary("");
      const toks = semanticTokens(structureOf(model), d);
      const data: number[] = [];
      let prevLine = 0;
      let prevCol = 0;
      for (const [offset, length, type] of toks) {
        const p = model.getPositionAt(offset);
        const line = p.lineNumber - 1;
        const col = p.column - 1;
        data.push(line - prevLine, line === prevLine ? col - prevCol : col, length, type, 0);
        prevLine = line;
        prevCol = col;
      }
      return { data: new Uint32Array(data) };
    },
    releaseDocumentSemanticTokens() {},
  });
  const getter = (k: string) => prefs().get(k);
  monaco.languages.registerDocumentFormattingEditProvider(LANGUAGE_ID, documentFormattingProvider(getter));
  monaco.languages.registerDocumentRangeFormattingEditProvider(LANGUAGE_ID, rangeFormattingProvider(getter));
  // used only where an editor turns formatOnType on
  monaco.languages.registerOnTypeFormattingEditProvider(LANGUAGE_ID, onTypeFormattingProvider(getter));

  monaco.editor.registerCommand("tazlo.toggleColumnOrder", () => {
    const next = get("completion.columnOrder") === "name" ? "table" : "name";
    void Promise.resolve(prefs().set({ "completion.columnOrder": next })).then(() => reopenSuggest());
  });
  monaco.editor.registerCommand("tazlo.chooseColumns", async (_acc, arg: { table: string; qualifier: string; indent: number; columns: string[] }) => {
    const editor = focusedEditor();
    const all = "\u0000all";
    const picked = await pickFromList({
      title: `Columns of ${arg.table}`,
      items: [{ id: all, label: "All columns", description: `${arg.columns.length} columns` }, ...arg.columns.map((c) => ({ id: c, label: c, description: "" }))],
    });
    if (!picked || !editor) return;
    const cols = picked === all ? arg.columns : [picked];
    const text = cols.map((c, i) => (i === 0 ? c : `${" ".repeat(arg.indent)}${arg.qualifier}.${c}`)).join(",\n");
    const pos = editor.getPosition();
    if (!pos) return;
    editor.executeEdits("tazlo.chooseColumns", [{ range: new monaco.Range(pos.lineNumber, pos.column, pos.lineNumber, pos.column), text }]);
    editor.focus();
  });
  // an accepted column while others are ticked: all of them in its place
  monaco.editor.registerCommand("tazlo.pickedColumns", (_acc, label: string) => {
    const editor = focusedEditor();
    const model = editor?.getModel();
    const pos = editor?.getPosition();
    const put = ticks.text(label, performance.now());
    ticks.clear();
    if (!editor || !model || !pos || !put) return;
    const start = model.getPositionAt(put.from);
    editor.executeEdits("tazlo.pickedColumns", [{ range: new monaco.Range(start.lineNumber, start.column, pos.lineNumber, pos.column), text: put.text }]);
  });
}

function focusedEditor(): monaco.editor.ICodeEditor | null {
  return monaco.editor.getEditors().find((e) => e.hasTextFocus() || e.hasWidgetFocus()) ?? monaco.editor.getEditors()[0] ?? null;
}

function reopenSuggest(): void {
  const e = focusedEditor();
  e?.focus();
  e?.trigger("tazlo", "editor.action.triggerSuggest", {});
}

const ticks = new ColumnTicks();

function rowLabel(row: Element): string {
  return (row.querySelector(".label-name")?.textContent ?? "").trim();
}

function listenForTicks(): void {
  document.addEventListener(
    "mousedown",
    (e) => {
      ticks.pointerPressed(performance.now());
      const row = (e.target as Element | null)?.closest?.(".suggest-widget .monaco-list-row");
      if (!row || !(e.ctrlKey || e.metaKey)) return;
      if (!ticks.toggle(rowLabel(row))) return;
      e.preventDefault();
      e.stopPropagation();
      markTicked(row.closest(".suggest-widget")!);
    },
    true,
  );
  window.addEventListener(
    "keydown",
    (e) => {
      if (!ticks.has()) return;
      const widget = document.querySelector(".suggest-widget.visible");
      if (e.key === "Escape") {
        ticks.clear();
        return;
      }
      if (!widget || (e.key !== "Enter" && e.key !== "Tab")) return;
      const editor = focusedEditor();
      const model = editor?.getModel();
      const pos = editor?.getPosition();
      const put = ticks.text();
      ticks.clear();
      if (!editor || !model || !pos || !put) return;
      e.preventDefault();
      e.stopPropagation();
      editor.trigger("tazlo", "hideSuggestWidget", {});
      const start = model.getPositionAt(put.from);
      editor.executeEdits("tazlo.pickedColumns", [{ range: new monaco.Range(start.lineNumber, start.column, pos.lineNumber, pos.column), text: put.text }]);
    },
    true,
  );
  // Escape also drops a list still on its way (asked for by the keys before
  // it, shown after it): the editor binds Escape to the list only once it shows
  window.addEventListener(
    "keydown",
    (e) => {
      if (e.key !== "Escape" || document.querySelector(".suggest-widget.visible")) return;
      const editor = monaco.editor.getEditors().find((x) => x.hasTextFocus());
      const suggest = editor?.getContribution("editor.contrib.suggestController") as { cancelSuggestWidget?: () => void } | null | undefined;
      suggest?.cancelSuggestWidget?.();
    },
    true,
  );
  // rows are drawn again as the list scrolls: the marks follow the ticks
  new MutationObserver(() => {
    const widget = document.querySelector(".suggest-widget.visible");
    if (widget) markTicked(widget);
  }).observe(document.body, { subtree: true, childList: true });
}

function markTicked(widget: Element): void {
  for (const row of widget.querySelectorAll(".monaco-list-row")) {
    const on = ticks.isTicked(rowLabel(row));
    if (row.classList.contains("tazlo-suggest-picked") !== on) row.classList.toggle("tazlo-suggest-picked", on);
  }
}

let prefsVersion = 0;
let lastLoadText = "";
let installed = false;

export function installCompletion(): void {
  if (installed) return;
  installed = true;
  addPreferencePanel("snippets", SnippetsPreferencePanel);
  const store = new DictionaryStore({
    call: (c, a) => call(c, a),
    pref: (k, id) => prefs().get(k, id ?? null),
    subscribePrefs: (l) => prefs().subscribe(l),
    now: () => Date.now(),
    log: (m, e) => console.warn(m, e),
    report: ({ kind, text, warnings }) => {
      if (prefs().get("general.notify.backgroundTask") === true && kind !== "start") {
        if (warnings || kind === "error") notify.warning(text);
        else notify.success(text);
        return;
      }
      // the status line keeps another feature's message (such as "Connected to …"); a failure then becomes a notice
      const shown = getStatus();
      if (shown === "Ready" || shown === lastLoadText) {
        setStatus(text);
        lastLoadText = text;
      } else if (kind === "error") notify.warning(text);
    },
  });
  setDictionaryStore(store);
  prefs().subscribe(() => {
    prefsVersion++;
    void loadSharedSnippets(get);
  });
  void loadSharedSnippets(get);
  registerProviders();
  listenForTicks();
  // Ctrl+Space (or what editor.complete / monaco.triggerSuggest are bound to) marks a manual request
  window.addEventListener(
    "keydown",
    (e) => {
      const cmd = commandOfEvent("sql", e);
      if (cmd === "editor.complete" || cmd === "monaco.triggerSuggest") completeKeyAt = performance.now();
    },
    true,
  );
  extendShell({
    forgetDataDictionary: (id) => store.dropDictionary(id),
    loadDataDictionary: (c) => store.loadDictionary(c),
    reloadDataDictionary: (c) => {
      store.dropDictionary(c.id);
      void store.loadDictionary(c);
    },
    // object actions that ran DDL (create, drop, rename …) read the names again
    ddlRan: (c) => store.refreshAfterChange(c, "ddl"),
  }, "code completion");
  // the active connection: load on activation, drop when it goes
  let active: string | null = null;
  const follow = () => {
    const c = useWorkspace.getState().connection;
    if ((c?.id ?? null) === active) return;
    active = c?.id ?? null;
    if (c && prefs().get("metadata.refresh.onConnect", c.id) !== false) void store.loadDictionary(c);
  };
  useWorkspace.subscribe(follow);
  follow();
  // every metadata.refresh.interval minutes
  let timer: ReturnType<typeof setInterval> | null = null;
  let minutes = -1;
  const interval = () => {
    const m = Number(prefs().get("metadata.refresh.interval") ?? 0) || 0;
    if (m === minutes) return;
    minutes = m;
    if (timer) clearInterval(timer);
    timer = null;
    if (m > 0 && m <= 1440)
      timer = setInterval(() => {
        const c = useWorkspace.getState().connection;
        if (c) void store.loadDictionary(c);
      }, m * 60_000);
  };
  prefs().subscribe(interval);
  interval();
}

