// Inline suggestions in SQL windows: the editor's inline-completion
// provider for "tazlo-sql", Tab over an open completion list, the windows
// with suggestions paused, and the watcher that restarts the engine.
import "monaco-editor/editor/contrib/inlineCompletions/browser/inlineCompletions.contribution";
import { create } from "zustand";
import { call } from "../../commands/client";
import type { PreferenceGetter } from "../../preferences/types";
import { setStatus } from "../../shell/services/messages";
import { prefs } from "../../shell/services/prefs";
import { monaco } from "../../editor/monaco";
import { LANGUAGE_ID } from "../../editor/language";
import { classificationFor, connectionOfRecord } from "../../worksheet/windowDeps";
import { listWindows } from "../../shell/services/windowManager";
import { featureOn, watchSuggestionsEngine } from "../features";
import { indexOf, type DataDictionary } from "./dictionary";
import { requestSuggestion, resetLastStatus, type SuggestionInput } from "./request";

type Editor = monaco.editor.ICodeEditor;

/** Windows whose suggestions the user paused (not saved). */
export const usePaused = create<{ paused: ReadonlySet<string> }>(() => ({ paused: new Set() }));

export function suggestionsPaused(windowId: string): boolean {
  return usePaused.getState().paused.has(windowId);
}

export function windowOfModel(model: monaco.editor.ITextModel): string | null {
  const uri = model.uri;
  if (uri.scheme !== "tazlo" || uri.authority !== "worksheet" || !uri.path.endsWith(".sql")) return null;
  try {
    return decodeURIComponent(uri.path.slice(1, -4));
  } catch {
    return null;
  }
}

function editorsOf(windowId: string): Editor[] {
  return monaco.editor.getEditors().filter((e) => {
    const m = e.getModel();
    return !!m && windowOfModel(m as monaco.editor.ITextModel) === windowId;
  });
}

export function setSuggestionsPaused(windowId: string, paused: boolean): void {
  const next = new Set(usePaused.getState().paused);
  if (paused) next.add(windowId);
  else next.delete(windowId);
  usePaused.setState({ paused: next });
  if (paused) for (const e of editorsOf(windowId)) e.trigger("ai", "editor.action.inlineSuggest.hide", null);
}

let dictionarySource: (connectionId: string) => DataDictionary | null = () => null;

/** Code completion hands over its data dictionaries (by connection id). */
export function setDictionarySource(source: (connectionId: string) => DataDictionary | null): void {
  dictionarySource = source;
}

const live: PreferenceGetter = (id) => prefs().get(id);

function contextKey(editor: Editor, key: string): unknown {
  // the standalone editor has no public reader for its context keys
  const service = (editor as unknown as { _contextKeyService?: { getContextKeyValue(k: string): unknown } })._contextKeyService;
  return service?.getContextKeyValue(key);
}

function inputFor(model: monaco.editor.ITextModel, position: monaco.Position, windowId: string): SuggestionInput {
  const w = listWindows().find((r) => r.id === windowId);
  const c = connectionOfRecord(w);
  const dict = c ? dictionarySource(c.id) : null;
  return {
    text: model.getValue(),
    caret: model.getOffsetAt(position),
    restOfLine: model.getLineContent(position.lineNumber).slice(position.column - 1),
    connection: c ? { user: c.username ?? "", protected: !!classificationFor(c.id)?.protected } : null,
    dictionary: dict ? indexOf(dict) : null,
  };
}

async function provide(model: monaco.editor.ITextModel, position: monaco.Position, token: monaco.CancellationToken) {
  const none = { items: [] };
  const windowId = windowOfModel(model);
  if (!windowId || suggestionsPaused(windowId) || !featureOn("suggestions", live)) return none;
  const focused = monaco.editor.getEditors().some((e) => e.getModel() === model && e.hasTextFocus() && !e.getOption(monaco.editor.EditorOption.readOnly));
  if (!focused) return none;
  const text = await requestSuggestion(inputFor(model, position, windowId), {
    get: live,
    complete: (args) => call("ai_complete", args),
    status: setStatus,
    wait: (ms) => new Promise((r) => setTimeout(r, ms)),
    cancelled: () => token.isCancellationRequested || model.isDisposed(),
  });
  if (!text || token.isCancellationRequested || model.isDisposed()) return none;
  return { items: [{ insertText: text, range: new monaco.Range(position.lineNumber, position.column, position.lineNumber, position.column) }] };
}

/**
 * Tab commits grey text even while a completion list without a focused row
 * is open; Ctrl+Right takes its next word whatever the editor's
 * accessibility mode (which would otherwise keep the key for the caret).
 */
function installTab(editor: Editor): void {
  editor.onKeyDown((e) => {
    if (e.keyCode === monaco.KeyCode.RightArrow && e.ctrlKey && !e.shiftKey && !e.altKey && !e.metaKey) {
      if (contextKey(editor, "inlineSuggestionVisible") !== true) return;
      e.preventDefault();
      e.stopPropagation();
      editor.trigger("ai", "editor.action.inlineSuggest.acceptNextWord", null);
      return;
    }
    if (e.keyCode !== monaco.KeyCode.Tab || e.ctrlKey || e.shiftKey || e.altKey || e.metaKey) return;
    if (contextKey(editor, "inlineSuggestionVisible") !== true) return;
    if (contextKey(editor, "suggestWidgetVisible") === true && contextKey(editor, "suggestWidgetHasFocusedSuggestion") === true) return;
    e.preventDefault();
    e.stopPropagation();
    editor.trigger("ai", "editor.action.inlineSuggest.commit", null);
    editor.trigger("ai", "hideSuggestWidget", null);
  });
}

let installed = false;

export function installInlineSuggestions(): void {
  if (installed) return;
  installed = true;
  monaco.languages.registerInlineCompletionsProvider(LANGUAGE_ID, {
    provideInlineCompletions: (model, position, _context, token) => provide(model, position, token),
    disposeInlineCompletions: () => {},
  });
  monaco.editor.onDidCreateEditor((e) => installTab(e));
  for (const e of monaco.editor.getEditors()) installTab(e);
  monaco.editor.onWillDisposeModel((m) => {
    const id = windowOfModel(m);
    if (id && suggestionsPaused(id)) setSuggestionsPaused(id, false);
  });
  // a changed switch or engine setting: the next request starts the engine anew
  watchSuggestionsEngine(live, (l) => prefs().subscribe(l), () => {
    resetLastStatus();
    call("ai_stop").catch(() => {}); // the engine may have stopped already
  });
}
