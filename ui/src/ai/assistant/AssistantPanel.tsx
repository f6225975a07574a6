// The docked AI Assistant panel. Model text is shown as text only; a block
// runs only after the user's click, through the guard, read-only.
import { Bot, Loader2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { call, Channel } from "../../commands/client";
import { useDictionary, getDictionary } from "../../completion/store";
import { activeWindow, openSqlWindow, useWorkspace } from "../../shell/services/windowManager";
import { prefs } from "../../shell/services/prefs";
import { setStatus } from "../../shell/services/messages";
import { editorPortOf } from "../../worksheet/editor/ports";
import { statementGuard } from "../../worksheet/session/guard";
import { sessionIdOf } from "../../worksheet/session/sessions";
import { runEntry } from "../../worksheet/run/runner";
import { sqlWindows } from "../../worksheet/store";
import { appDeps } from "../../worksheet/windowDeps";
import { optimizerConfig } from "../features";
import { isSingleQuery } from "../optimizer/compare";
import { readyCheck } from "../optimizer/install";
import { ask, correctAfterFailure, exampleQuestions, newConversation, tableEntries, useConversation, type AskDeps, type Message } from "./conversation";
import { changesData, explanationOf, sqlBlocks } from "./prompt";
import "../ai.css";

const TITLE = "AI Assistant query";

function askDeps(connectionId: string | null, user: string): AskDeps {
  return {
    ready: () => readyCheck("The AI Assistant", "the AI Assistant"),
    tables: () => (connectionId ? tableEntries(getDictionary(connectionId)) : []),
    schema: () => (connectionId && getDictionary(connectionId).schema) || user.toLowerCase() || "(not connected)",
    pref: (k) => prefs().get(k),
    now: () => new Date(),
    chat: async ({ messages, maxTokens, context }, on) => {
      const events = new Channel<{ kind: string; text?: string }>(on);
      try {
        return await call("ai_chat", { config: { ...optimizerConfig((k) => prefs().get(k)), context }, messages, maxTokens, events });
      } finally {
        events.close();
      }
    },
  };
}

const cancel = () => void call("ai_chat_cancel", {}).catch(() => {}); // the engine may have stopped already

async function waitFor<T>(read: () => T | null | undefined, ms: number): Promise<T | null> {
  const end = Date.now() + ms;
  for (;;) {
    const v = read();
    if (v) return v;
    if (Date.now() > end) return null;
    await new Promise((r) => setTimeout(r, 50));
  }
}

/** Runs a query in a new SQL window inside a read-only transaction; answers the first error or null. */
async function runInNewWindow(sql: string): Promise<string | null> {
  const deps = appDeps();
  const id = openSqlWindow({ text: sql, title: TITLE });
  const rec = await waitFor(() => sqlWindows.get(id), 5000);
  const c = deps.connectionOf(id);
  if (!rec || !c) return "The SQL Window has no connection.";
  // asked once, before the read-only transaction begins; the window's run then asks no second time
  if (!(await statementGuard(deps, c, id, sql))) {
    setStatus("Execution cancelled");
    return null;
  }
  const begin = await deps.call<{ error: { message: string } | null }>("execute_worksheet_statement", {
    connection: c, sessionId: sessionIdOf(c.id, rec.sessionKey), sql: "begin transaction read only", binds: {}, options: null,
  });
  if (begin.error) return begin.error.message;
  deps.store.patchSession(id, { transactionOpen: true });
  const before = sqlWindows.get(id)?.messages.length ?? 0;
  await runEntry(deps, id, { documentText: sql, text: sql, startOffset: 0, mode: "all", asked: true }, deps.windowTitle(id));
  const failed = (sqlWindows.get(id)?.messages ?? []).slice(before).find((m) => m.kind === "error");
  return failed ? failed.text : null;
}

export function AssistantPanel() {
  const connection = useWorkspace((s) => s.connection);
  const dict = useDictionary(connection?.id);
  const { messages, busy } = useConversation();
  const [input, setInput] = useState("");
  const list = useRef<HTMLDivElement>(null);
  const deps = askDeps(connection?.id ?? null, connection?.username ?? "");
  const last = messages[messages.length - 1];
  useEffect(() => {
    list.current?.scrollTo({ top: list.current.scrollHeight });
  }, [messages.length, last?.text]);
  const send = () => {
    if (!connection || !input.trim()) return;
    const q = input;
    // the text stays until the question is taken (no model yet: it is still there after setting one up)
    void ask(deps, q, false, () => setInput((now) => (now === q ? "" : now)));
  };
  return (
    <div className="tazlo-assistant" data-assistant>
      <div className="tazlo-assistant-toolbar">
        <Bot size={16} aria-hidden /> <b>AI Assistant</b>
        <span className="tazlo-tb-fill" />
        <button disabled={!messages.length} onClick={() => newConversation(cancel)}>
          New conversation
        </button>
      </div>
      <div className="tazlo-assistant-messages" ref={list} aria-live="polite">
        {!messages.length ? (
          <div className="tazlo-assistant-intro">
            <p>Ask about the database in your own words, in English or Arabic. The answer is a query you can insert, open or run, with a short explanation.</p>
            {connection ? (
              <>
                <p>
                  {dict.status === "ready"
                    ? `It knows the ${dict.objectCount.toLocaleString()} objects of ${dict.schema || connection.username}. The model runs on this computer; nothing is sent elsewhere.`
                    : "Loading the data dictionary…"}
                </p>
                {(dict.status === "ready" ? exampleQuestions(tableEntries(getDictionary(connection.id))) : []).map((e) => (
                  <button key={e} className="tazlo-link" onClick={() => setInput(e)}>
                    {e}
                  </button>
                ))}
              </>
            ) : (
              <p>Connect to a database first: the Assistant knows its tables and columns.</p>
            )}
          </div>
        ) : null}
        {messages.map((m, i) => (m.role === "user" ? <UserMessage key={m.id} m={m} /> : <AnswerMessage key={m.id} m={m} deps={deps} busyRun={busy} index={i} />))}
        {busy === "loading" ? (
          <p>
            <Loader2 size={14} className="tazlo-spin" aria-hidden /> Loading the model (the first answer after a while takes longer)…
          </p>
        ) : null}
      </div>
      <div className="tazlo-assistant-input">
        <textarea
          rows={3}
          aria-label="Question"
          disabled={!connection}
          placeholder={connection ? "Ask a question… (Enter asks, Shift+Enter: new line)" : "Connect to a database to ask about it"}
          value={input}
          onChange={(e) => setInput(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !e.shiftKey) {
              e.preventDefault();
              if (busy === "idle") send();
            }
          }}
        />
        {busy === "idle" ? (
          <button disabled={!connection || !input.trim()} onClick={send}>
            Ask (Enter)
          </button>
        ) : (
          <button onClick={cancel}>Stop the answer</button>
        )}
      </div>
    </div>
  );
}

function UserMessage({ m }: { m: Message }) {
  return <div className="tazlo-assistant-user" data-assistant-message="user">{m.correction ? "Tazlo IDE: the query failed, correct it." : m.text}</div>;
}

function AnswerMessage({ m, deps }: { m: Message; deps: AskDeps; busyRun: string; index: number }) {
  const [running, setRunning] = useState(false);
  const [errors, setErrors] = useState<Record<number, string>>({});
  if (m.streaming && !m.text)
    return (
      <div className="tazlo-assistant-answer" data-assistant-message="streaming">
        <Loader2 size={14} className="tazlo-spin" aria-hidden /> Writing the answer…
      </div>
    );
  if (m.streaming) return <pre className="tazlo-assistant-answer" data-assistant-message="streaming">{m.text}</pre>;
  const blocks = sqlBlocks(m.text);
  const insert = (sql: string) => {
    const w = activeWindow();
    const port = w && w.kind === "sql" ? editorPortOf(w.id) : null;
    if (!port) return setStatus("Open a SQL Window to insert into");
    const sel = port.getSelection();
    port.replaceRange(sel, sql);
    port.focus();
  };
  const run = async (i: number, sql: string) => {
    setErrors((e) => ({ ...e, [i]: "" }));
    setRunning(true);
    try {
      const error = await runInNewWindow(sql);
      if (error) {
        setErrors((e) => ({ ...e, [i]: error.split(/\r?\n/)[0] }));
        await correctAfterFailure(deps, m.id, sql, error);
      }
    } finally {
      setRunning(false);
    }
  };
  return (
    <div className="tazlo-assistant-answer" data-assistant-message="answer">
      {blocks.map((sql, i) => {
        const readOnly = !changesData(sql) && isSingleQuery(sql);
        return (
          <div key={i} className="tazlo-assistant-block" data-assistant-block={i}>
            <pre className="tazlo-ai-opt-sql">{sql}</pre>
            <div className="tazlo-ai-opt-buttons">
              <button onClick={() => insert(sql)}>Insert at the caret of the active SQL Window</button>
              <button onClick={() => void openSqlWindow({ text: sql, title: TITLE })}>Open in a new SQL Window</button>
              {readOnly ? (
                <button disabled={running} onClick={() => void run(i, sql)}>
                  Run in a new SQL Window (the rows appear in its result grid)
                </button>
              ) : (
                <span className="tazlo-muted" data-assistant-changes>Changes data: open it in a SQL Window and run it there.</span>
              )}
            </div>
            {errors[i] ? <p className="tazlo-ai-error" data-assistant-error>{errors[i]}</p> : null}
          </div>
        );
      })}
      <p className="tazlo-ai-opt-why">{explanationOf(m.text)}</p>
      {m.error ? <pre className="tazlo-ai-error">{m.error.split(/\r?\n/).slice(0, 4).join("\n")}</pre> : null}
      {m.stopped ? <p>Stopped.</p> : null}
      {!m.error ? (
        <p className="tazlo-muted" data-assistant-meta>
          {m.tables?.length ? `Tables: ${m.tables.join(", ")}` : "No table matched the question."}
          {m.elapsedMs != null ? ` · ${(m.elapsedMs / 1000).toFixed(1)} s` : ""}
        </p>
      ) : null}
    </div>
  );
}
