// The ER diagram's design buttons and dialogs, and its file and image buttons.
import type { RefObject } from "react";
import { writeBinaryFile } from "../../exports/io";
import type { Connection } from "../../connection/model";
import { readTextFile, writeTextFile } from "../../platform/fs";
import { confirm } from "../../shell/services/dialogs";
import { DialogFrame } from "../../shell/services/DialogFrame";
import { openFileDialog, saveFileDialog } from "../../shell/services/desktop";
import { copyPng } from "../../charts/images";
import { notify, showError } from "../../shell/services/messages";
import type { MenuEntry } from "../../shell/services/contextMenu";
import { openSqlWindow, type WindowRecord } from "../../shell/services/windowManager";
import { setWindowValue, useWindowValue } from "../../shell/services/windowState";
import { call } from "../../commands/client";
import { relationships } from "../boxes";
import { readKeys } from "../catalogReaders";
import { databaseTables, describeChange, generateScript, type Change } from "./changes";
import { diagramText, graphml, parseDiagram } from "./erFile";
import { isTable, type ErState } from "./ErDiagramWindow";
import { TableDialog } from "./TableDialog";
import { paintPicture, picture, pictureSvg, type Measure } from "./picture";
import { tiledPng } from "./pngTiles";

export interface ErActions {
  win: WindowRecord;
  connection: Connection | null;
  state: ErState;
  read(): ErState;
  update(patch: Partial<ErState>): void;
  addTables(names: string[], o?: { related?: boolean; owner?: string; positions?: Map<string, { x: number; y: number }>; reread?: boolean }): Promise<void>;
  record(changes: Change[]): void;
  fail(e: unknown): void;
  canvas: RefObject<HTMLDivElement | null>;
  fitSoon(ids?: string[]): void;
}

type DialogValue = { kind: "table"; table: string | null } | { kind: "changes" } | null;

function openDialog(a: ErActions, v: DialogValue) {
  setWindowValue(a.win.id, "erdDialog", v);
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

async function scriptChanges(a: ErActions) {
  const st = a.read();
  const script = generateScript(st.owner, st.changes).trim();
  if (!script) return notify.info("The changes cancel each other out: there is nothing to script.");
  openSqlWindow({ title: `Design of ${st.owner}`, text: `-- The design of the ER Diagram (${st.owner}): read it, then run it.\n${script}\n` });
  notify.info("The script is in a new SQL Window: read it, then run it. After that, Discard (re-read) shows the tables as the database has them.");
}

async function discard(a: ErActions) {
  const st = a.read();
  if (st.changes.length && !(await confirm({
    messageType: "warning", confirmText: "Forget", cancelText: "Keep",
    message: `Forget the ${plural(st.changes.length, "change", "changes")} made on the diagram? Run their script first to keep them.`,
  }))) return;
  const boxes = st.nodes.filter(isTable);
  const names = databaseTables(boxes.map((n) => n.id), st.changes);
  const back = new Map<string, string>();
  // positions follow the tables back to their database names
  for (const n of boxes) back.set(databaseTables([n.id], st.changes.filter((c) => c.kind === "renameTable"))[0] ?? n.id, n.id);
  const positions = new Map<string, { x: number; y: number }>();
  for (const name of names) {
    const now = boxes.find((b) => b.id === (back.get(name) ?? name));
    if (now) positions.set(name, now.position);
  }
  a.update({ changes: [], keys: null, columns: {}, nodes: st.nodes.filter((n) => !isTable(n)), pendingChanges: null });
  await a.addTables(names, { reread: true, positions });
}

async function dropTable(a: ErActions, table: string) {
  if (!(await confirm({ messageType: "warning", confirmText: "Drop", cancelText: "Cancel",
    message: `Drop the table ${table}? Its script drops it, with its rows, when you run it.` }))) return;
  a.record([{ kind: "dropTable", table }]);
}

function addNote(a: ErActions) {
  const st = a.read();
  const id = `note:${Date.now()}`;
  const note = { id, x: 210, y: 60, width: 180, height: 90, text: "" };
  const el = a.canvas.current?.querySelector(".react-flow__viewport") as HTMLElement | null;
  const rect = a.canvas.current?.getBoundingClientRect();
  if (el && rect?.width) {
    const m = new DOMMatrixReadOnly(getComputedStyle(el).transform);
    note.x = Math.round((rect.width / 2 - m.e) / m.a - 90);
    note.y = Math.round((0 - m.f) / m.d + 60);
  } else note.x = 300 - 90;
  a.update({ notes: [...st.notes, note], nodes: [...st.nodes, { id, type: "erNote", position: { x: note.x, y: note.y }, width: 180, height: 90, data: { note } }] });
}

export function DesignButtons({ actions: a }: { actions: ErActions }) {
  const s = a.state;
  const [dialog] = useWindowValue<DialogValue>(a.win.id, "erdDialog", null);
  const busy = !!s.progress;
  const n = s.changes.length;
  const tables = s.nodes.filter(isTable);
  const close = () => openDialog(a, null);
  return (
    <>
      <button type="button" className={"tazlo-button" + (s.design ? " tazlo-design-on" : "")} disabled={!s.owner} aria-pressed={s.design}
        title="Change the tables on the diagram: new tables, columns, foreign keys (drag a column onto another); the changes become a script"
        onClick={() => {
          const design = !s.design;
          a.update({ design, nodes: a.read().nodes.map((x) => (isTable(x) ? { ...x, data: { ...x.data, design } } : x)) });
        }}>{s.design ? "Editing Design" : "Edit Design"}</button>
      {s.design && (
        <>
          <button type="button" className="tazlo-button" disabled={busy} title="A new table on the diagram" onClick={() => openDialog(a, { kind: "table", table: null })}>New Table…</button>
          <button type="button" className="tazlo-button" title="A note on the diagram" onClick={() => addNote(a)}>Note</button>
          <button type="button" className="tazlo-button tazlo-button-primary" disabled={!n} title="The CREATE / ALTER statements of the changes, in a new SQL Window"
            onClick={() => void scriptChanges(a)}>{n ? `Script Changes (${n})` : "Script Changes"}</button>
          <button type="button" className="tazlo-button" disabled={!n} title="The changes made on the diagram" onClick={() => openDialog(a, { kind: "changes" })}>Changes…</button>
          <button type="button" className="tazlo-button" disabled={busy || !tables.length} title="Forget the changes and read the tables again from the database"
            onClick={() => void discard(a).catch(showError)}>Discard / Re-read</button>
        </>
      )}
      {dialog?.kind === "table" && (
        <TableDialog table={dialog.table} columns={dialog.table ? s.columns[dialog.table] ?? [] : []}
          others={tables.map((t) => t.id).filter((t) => t !== dialog.table)} onClose={close} onOk={(c) => a.record(c)} />
      )}
      {dialog?.kind === "changes" && (
        <DialogFrame title="Changes made on the diagram" width={640} helpTopic="er-diagram" onClose={close}
          footer={<button type="button" className="tazlo-button tazlo-button-primary" onClick={close}>Close</button>}>
          <ol className="tazlo-design-changes">{s.changes.map((c, i) => <li key={i}>{describeChange(c)}</li>)}</ol>
        </DialogFrame>
      )}
    </>
  );
}

DesignButtons.editTable = (a: ErActions, table: string) => openDialog(a, { kind: "table", table });
DesignButtons.boxMenu = (a: ErActions, table: string): MenuEntry[] => [
  { kind: "item", label: "Edit Table…", action: () => DesignButtons.editTable(a, table) },
  { kind: "item", label: "Drop Table…", danger: true, action: () => void dropTable(a, table) },
];

const PIXEL_RATIO = 2;

let measurer: CanvasRenderingContext2D | null = null;
const measure: Measure = (text, font) => {
  measurer ??= document.createElement("canvas").getContext("2d");
  if (!measurer) return text.length * 7.2;
  measurer.font = font;
  return measurer.measureText(text).width;
};

/** The diagram as the screen lays it out: boxes, notes and every relationship between the boxes. */
function drawing(a: ErActions) {
  const st = a.read();
  const boxes = st.nodes.filter(isTable);
  const rels = st.keys && st.keys.owner === st.owner ? relationships(st.keys.list, st.owner, new Set(boxes.map((n) => n.id))) : [];
  const background = (a.canvas.current && getComputedStyle(a.canvas.current).backgroundColor) || "#ffffff";
  const p = picture(boxes.map((n) => ({
    name: n.id, x: n.position.x, y: n.position.y, width: n.width ?? n.measured?.width ?? 240, height: n.height ?? n.measured?.height ?? 120,
    columns: n.data.columns, isNew: n.data.isNew,
  })), st.notes, rels, st.mode, measure);
  return p && { p, background: background === "rgba(0, 0, 0, 0)" ? "#ffffff" : background };
}

async function pngBytes(a: ErActions): Promise<Uint8Array | null> {
  const d = drawing(a);
  if (!d) return null;
  try {
    return await tiledPng(d.p.width * PIXEL_RATIO, d.p.height * PIXEL_RATIO,
      (ctx, left, top) => paintPicture(ctx, d.p, d.background, left / PIXEL_RATIO, top / PIXEL_RATIO, PIXEL_RATIO));
  } catch (e) {
    throw `The image could not be created: ${e instanceof Error ? e.message : String(e)}`;
  }
}

const fileBase = (a: ErActions) => a.read().owner || "diagram";

async function exportPng(a: ErActions) {
  if (!a.read().nodes.some(isTable)) return;
  const path = await saveFileDialog({ title: "Export ER diagram", defaultPath: `${fileBase(a)}.png`, filters: [{ name: "PNG image", extensions: ["png"] }] });
  if (!path) return;
  const bytes = await pngBytes(a);
  if (!bytes) return;
  await writeBinaryFile(path, bytes);
  notify.info(`Diagram exported to ${path}`);
}

async function exportSvg(a: ErActions) {
  if (!a.read().nodes.some(isTable)) return;
  const path = await saveFileDialog({ title: "Export ER diagram", defaultPath: `${fileBase(a)}.svg`, filters: [{ name: "SVG image", extensions: ["svg"] }] });
  if (!path) return;
  const d = drawing(a);
  if (!d) return;
  await writeTextFile(path, pictureSvg(d.p, d.background));
  notify.info(`Diagram exported to ${path}`);
}

async function copyAsImage(a: ErActions) {
  const bytes = await pngBytes(a);
  if (!bytes) return;
  await copyPng(bytes);
  notify.info("Diagram copied as an image: paste it into a document or an e-mail.");
}

async function exportGraphml(a: ErActions) {
  const st = a.read();
  const boxes = st.nodes.filter(isTable);
  if (!boxes.length) return;
  const path = await saveFileDialog({ title: "Export the diagram as GraphML", defaultPath: `${fileBase(a)}.graphml`, filters: [{ name: "GraphML", extensions: ["graphml"] }] });
  if (!path) return;
  const rels = st.keys && st.keys.owner === st.owner ? relationships(st.keys.list, st.owner, new Set(boxes.map((n) => n.id))) : [];
  const text = graphml(st.owner || "diagram", boxes.map((n) => ({
    name: n.id, x: n.position.x, y: n.position.y,
    width: n.width ?? n.measured?.width ?? 240, height: n.height ?? n.measured?.height ?? 120, columns: n.data.columns,
  })), rels);
  await writeTextFile(path, text);
  notify.info(`Diagram exported to ${path}`);
}

async function save(a: ErActions) {
  const st = a.read();
  if (!st.nodes.some(isTable)) return;
  const path = await saveFileDialog({ title: "Save the diagram", defaultPath: `${st.owner ? st.owner : "diagram"}.tazloerd`, filters: [{ name: "ER diagram of Tazlo IDE", extensions: ["tazloerd"] }] });
  if (!path) return;
  // boxes are listed by the names the database has, so a renamed table reopens with its columns
  const read = st.nodes.filter(isTable).filter((n) => !n.data.isNew);
  const tables = read.map((n) => ({
    name: databaseTables([n.id], st.changes.filter((c) => c.kind === "renameTable"))[0] ?? n.id,
    x: n.position.x, y: n.position.y, width: Math.round(n.width ?? n.measured?.width ?? 240), height: Math.round(n.height ?? n.measured?.height ?? 120),
  }));
  await writeTextFile(path, diagramText({ schema: st.owner, mode: st.mode, tables, notes: st.notes, changes: st.changes }));
  notify.info(`Diagram saved to ${path}`);
}

async function open(a: ErActions) {
  const picked = await openFileDialog({ title: "Open a diagram", multiple: false, filters: [{ name: "ER diagram of Tazlo IDE", extensions: ["tazloerd"] }] });
  const path = Array.isArray(picked) ? picked[0] : picked;
  if (!path) return;
  let text: string;
  try {
    text = await readTextFile(path);
  } catch (e) {
    return a.fail(e);
  }
  const file = parseDiagram(text, a.read().schemas ?? []);
  if (typeof file === "string") return a.update({ banner: file });
  const notes = file.notes;
  a.update({
    owner: file.schema, mode: file.mode, changes: [], keys: null, columns: {}, notes,
    nodes: notes.map((note) => ({ id: note.id, type: "erNote" as const, position: { x: note.x, y: note.y }, width: note.width, height: note.height, data: { note } })),
    design: file.changes.length ? true : a.read().design, pendingChanges: file.changes.length ? file.changes : null, banner: null,
  });
  const positions = new Map(file.tables.map((t) => [t.name, { x: t.x, y: t.y }]));
  if (file.tables.length) await a.addTables(file.tables.map((t) => t.name), { owner: file.schema, reread: true, positions });
  else if (a.connection) {
    // a file of created tables only: its changes apply once the schema's keys are held
    a.update({ progress: `Reading the keys of ${file.schema}…` });
    try {
      a.update({ keys: { owner: file.schema, list: await readKeys(call, a.connection, file.schema) } });
    } catch (e) {
      a.fail(e);
    } finally {
      a.update({ progress: "" });
    }
  }
}

const run = (a: ErActions, fn: (a: ErActions) => Promise<unknown>) => () => void fn(a).catch(showError);

export function ErToolbarEnd({ actions: a }: { actions: ErActions }) {
  const s = a.state;
  const empty = !s.nodes.some(isTable);
  return (
    <>
      <button type="button" className="tazlo-button" disabled={empty} title="Copy the diagram as a PNG image" onClick={run(a, copyAsImage)}>Copy as Image</button>
      <button type="button" className="tazlo-button" disabled={empty} title="Save the diagram as an SVG image" onClick={run(a, exportSvg)}>Export SVG…</button>
      <button type="button" className="tazlo-button" disabled={empty} title="Save the diagram as a PNG image" onClick={run(a, exportPng)}>Export PNG…</button>
      <button type="button" className="tazlo-button" disabled={empty} title="Save the diagram as GraphML, for yEd, Gephi and other graph tools" onClick={run(a, exportGraphml)}>GraphML…</button>
      <button type="button" className="tazlo-button" disabled={empty} title="Save the diagram (its tables where they are, notes and design changes) to open it again" onClick={run(a, save)}>Save…</button>
      <button type="button" className="tazlo-button" disabled={!!s.progress || !s.schemas} title="Open a saved diagram" onClick={run(a, open)}>Open…</button>
    </>
  );
}
