// One suggestion request, from the editor's text to the grey text shown.
import type { PreferenceGetter } from "../../preferences/types";
import { featureOn, suggestionsConfig } from "../features";
import { beforeWord, cutContext, trimSuggestion, type InfillContext } from "./context";
import type { DictionaryIndex } from "./dictionary";
import { guardColumns } from "./guard";
import { defaultSchemaOf, schemaText } from "./schema";

export interface SuggestionInput {
  text: string;
  caret: number;
  /** The rest of the caret's line after the caret. */
  restOfLine: string;
  /** The window's connection: its user name and whether it is protected; null without one. */
  connection: { user: string; protected: boolean } | null;
  /** The connection's dictionary index, when loaded. */
  dictionary: DictionaryIndex | null;
}

export interface SuggestionDeps {
  get: PreferenceGetter;
  complete(args: { config: unknown; request: unknown; id: number }): Promise<{ state: string; text: string }>;
  status(text: string): void;
  wait(ms: number): Promise<void>;
  cancelled(): boolean;
}

let counter = 0;
let lastStatus = "";

export function resetLastStatus(): void {
  lastStatus = "";
}

function show(deps: SuggestionDeps, text: string): void {
  if (text === lastStatus) return;
  lastStatus = text;
  deps.status(text);
}

/** The gates that need no text: feature, window, focus and protection. */
export function mayAsk(get: PreferenceGetter, connection: SuggestionInput["connection"]): boolean {
  if (!featureOn("suggestions", get)) return false;
  if (connection?.protected && get("ai.inline.protected") !== true) return false;
  return true;
}

const num = (v: unknown, d: number) => (typeof v === "number" && Number.isFinite(v) ? v : d);

/** The request's context and table definitions (no I/O). */
export function buildRequest(input: SuggestionInput, get: PreferenceGetter): { context: InfillContext; request: Record<string, unknown> } {
  const context = cutContext(input.text, input.caret);
  const extra: { filename: string; text: string }[] = [];
  if (input.connection && input.dictionary && get("ai.inline.schema") !== false) {
    const schema = schemaText(context.prefix + context.middle + context.suffix, input.dictionary, defaultSchemaOf(input.dictionary, input.connection.user));
    if (schema) extra.push({ filename: "schema.sql", text: schema });
  }
  return {
    context,
    request: { ...context, extra, maxTokens: num(get("ai.inline.maxTokens"), 48), maxMs: num(get("ai.inline.maxMs"), 1500) },
  };
}

/** The answer made fit: trimmed against the line, cut at unknown columns. */
export function finishSuggestion(answer: string, input: SuggestionInput, context: InfillContext, get: PreferenceGetter): string {
  let s = trimSuggestion(answer, input.restOfLine, get("ai.inline.multiline") !== false);
  if (s && input.connection && input.dictionary && get("ai.inline.schema") !== false)
    s = guardColumns(context, s, input.dictionary, defaultSchemaOf(input.dictionary, input.connection.user));
  return s;
}

/** The suggestion for a caret, or "" for none. */
export async function requestSuggestion(input: SuggestionInput, deps: SuggestionDeps): Promise<string> {
  const { get } = deps;
  if (!mayAsk(get, input.connection)) return "";
  if (beforeWord(input.restOfLine)) return "";
  await deps.wait(num(get("ai.inline.delay"), 300));
  if (deps.cancelled()) return "";
  const id = ++counter;
  const { context, request } = buildRequest(input, get);
  let answer: { state: string; text: string };
  try {
    answer = await deps.complete({ config: suggestionsConfig(get), request, id });
  } catch (e) {
    show(deps, `AI suggestions: ${String(e).split("\n")[0]}`);
    return "";
  }
  if (answer.state === "starting") {
    show(deps, "AI suggestions: loading the model…");
    return "";
  }
  if (answer.state === "ok" && lastStatus !== "") show(deps, "AI suggestions ready");
  if (answer.state !== "ok" || deps.cancelled() || id !== counter) return "";
  return finishSuggestion(answer.text ?? "", input, context, get);
}
