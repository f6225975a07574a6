// Opening an object hit at its line: routines in their Program Unit window,
// views and triggers as their source in a SQL window, anything else in its
// properties. With content matches the editor's find runs, anchored there.
import type { Connection } from "../connection/model";
import { quoteIdentifier } from "../code/identifiers";
import { highlightPatterns, termsOf } from "./matching";
import { centreLine, loadedEditor, runEditorFind, waitFor, type Anchor, type EditorFind } from "./editorFind";
import { triggerSourceSql, viewSourceSql } from "./sql";
import type { ObjectCriteria, ObjectHit } from "./store";
import { ownName } from "./objectSearch";

export interface OpenDeps {
  call<T = unknown>(command: string, args: Record<string, unknown>): Promise<T>;
  openProgramUnit?(ref: { owner: string; name: string; type: string; signature?: string | null }, options?: { line?: number; reuse?: boolean }): Promise<string>;
  openSqlWindow(text: string, title: string): string;
  windows(): { id: string; title: string; filePath?: string | null }[];
  activate(id: string): void;
  setStatus(text: string): void;
  showError(e: unknown): void;
  openProperties(c: Connection, request: { type: string; name: string; schema: string; signature?: string | null }): void;
}

/** The find of a hit: one term as it is, several as the highlighting pattern. */
export function findOf(hit: ObjectHit, searched: ObjectCriteria): EditorFind | null {
  if (!hit.matchType.includes("Content") || hit.lines.length === 0) return null;
  const terms = termsOf(searched);
  if (terms.length === 1) return { texts: [terms[0].text], matchCase: terms[0].matchCase, wholeWord: terms[0].exact };
  const re = highlightPatterns(terms).content;
  return re ? { pattern: re.source, matchCase: true, wholeWord: false } : null;
}

export function signatureOf(label: string): string {
  const m = /\((.*)\)$/s.exec(label);
  return m ? m[1] : "";
}

export function viewText(owner: string, name: string, materialized: boolean, definition: string): string {
  const head = `${materialized ? "CREATE MATERIALIZED VIEW" : "CREATE OR REPLACE VIEW"} ${quoteIdentifier(owner)}.${quoteIdentifier(name)} AS`;
  return `${head}\n${definition.replace(/;\s*$/, "")};\n`;
}

export async function openObjectHit(deps: OpenDeps, c: Connection, hit: ObjectHit, searched: ObjectCriteria, line?: number): Promise<void> {
  const at = line ?? hit.lines[0]?.line;
  const anchorText = hit.lines.find((l) => l.line === at)?.text ?? "";
  const find = findOf(hit, searched);
  const name = ownName(hit.name, hit.type);
  try {
    if (hit.type === "FUNCTION" || hit.type === "PROCEDURE") {
      if (!deps.openProgramUnit) throw new Error("The Program Unit window is not available.");
      const id = await deps.openProgramUnit(
        { owner: hit.owner, name, type: hit.type, signature: signatureOf(hit.name) },
        { line: find ? undefined : at, reuse: false },
      );
      if (find) {
        const editor = await waitFor(() => loadedEditor(id, anchorText), 15000);
        if (editor) runEditorFind(editor, find, at ? { line: at, text: anchorText } : null);
      }
      return;
    }
    if (hit.type === "VIEW" || hit.type === "MATERIALIZED VIEW" || hit.type === "TRIGGER") {
      const table = hit.type === "TRIGGER" ? hit.name.slice(name.length + 4) : "";
      deps.setStatus(`Opening ${hit.owner}.${name}…`);
      const sql = hit.type === "TRIGGER" ? triggerSourceSql() : viewSourceSql();
      const binds: Record<string, string> = { O: hit.owner, N: name };
      if (hit.type === "TRIGGER") binds.T = table;
      const batch = await deps.call<{ results: { rows: string[][] }[] }>("execute_query", { connection: c, sql, binds, maxRows: 100000 });
      const def = batch.results?.[0]?.rows?.[0]?.[0];
      if (def === undefined) throw new Error(`The source of ${hit.owner}.${name} could not be read.`);
      const isView = hit.type !== "TRIGGER";
      const text = isView ? viewText(hit.owner, name, hit.type === "MATERIALIZED VIEW", def) : `${def.replace(/;\s*$/, "")};\n`;
      const shift = isView ? 1 : 0;
      const title = `${hit.owner}.${name} (${hit.type.toLowerCase()})`;
      const open = deps.windows().find((w) => w.title === title && !w.filePath);
      let id: string;
      if (open) {
        id = open.id;
        deps.activate(id);
      } else id = deps.openSqlWindow(text, title);
      deps.setStatus(`${hit.owner}.${name} opened`);
      const editor = await waitFor(() => loadedEditor(id, anchorText), 5000);
      if (!editor) return;
      const anchor: Anchor | null = at ? { line: at + shift, text: anchorText } : null;
      if (find) runEditorFind(editor, find, anchor);
      else if (anchor) centreLine(editor, anchor.line);
      return;
    }
    deps.openProperties(c, { type: hit.type, name, schema: hit.owner });
  } catch (e) {
    deps.showError(e);
  }
}
