// The blocks of the detail pane: table changes, data, privileges and the DDL diff.
import { useEffect, useRef, type ReactNode } from "react";
import { monaco } from "../../editor/monaco";
import { editorOptions, followEditorPreferences } from "../../worksheet/editor/options";
import { getPreference, subscribePreferences } from "../../shell/preferenceSource";
import { LANGUAGE_ID, registerSqlLanguage } from "../../editor/language";
import { copyText } from "../../shell/services/desktop";
import { grantSignature, partSummary, privilegeSignature, type CompareItem } from "./compare";
import type { DataResult } from "./data";
import type { Comparison } from "./run";
import type { Column, Grant, SchemaModel, SchemaPrivilege } from "./types";

const typeText = (c: Column) => `${c.dataType}${c.nullable ? "" : " NOT NULL"}`;
const KEY_NAMES = { P: "Primary key", U: "Unique key", R: "Foreign key" } as const;

export function TableChanges({ item, comparison: c }: { item: CompareItem; comparison: Comparison }) {
  const d = item.tableDiff;
  const lines: string[] = [];
  if (d) {
    for (const x of d.addedColumns) lines.push(`Column ${x.name} ${x.dataType} only in ${c.sourceLabel}`);
    for (const x of d.removedColumns) lines.push(`Column ${x.name} only in ${c.targetLabel}`);
    for (const { source, target } of d.changedColumns)
      lines.push(`Column ${source.name}: ${typeText(source)} in ${c.sourceLabel}, ${typeText(target)} in ${c.targetLabel}`);
    for (const k of d.addedConstraints) lines.push(`${KEY_NAMES[k.type]} (${k.columns.join(", ")}) only in ${c.sourceLabel}`);
    for (const k of d.removedConstraints) lines.push(`Key ${k.name} (${k.columns.join(", ")}) only in ${c.targetLabel}`);
    for (const i of d.addedIndexes) lines.push(`Index ${i.name} (${i.columns.join(", ")}) only in ${c.sourceLabel}`);
    for (const i of d.removedIndexes) lines.push(`Index ${i.name} (${i.columns.join(", ")}) only in ${c.targetLabel}`);
  }
  const parts = item.partDiff ?? [];
  if (!lines.length && !parts.length) return null;
  return (
    <div className="tazlo-sc-changes">
      {lines.length > 0 && <ul>{lines.map((l, i) => <li key={i}>{l}</li>)}</ul>}
      {parts.length > 0 && (
        <>
          <div className="tazlo-sc-subhead">{partSummary(parts)}</div>
          <ul>
            {parts.map((p, i) => {
              const part = p.source ?? p.target!;
              const byCondition = p.kind === "Check" && part.name !== part.ref;
              const head = p.kind === "Check" ? (byCondition ? "Check constraint" : `Check constraint ${p.name}`) : p.name ? `Comment on column ${p.name}` : "Comment on the table";
              const rest =
                p.source && p.target
                  ? `: ${p.source.detail} in ${c.sourceLabel}; ${p.target.detail} in ${c.targetLabel}`
                  : `${byCondition ? " " : ": "}${part.detail} only in ${p.source ? c.sourceLabel : c.targetLabel}`;
              return <li key={i}>{head + rest}</li>;
            })}
          </ul>
        </>
      )}
    </div>
  );
}

const dash = (n: number | undefined) => (n === undefined ? "–" : n.toLocaleString());

export function DataBlock({ data: d, comparison: c }: { data: DataResult; comparison: Comparison }) {
  const mark = (a: unknown, b: unknown) => (a === b && a !== undefined ? "matched" : "different");
  const contents = d.onlyInSource !== undefined || d.contentsSame !== undefined;
  return (
    <div className="tazlo-sc-data">
      <div className="tazlo-sc-subhead">Data{d.comparedColumns ? ` (contents compared on ${d.comparedColumns} shared columns)` : ""}</div>
      <table>
        <thead>
          <tr><th /><th>{c.sourceLabel}</th><th>{c.targetLabel}</th></tr>
        </thead>
        <tbody>
          <tr className={mark(d.sourceColumns, d.targetColumns)}><td>Columns</td><td>{dash(d.sourceColumns)}</td><td>{dash(d.targetColumns)}</td></tr>
          <tr className={mark(d.sourceRows, d.targetRows)}><td>Rows</td><td>{dash(d.sourceRows)}</td><td>{dash(d.targetRows)}</td></tr>
          {contents &&
            (d.onlyInSource !== undefined ? (
              <tr className={d.onlyInSource || d.onlyInTarget ? "different" : "matched"}>
                <td>Contents</td><td>{`${d.onlyInSource} distinct rows only here`}</td><td>{`${d.onlyInTarget} distinct rows only here`}</td>
              </tr>
            ) : (
              <tr className={d.contentsSame ? "matched" : "different"}>
                <td>Contents</td><td>{d.contentsSame ? "Identical" : "Differ"}</td><td>{d.contentsSame ? "Identical" : "Differ"}</td>
              </tr>
            ))}
        </tbody>
      </table>
      {d.skippedColumns && d.skippedColumns.length > 0 && <div>{`Not compared (LOB, LONG or object columns): ${d.skippedColumns.join(", ")}`}</div>}
      {d.error && <div className="tazlo-sc-error">{d.error}</div>}
    </div>
  );
}

interface Row {
  text: string;
  inSource: boolean;
  inTarget: boolean;
}

function rowsOf<T>(source: T[] | undefined, target: T[] | undefined, sig: (x: T) => string, text: (x: T) => string): Row[] {
  const s = source ?? [];
  const t = target ?? [];
  const inT = new Set(t.map(sig));
  const inS = new Set(s.map(sig));
  return [
    ...s.map((x) => ({ text: text(x), inSource: true, inTarget: inT.has(sig(x)) })),
    ...t.filter((x) => !inS.has(sig(x))).map((x) => ({ text: text(x), inSource: false, inTarget: true })),
  ];
}

function RowsTable({ title, rows, comparison: c }: { title: string; rows: Row[]; comparison: Comparison }) {
  return (
    <div className="tazlo-sc-grants">
      <div className="tazlo-sc-subhead">{title}</div>
      <table>
        <thead><tr><th>Privilege</th><th>{c.sourceLabel}</th><th>{c.targetLabel}</th></tr></thead>
        <tbody>
          {rows.map((r, i) => (
            <tr key={i} className={r.inSource && r.inTarget ? "matched" : r.inSource ? "onlySource" : "onlyTarget"}>
              <td>{r.text}</td><td>{r.inSource ? "✓" : "–"}</td><td>{r.inTarget ? "✓" : "–"}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

const grantText = (g: Grant) => `${g.privilege} to ${g.grantee}${g.grantable ? " with grant option" : ""}`;

export function GrantRows({ item, comparison: c, sourceModel, targetModel }: { item: CompareItem; comparison: Comparison; sourceModel?: SchemaModel; targetModel?: SchemaModel }) {
  let rows: Row[];
  if (sourceModel?.grants && targetModel?.grants) {
    const s = item.status === "onlyTarget" ? [] : sourceModel.grants.get(item.name);
    const t = item.status === "onlySource" ? [] : targetModel.grants.get(item.name);
    rows = rowsOf(s, t, grantSignature, grantText);
  } else rows = rowsOf(item.grantDiff?.added, item.grantDiff?.removed, grantSignature, grantText).map((r) => ({ ...r, inTarget: !r.inSource }));
  if (!rows.length) return null;
  const both = rows.filter((r) => r.inSource && r.inTarget).length;
  return <RowsTable title={`Object privileges granted on it: ${both} in both, ${rows.length - both} different`} rows={rows} comparison={c} />;
}

const privilegeText = (p: SchemaPrivilege) =>
  (p.kind === "SCHEMA" ? `${p.privilege} to ${p.grantee}` : `${p.privilege} on new ${p.objects.toLowerCase()}${p.forRole ? ` of ${p.forRole}` : ""} to ${p.grantee}`) +
  (p.admin ? " with grant option" : "");

export function PrivilegesBlock({ item, comparison: c, actions }: { item: CompareItem; comparison: Comparison; actions: ReactNode }) {
  const d = item.privilegeDiff;
  if (!d) return <div>Both schemas have the same privileges and default privileges.</div>;
  return (
    <div>
      <div className="tazlo-sc-subhead">Differences of the schemas</div>
      {actions}
      {(["SCHEMA", "DEFAULT"] as const).map((kind) => {
        const title = kind === "SCHEMA" ? "Privileges on the schema" : "Default privileges of new objects";
        const rows = rowsOf(d.added.filter((p) => p.kind === kind), d.removed.filter((p) => p.kind === kind), privilegeSignature, privilegeText).map((r) => ({
          ...r,
          inTarget: !r.inSource,
        }));
        return rows.length ? <RowsTable key={kind} title={title} rows={rows} comparison={c} /> : <div key={kind}>{`${title}: none on either side`}</div>;
      })}
    </div>
  );
}

/** Without blank lines, trailing space or inner runs of space: the texts as compared. */
export const squeeze = (text: string) =>
  text
    .split("\n")
    .filter((l) => l.trim() !== "")
    .map((l) => {
      const indent = /^\s*/.exec(l)![0];
      return indent + l.slice(indent.length).trimEnd().replace(/\s+/g, " ");
    })
    .join("\n");

interface DiffProps {
  item: CompareItem;
  comparison: Comparison;
  source: string;
  target: string;
  canReplace: boolean;
  onReplace(): void;
}

export function DdlDiff({ item, comparison: c, source, target, canReplace, onReplace }: DiffProps) {
  const host = useRef<HTMLDivElement>(null);
  const left = c.ignoreWhitespace ? squeeze(target) : target;
  const right = c.ignoreWhitespace ? squeeze(source) : source;
  useEffect(() => {
    registerSqlLanguage();
    const editor = monaco.editor.createDiffEditor(host.current!, {
      readOnly: true, originalEditable: false, automaticLayout: true, renderSideBySide: true, ignoreTrimWhitespace: c.ignoreWhitespace,
      ...editorOptions((k) => getPreference(k)),
    });
    const offPrefs = followEditorPreferences(editor, (k) => getPreference(k), subscribePreferences);
    const original = monaco.editor.createModel(left, LANGUAGE_ID);
    const modified = monaco.editor.createModel(right, LANGUAGE_ID);
    editor.setModel({ original, modified });
    return () => {
      offPrefs();
      editor.dispose();
      original.dispose();
      modified.dispose();
    };
  }, [left, right, c.ignoreWhitespace]);
  return (
    <div className="tazlo-sc-ddl">
      <div className="tazlo-sc-ddl-heads">
        <div title={item.status === "onlySource" ? "The target does not have it" : undefined}>
          <span>{`${c.targetLabel} (target)`}</span>
          {target && <button onClick={() => void copyText(target)}>Copy the target code</button>}
          {canReplace && (
            <button title={`Run the source's definition in ${c.targetLabel} (CREATE OR REPLACE; a trigger is dropped first), after a confirmation`} onClick={onReplace}>
              Replace From Source
            </button>
          )}
        </div>
        <div title={item.status === "onlyTarget" ? "The source does not have it" : undefined}>
          <span>{`${c.sourceLabel} (source)`}</span>
          {source && <button onClick={() => void copyText(source)}>Copy the source code</button>}
        </div>
      </div>
      <div className="tazlo-sc-diff" ref={host} data-testid="schema-compare-diff" />
    </div>
  );
}
