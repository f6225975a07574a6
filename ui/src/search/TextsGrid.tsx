// The texts grid shared by Object Search and SQL File Search: the search
// text, further texts with their position, exclusions, and Ignore spaces.
import { Plus, X } from "lucide-react";
import type { ExcludeText, MoreText, Scope, TermPosition, TextCriteria } from "./matching";
import { newExclusion, newMoreText } from "./store";

export interface TextsGridProps {
  criteria: TextCriteria;
  onChange(patch: Partial<TextCriteria>): void;
  onSubmit(): void;
  placeholder: string;
  noun: string;
  exactTitle: string;
  scopes: { name: string; content: string };
}

function ScopeChoice({ value, onChange, label, titles }: { value: Scope; onChange(s: Scope): void; label: string; titles: { name: string; content: string } }) {
  return (
    <select aria-label={label} title="Where the search text is looked for" value={value} onChange={(e) => onChange(e.target.value as Scope)}>
      <option value="name" title={titles.name}>Name</option>
      <option value="content" title={titles.content}>Content</option>
      <option value="both">Name or content</option>
    </select>
  );
}

export function TextsGrid(p: TextsGridProps) {
  const c = p.criteria;
  const setMore = (i: number, patch: Partial<MoreText>) => p.onChange({ more: c.more.map((m, k) => (k === i ? { ...m, ...patch } : m)) });
  const setEx = (i: number, patch: Partial<ExcludeText>) => p.onChange({ exclude: c.exclude.map((m, k) => (k === i ? { ...m, ...patch } : m)) });
  const enter = (e: React.KeyboardEvent) => {
    if (e.key === "Enter") {
      e.preventDefault();
      p.onSubmit();
    }
  };
  const noun = p.noun.charAt(0).toUpperCase() + p.noun.slice(1);
  return (
    <div className="tazlo-search-texts" role="group" aria-label="Search texts">
      <div className="tazlo-search-texts-head">
        <span>Text</span>
        <span>Position</span>
        <span>Search in</span>
      </div>
      <div className="tazlo-search-text-row">
        <label>Search text</label>
        <input
          type="text"
          aria-label="Search text"
          autoFocus
          placeholder={p.placeholder}
          value={c.text}
          onChange={(e) => p.onChange({ text: e.target.value })}
          onKeyDown={enter}
        />
        <span />
        <ScopeChoice value={c.searchIn} label="Search the search text in" titles={p.scopes} onChange={(s) => p.onChange({ searchIn: s })} />
        <label title={p.exactTitle}>
          <input type="checkbox" checked={c.match === "exact"} onChange={(e) => p.onChange({ match: e.target.checked ? "exact" : "contains" })} /> Exact
        </label>
        <label>
          <input type="checkbox" checked={c.matchCase} onChange={(e) => p.onChange({ matchCase: e.target.checked })} /> Match case
        </label>
        <button type="button" className="tazlo-button" title={`Find only the ${p.noun} that also contain another text`} onClick={() => p.onChange({ more: [...c.more, newMoreText(c.searchIn)] })}>
          <Plus size={12} /> Add Text
        </button>
        <button
          type="button"
          className="tazlo-button"
          title={`Find only the ${p.noun} that do not contain a text (in their name, their content or both, as its line says)`}
          onClick={() => p.onChange({ exclude: [...c.exclude, newExclusion(c.searchIn)] })}
        >
          Not Contains
        </button>
      </div>
      {c.more.map((m, i) => {
        const n = i + 2;
        return (
          <div className="tazlo-search-text-row" key={`m${i}`}>
            <label>And text {n}</label>
            <input type="text" aria-label={`Search text ${n}`} value={m.text} onChange={(e) => setMore(i, { text: e.target.value })} onKeyDown={enter} />
            <select
              aria-label={`Where text ${n} must be`}
              title={`Where text ${n} must be, compared with text ${n - 1}`}
              value={m.position}
              onChange={(e) => setMore(i, { position: e.target.value as TermPosition })}
            >
              <option value="any">Anywhere</option>
              <option value="after">After the previous text</option>
              <option value="before">Before the previous text</option>
            </select>
            <ScopeChoice value={m.searchIn ?? c.searchIn} label={`Search text ${n} in`} titles={p.scopes} onChange={(s) => setMore(i, { searchIn: s })} />
            <label title={p.exactTitle}>
              <input type="checkbox" checked={m.exact} onChange={(e) => setMore(i, { exact: e.target.checked })} /> Exact
            </label>
            <label>
              <input type="checkbox" checked={m.matchCase} onChange={(e) => setMore(i, { matchCase: e.target.checked })} /> Match case
            </label>
            <button type="button" className="tazlo-icon-button" aria-label={`Remove text ${n}`} title="Remove this text" onClick={() => p.onChange({ more: c.more.filter((_, k) => k !== i) })}>
              <X size={12} />
            </button>
          </div>
        );
      })}
      {c.exclude.map((x, i) => {
        const n = i + 1;
        return (
          <div className="tazlo-search-text-row" key={`x${i}`}>
            <label>Not contains{c.exclude.length > 1 ? ` (${n})` : ""}</label>
            <input
              type="text"
              aria-label={`Excluded text ${n}`}
              placeholder={`${noun} with this text are left out`}
              value={x.text}
              onChange={(e) => setEx(i, { text: e.target.value })}
              onKeyDown={enter}
            />
            <span />
            <ScopeChoice value={x.searchIn ?? c.searchIn} label={`Look for excluded text ${n} in`} titles={p.scopes} onChange={(s) => setEx(i, { searchIn: s })} />
            <label title={p.exactTitle}>
              <input type="checkbox" checked={x.match === "exact"} onChange={(e) => setEx(i, { match: e.target.checked ? "exact" : "contains" })} /> Exact
            </label>
            <label>
              <input type="checkbox" checked={x.matchCase} onChange={(e) => setEx(i, { matchCase: e.target.checked })} /> Match case
            </label>
            <button
              type="button"
              className="tazlo-icon-button"
              aria-label={`Remove excluded text ${n}`}
              title="Remove this exclusion"
              onClick={() => p.onChange({ exclude: c.exclude.filter((_, k) => k !== i) })}
            >
              <X size={12} />
            </button>
          </div>
        );
      })}
      <label
        className="tazlo-search-ignore-spaces"
        title="In the content, any spaces (or none) around symbols: IS_ACTIVE=1 also finds IS_ACTIVE = 1 and IS_ACTIVE   =1. Between two words, any number of spaces. For every text and excluded text."
      >
        <input type="checkbox" checked={c.ignoreSpaces} onChange={(e) => p.onChange({ ignoreSpaces: e.target.checked })} /> Ignore spaces
      </label>
    </div>
  );
}
