// The one conversation of the AI Assistant: asking, streaming the answer and
// one automatic correction when a query the user ran fails.
import { create } from "zustand";
import type { DictionaryState } from "../../completion/dictionary";
import { estimateTokens } from "../optimizer/prompt";
import { correctionQuestion, fitAssistantPrompt, pick, todayUtc, trimHistory, type TableEntry } from "./prompt";

export interface Message {
  id: number;
  role: "user" | "assistant";
  text: string;
  correction?: boolean;
  streaming?: boolean;
  tables?: string[];
  stopped?: boolean;
  elapsedMs?: number;
  error?: string;
}

export type Busy = "idle" | "loading" | "answering";

export const useConversation = create<{ messages: Message[]; busy: Busy }>(() => ({ messages: [], busy: "idle" }));
let nextId = 1;

export interface AskDeps {
  ready(): Promise<boolean>;
  tables(): TableEntry[];
  schema(): string;
  pref(key: string): unknown;
  now(): Date;
  chat(args: { messages: { role: string; content: string }[]; maxTokens: number; context: number }, on: (r: { kind: string; text?: string }) => void): Promise<{ text: string; cancelled: boolean; elapsedMs: number }>;
}

const num = (v: unknown, d: number) => (typeof v === "number" && Number.isFinite(v) ? v : d);

function patchMessage(id: number, p: Partial<Message> | ((m: Message) => Partial<Message>)): void {
  useConversation.setState((s) => ({ messages: s.messages.map((m) => (m.id === id ? { ...m, ...(typeof p === "function" ? p(m) : p) } : m)) }));
}

/** Table entries of a connection's dictionary: its tables, views and materialized views. */
export function tableEntries(d: DictionaryState): TableEntry[] {
  const out: TableEntry[] = [];
  for (const [name, o] of d.ownObjects) {
    if (!["TABLE", "VIEW", "MATERIALIZED VIEW"].includes(o.type)) continue;
    const columns: TableEntry["columns"] = [];
    const columnComments: Record<string, string> = {};
    for (const [key, info] of d.columnInfo) {
      if (!key.startsWith(`${name}.`)) continue;
      const c = key.slice(name.length + 1);
      if (c.includes(".")) continue;
      columns.push({ name: c, type: info.type });
      const cm = d.comments.get(key);
      if (cm) columnComments[c] = cm;
    }
    const references = d.foreignKeys
      .filter((f) => f.childTable === name)
      .map((f) => ({ columns: f.pairs.map((p) => p[0]), parent: f.parentTable, parentColumns: f.pairs.map((p) => p[1]) }));
    const referencedBy = [...new Set(d.foreignKeys.filter((f) => f.parentTable === name).map((f) => f.childTable))];
    out.push({ name, type: o.type, columns, comment: d.comments.get(name) ?? "", columnComments, references, referencedBy });
  }
  return out;
}

/** `taken` runs once the question is in the conversation: before that (no model, busy) the asker keeps it. */
export async function ask(d: AskDeps, question: string, correction = false, taken?: () => void): Promise<void> {
  const q = question.trim();
  if (!q || useConversation.getState().busy !== "idle") return;
  if (!(await d.ready())) return;
  if (useConversation.getState().busy !== "idle") return;
  taken?.();
  const history = useConversation.getState().messages.filter((m) => !m.error && !m.streaming).slice(-12);
  const user: Message = { id: nextId++, role: "user", text: q, ...(correction ? { correction: true } : {}) };
  const answer: Message = { id: nextId++, role: "assistant", text: "", streaming: true };
  useConversation.setState((s) => ({ messages: [...s.messages, user, answer], busy: "answering" }));
  try {
    const all = d.tables();
    const previous = [...history].reverse().find((m) => m.role === "user")?.text ?? "";
    const limit = num(d.pref("ai.assistant.tables"), 15);
    let chosen = pick(all, correction ? `${q}\n${previous}` : `${q}\n`, limit);
    if (!chosen.length && previous) chosen = pick(all, previous, limit);
    const others = all.filter((t) => !chosen.includes(t)).map((t) => t.name);
    const C = num(d.pref("ai.assistant.context"), 16384);
    const A = num(d.pref("ai.assistant.maxTokens"), 800);
    const trimmed = trimHistory(history.map((m) => ({ role: m.role, text: m.text })), q, C, A);
    const fitted = fitAssistantPrompt(d.schema(), todayUtc(d.now()), chosen, others, q, Math.max(1000, C - A - trimmed.cost - 200));
    patchMessage(answer.id, {
      tables: fitted.tables.map((t) => (t.hiddenColumns ? `${t.name} (${t.columns.length} of ${t.columns.length + t.hiddenColumns} columns)` : t.name)),
    });
    const messages = [
      { role: "system", content: fitted.prompt },
      ...trimmed.history.map((m) => ({ role: m.role, content: m.text })),
      { role: "user", content: q },
    ];
    const r = await d.chat({ messages, maxTokens: A, context: C }, (ev) => {
      if (ev.kind === "loading") useConversation.setState({ busy: "loading" });
      else if (ev.kind === "text" && typeof ev.text === "string") {
        const t = ev.text;
        useConversation.setState({ busy: "answering" });
        patchMessage(answer.id, (m) => ({ text: m.text + t }));
      }
    });
    patchMessage(answer.id, { text: r.text, streaming: false, stopped: r.cancelled, elapsedMs: r.elapsedMs });
  } catch (e) {
    patchMessage(answer.id, { streaming: false, error: e instanceof Error ? e.message : String(e) });
  } finally {
    useConversation.setState({ busy: "idle" });
  }
}

/** After a failed run: one correction request, never for the answer to a correction. */
export async function correctAfterFailure(d: AskDeps, answerId: number, sql: string, error: string): Promise<void> {
  const msgs = useConversation.getState().messages;
  const i = msgs.findIndex((m) => m.id === answerId);
  if (i < 1 || msgs[i - 1].correction || useConversation.getState().busy !== "idle") return;
  await ask(d, correctionQuestion(error, sql), true);
}

export function newConversation(cancel: () => void): void {
  if (useConversation.getState().busy !== "idle") cancel();
  useConversation.setState({ messages: [], busy: "idle" });
}

export { estimateTokens };

const TIME = /^(date|timestamp|time)/i;

/** Up to three example questions about the connection's own tables: a count, a join along a foreign key, a time series. */
export function exampleQuestions(tables: TableEntry[]): string[] {
  const real = tables.filter((t) => t.type === "TABLE").sort((a, b) => b.referencedBy.length - a.referencedBy.length || a.name.localeCompare(b.name));
  const out: string[] = [];
  const central = real[0];
  if (central) out.push(`How many rows has ${central.name}?`);
  const child = real.find((t) => t.references.some((r) => r.parent !== t.name));
  if (child) out.push(`The latest 10 ${child.name} with their ${child.references.find((r) => r.parent !== child.name)!.parent}`);
  const dated = real.find((t) => t !== central && t.columns.some((c) => TIME.test(c.type))) ?? real.find((t) => t.columns.some((c) => TIME.test(c.type)));
  if (dated) out.push(`${dated.name} per month this year, by ${dated.columns.find((c) => TIME.test(c.type))!.name}`);
  return [...new Set(out)];
}
