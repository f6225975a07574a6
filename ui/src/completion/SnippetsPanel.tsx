// The user's snippets in the Preferences dialog: a prefix, a name and a body
// each, with the variables the expansion knows listed under the editor.
import { useState } from "react";
import "./completion.css";
import type { ContributedPanelProps } from "../preferences/dialog/contributions";
import type { Snippet } from "./lists";

const PREFIX = /^[A-Za-z_][\w$#]*$/;

export interface SnippetsPanelProps {
  value: unknown;
  set(value: Snippet[]): void;
}

function listOf(value: unknown): Snippet[] {
  return Array.isArray(value) ? value.filter((s): s is Snippet => !!s && typeof s.prefix === "string" && typeof s.body === "string") : [];
}

export function snippetProblem(list: Snippet[], i: number): string | null {
  const s = list[i];
  if (!PREFIX.test(s.prefix)) return "The prefix starts with a letter or _ and holds letters, digits, _, $ or #.";
  if (s.body.trim() === "") return "The body is empty.";
  if (list.some((o, j) => j < i && o.prefix.toLowerCase() === s.prefix.toLowerCase())) return `The prefix ${s.prefix} is used above: the first one wins.`;
  return null;
}

export function SnippetsPanel({ value, set }: SnippetsPanelProps) {
  const list = listOf(value);
  const [selected, setSelected] = useState(0);
  const current = list[selected] ?? null;
  const update = (patch: Partial<Snippet>) => set(list.map((s, i) => (i === selected ? { ...s, ...patch } : s)));
  const add = () => {
    let n = list.length + 1;
    while (list.some((s) => s.prefix === `snippet${n}`)) n++;
    set([...list, { prefix: `snippet${n}`, name: "New snippet", body: "SELECT ${cursor}\nFROM ${table};" }]);
    setSelected(list.length);
  };
  const remove = () => {
    set(list.filter((_, i) => i !== selected));
    setSelected(Math.max(0, selected - 1));
  };
  const problem = current ? snippetProblem(list, selected) : null;
  return (
    <div className="tazlo-snippets-panel" data-slot="snippets">
      <div className="tazlo-snippets-list" role="listbox" aria-label="User snippets">
        {list.length === 0 ? <p className="tazlo-preferences-note">No snippets of your own yet. The built-in ones (sel, ins, upd, …) are always offered.</p> : null}
        {list.map((s, i) => (
          <div key={i} role="option" aria-selected={i === selected} className={i === selected ? "selected" : ""} data-prefix={s.prefix} onClick={() => setSelected(i)}>
            <b>{s.prefix}</b> <span>{s.name}</span>
          </div>
        ))}
      </div>
      <div className="tazlo-snippets-buttons">
        <button type="button" onClick={add}>
          Add
        </button>
        <button type="button" onClick={remove} disabled={!current}>
          Remove
        </button>
      </div>
      {current ? (
        <div className="tazlo-snippets-editor">
          <label>
            Prefix <input value={current.prefix} onChange={(e) => update({ prefix: e.target.value })} />
          </label>
          <label>
            Name <input value={current.name} onChange={(e) => update({ name: e.target.value })} />
          </label>
          <label>
            Body
            <textarea rows={8} spellCheck={false} value={current.body} onChange={(e) => update({ body: e.target.value })} />
          </label>
          {problem ? <p className="tazlo-preferences-message">{problem}</p> : null}
          <p className="tazlo-preferences-note">
            Variables: {"${cursor}"} (the caret after expanding), {"${date}"}, {"${user}"}, {"${schema}"}, {"${selection}"}; any other {"${name}"} is a placeholder to fill in,
            Tab moves to the next.
          </p>
        </div>
      ) : null}
    </div>
  );
}

/** The panel as the Preferences dialog shows it. */
export function SnippetsPreferencePanel({ get, set }: ContributedPanelProps) {
  return <SnippetsPanel value={get("completion.snippets.user")} set={(v) => set({ "completion.snippets.user": v })} />;
}
