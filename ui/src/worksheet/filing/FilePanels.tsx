// The Files and Templates panels, and Add to Templates.
import { useEffect, useState } from "react";
import { call } from "../../commands/client";
import { listFolder } from "../../files/folders";
import { readSourceFile, writeSourceFile } from "../../files/sourceFiles";
import type { MenuEntry } from "../../shell/services/contextMenu";
import { openFileDialog } from "../../shell/services/desktop";
import { confirm, prompt } from "../../shell/services/dialogs";
import { setStatus, showError } from "../../shell/services/messages";
import { prefs } from "../../shell/services/prefs";
import { activeWindow, openSqlWindow } from "../../shell/services/windowManager";
import { insertRecalled } from "../history/recall";
import { openSqlFiles, portOf } from "./appFiles";
import { FileTree, type Row, type TreeRoot } from "./FileTree";
import { baseName, canonicalPath, hasSqlExtension, sqlExtensions } from "./paths";
import { addSampleTemplates, childPath, nameProblem, proposedTemplateName, templateFileName, templateName } from "./treeRules";

const clean = (e: unknown) => String(e instanceof Error ? e.message : e).replace(/^Error: /, "");

function usePrefs(): number {
  const [v, setV] = useState(0);
  useEffect(() => prefs().subscribe(() => setV((n) => n + 1)), []);
  return v;
}

function folderPref(key: string): string {
  const v = prefs().get(key);
  return typeof v === "string" ? v.trim().replace(/[/\\]+$/, "") : "";
}

/** Roots of the Files panel: the two SQL folders and the added locations, without duplicates. */
export function fileRoots(pref: (k: string) => unknown): TreeRoot[] {
  const out: TreeRoot[] = [];
  const add = (raw: unknown, label: string | null, removable: boolean) => {
    const p = typeof raw === "string" ? raw.trim().replace(/[/\\]+$/, "") : "";
    if (!p || out.some((r) => canonicalPath(r.path) === canonicalPath(p))) return;
    out.push({ path: p, label: label ?? p, removable });
  };
  add(pref("files.directory.sql"), "SQL files", false);
  add(pref("files.directory.plsql"), "Function source", false);
  const locs = pref("files.browser.locations");
  for (const l of Array.isArray(locs) ? locs : []) add(l, null, true);
  return out;
}

async function addLocation(): Promise<void> {
  const start = folderPref("files.directory.sql");
  const picked = await openFileDialog({ directory: true, title: "Add a location to the Files panel", ...(start ? { defaultPath: start } : {}) });
  const path = Array.isArray(picked) ? picked[0] : picked;
  if (!path) return;
  if (fileRoots((k) => prefs().get(k)).some((r) => canonicalPath(r.path) === canonicalPath(path))) return;
  const locs = prefs().get("files.browser.locations");
  await prefs().set({ "files.browser.locations": [...(Array.isArray(locs) ? locs : []), path] });
}

export function FilesPanel() {
  usePrefs();
  const [reload, setReload] = useState(0);
  const pref = (k: string) => prefs().get(k);
  const roots = fileRoots(pref);
  const all = pref("files.browser.showAllFiles") === true;
  const sqlExt = sqlExtensions(pref);
  const extensions = all ? [] : sqlExt.length ? sqlExt : ["sql"];
  const open = (path: string) => {
    if (hasSqlExtension(path, sqlExt)) void openSqlFiles([path]);
    else void call("open_file_default", { path }).catch((e) => showError(clean(e)));
  };
  const menu = (node: Row | null): MenuEntry[] => {
    const m: MenuEntry[] = [];
    if (node && !node.isDir) {
      const sql = hasSqlExtension(node.path, sqlExt);
      m.push({ kind: "item", label: sql ? "Open in SQL Window" : "Open", shortcut: "Enter", action: () => open(node.path) });
      if (sql) m.push({ kind: "item", label: "Open with Default Application", action: () => void call("open_file_default", { path: node.path }).catch((e) => showError(clean(e))) });
      m.push({ kind: "separator" });
    }
    m.push({ kind: "item", label: "Add Location…", action: () => void addLocation() });
    if (node?.root && node.removable) {
      m.push({
        kind: "item",
        label: "Remove from Files Panel",
        action: () => {
          const locs = prefs().get("files.browser.locations");
          void prefs().set({ "files.browser.locations": (Array.isArray(locs) ? locs : []).filter((l) => typeof l !== "string" || canonicalPath(l.trim()) !== node.path) });
        },
      });
    }
    m.push({ kind: "item", label: all ? "Show Only SQL Files" : "Show All Files", action: () => void prefs().set({ "files.browser.showAllFiles": !all }) }, { kind: "separator" });
    return m;
  };
  return (
    <div className="tazlo-files-panel" data-panel-body="files">
      <div className="tazlo-panel-toolbar">
        <button type="button" className="tazlo-button" data-action="add-location" onClick={() => void addLocation()}>Add location…</button>
        <button type="button" className="tazlo-button" onClick={() => setReload((n) => n + 1)}>Refresh</button>
      </div>
      {roots.length ? (
        <FileTree id="files" label="Files" roots={roots} extensions={extensions} reloadKey={reload} open={open} menu={menu} />
      ) : (
        <div className="tazlo-panel-empty">
          <p>Browse your SQL files here: add a folder, or set the SQL folders in Preferences › Files › Directories.</p>
          <button type="button" className="tazlo-button" onClick={() => void addLocation()}>Add Location…</button>
        </div>
      )}
    </div>
  );
}

async function chooseTemplatesDirectory(): Promise<void> {
  const picked = await openFileDialog({ directory: true, title: "Templates directory" });
  const path = Array.isArray(picked) ? picked[0] : picked;
  if (path) await prefs().set({ "files.directory.templates": path });
}

const templateListeners = new Set<() => void>();
const templatesChanged = () => templateListeners.forEach((l) => l());

async function exists(folder: string, fileName: string): Promise<boolean> {
  const list = await listFolder(folder, []);
  return list.some((e) => e.name.toLowerCase() === fileName.toLowerCase());
}

async function insertTemplate(path: string): Promise<void> {
  const name = templateName(baseName(path));
  let text: string;
  try {
    text = (await readSourceFile(path)).content;
  } catch (e) {
    showError(`The template could not be read: ${clean(e)}`);
    return;
  }
  const w = activeWindow();
  const port = w && w.kind === "sql" ? portOf(w.id) : null;
  if (port) {
    insertRecalled(port, text);
    port.focus();
    setStatus(`Template ${name} inserted`);
  } else {
    openSqlWindow({ text, title: name });
    setStatus(`No SQL Window is active: template ${name} opened in a new one`);
  }
}

export function TemplatesPanel() {
  usePrefs();
  const [reload, setReload] = useState(0);
  useEffect(() => {
    const l = () => setReload((n) => n + 1);
    templateListeners.add(l);
    return () => void templateListeners.delete(l);
  }, []);
  const root = folderPref("files.directory.templates");
  if (!root) {
    return (
      <div className="tazlo-panel-empty" data-panel-body="templates">
        <p>Templates are .sql files in a folder of your choice, organised in sub-folders. Choose the templates directory to start (Preferences › Files › Directories › Templates).</p>
        <button type="button" className="tazlo-button" onClick={() => void chooseTemplatesDirectory()}>Choose Templates Directory…</button>
      </div>
    );
  }
  const newTemplate = async (node: Row | null) => {
    const folder = node ? (node.isDir ? node.path : canonicalPath(node.path.slice(0, node.path.lastIndexOf("/")))) : canonicalPath(root);
    const typed = await prompt({ title: "New template", placeholder: "Template name (.sql is added)", validate: (t) => nameProblem(t) });
    if (!typed) return;
    const file = templateFileName(typed);
    try {
      if (await exists(folder, file)) {
        showError(`A template named ${templateName(file)} already exists in this folder.`);
        return;
      }
      const path = childPath(folder, file);
      await writeSourceFile(path, "", "utf8", "crlf");
      templatesChanged();
      await openSqlFiles([path]);
    } catch (e) {
      showError(`The template could not be created: ${clean(e)}`);
    }
  };
  const samples = async () => {
    try {
      const n = await addSampleTemplates(root, (p) => exists(root, baseName(p)), (p, c, e, l) => writeSourceFile(p, c, e, l));
      templatesChanged();
      setStatus(n ? `${n} sample template${n === 1 ? "" : "s"} added` : "The sample templates are there already");
    } catch (e) {
      showError(`The sample templates could not be written: ${clean(e)}`);
    }
  };
  const menu = (node: Row | null): MenuEntry[] => {
    const m: MenuEntry[] = [];
    if (node && !node.isDir) {
      m.push(
        { kind: "item", label: "Insert into Current Window", shortcut: "Enter", action: () => void insertTemplate(node.path) },
        {
          kind: "item",
          label: "Open in New SQL Window",
          action: () =>
            void readSourceFile(node.path).then(
              (f) => {
                const name = templateName(node.name);
                openSqlWindow({ text: f.content, title: name });
                setStatus(`New SQL Window from template ${name}`);
              },
              (e) => showError(`The template could not be opened: ${clean(e)}`),
            ),
        },
        { kind: "item", label: "Edit Template", action: () => void openSqlFiles([node.path]) },
        { kind: "separator" },
      );
    }
    m.push({ kind: "item", label: "New Template…", action: () => void newTemplate(node) });
    if (!node || node.root) {
      m.push(
        { kind: "separator" },
        { kind: "item", label: "Add Sample Templates", action: () => void samples() },
        { kind: "item", label: "Change Templates Directory…", action: () => void chooseTemplatesDirectory() },
        { kind: "separator" },
      );
    }
    return m;
  };
  return (
    <div className="tazlo-templates-panel" data-panel-body="templates">
      <div className="tazlo-panel-toolbar">
        <button type="button" className="tazlo-button" onClick={() => void newTemplate(null)}>New template</button>
        <button type="button" className="tazlo-button" data-action="add-samples" onClick={() => void samples()}>Add samples</button>
        <button type="button" className="tazlo-button" onClick={() => setReload((n) => n + 1)}>Refresh</button>
      </div>
      <FileTree
        id="templates"
        label="Templates"
        roots={[{ path: root, label: "Templates" }]}
        extensions={["sql"]}
        reloadKey={reload}
        forcedExtension=".sql"
        open={(p) => void insertTemplate(p)}
        menu={menu}
        displayName={templateName}
      />
    </div>
  );
}

/** Add to Templates: the active window's text as a template in the templates folder. */
export async function addToTemplates(windowId: string, title: string, text: string): Promise<void> {
  const root = folderPref("files.directory.templates");
  if (!root) {
    const go = await confirm({ message: "Choose the folder that holds your templates first.", confirmText: "Choose Templates Directory…", cancelText: "Cancel" });
    if (go) await chooseTemplatesDirectory();
    return;
  }
  void windowId;
  const typed = await prompt({ title: "Add to Templates", value: proposedTemplateName(title), placeholder: "Template name (.sql is added)", validate: (t) => nameProblem(t) });
  if (!typed) return;
  const file = templateFileName(typed);
  const name = templateName(file);
  try {
    if (await exists(root, file)) {
      const ok = await confirm({ message: `The template "${name}" already exists in this folder. Replace it?`, confirmText: "Replace", cancelText: "Cancel", messageType: "warning" });
      if (!ok) return;
    }
    await writeSourceFile(childPath(root, file), text, "utf8", "crlf");
    templatesChanged();
    setStatus(`Template ${name} added`);
  } catch (e) {
    showError(`The template could not be saved: ${clean(e)}`);
  }
}
